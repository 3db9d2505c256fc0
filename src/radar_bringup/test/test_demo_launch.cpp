// The demo launch file through a real master: simulated radars, drivers,
// viewers and recorder produce every topic and PCD files; the recorded
// directory then plays back. Nothing may be left running afterwards.
#include <gtest/gtest.h>

#include <dirent.h>
#include <radar_msgs/Keyboard.h>
#include <ros/master.h>
#include <ros/ros.h>
#include <topic_tools/shape_shifter.h>
#include <radar_test_support/processes.h>

#include <algorithm>
#include <set>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using radar_test_support::ChildProcess;
using radar_test_support::waitUntil;

namespace
{

class TopicCounter
{
public:
  void watch(ros::NodeHandle& nh, const std::string& topic)
  {
    counts_[topic] = 0;
    subs_.push_back(nh.subscribe<topic_tools::ShapeShifter>(
        topic, 10, [this, topic](const topic_tools::ShapeShifter::ConstPtr&) {
          std::lock_guard<std::mutex> lock(mutex_);
          ++counts_[topic];
        }));
  }

  std::vector<std::string> silent()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& c : counts_)
      if (c.second == 0) out.push_back(c.first);
    return out;
  }

private:
  std::mutex mutex_;
  std::map<std::string, int> counts_;
  std::vector<ros::Subscriber> subs_;
};

std::vector<std::string> pcdFiles(const std::string& dir)
{
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str()))
  {
    while (dirent* e = readdir(d))
    {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pcd") == 0) out.push_back(name);
    }
    closedir(d);
  }
  return out;
}

// Processes whose command line mentions `needle`.
int processesMentioning(const std::string& needle)
{
  int found = 0;
  if (DIR* d = opendir("/proc"))
  {
    while (dirent* e = readdir(d))
    {
      std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline");
      std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (cmd.find(needle) != std::string::npos) ++found;
    }
    closedir(d);
  }
  return found;
}

std::string join(const std::vector<std::string>& items)
{
  std::string out;
  for (const auto& i : items) out += i + " ";
  return out;
}

}  // namespace

TEST(DemoLaunch, EveryTopicFlowsAndPcdFilesAreWrittenAndPlayBack)
{
  const std::string pcdDir = radar_test_support::makeTempDir("demo_pcd");
  const std::string basePort = std::to_string(radar_test_support::freeLoopbackPort(SOCK_DGRAM));
  // Command lines in /proc separate the arguments with NUL characters.
  const std::string portArg = std::string("--port") + '\0' + basePort + '\0';

  ros::NodeHandle nh;
  TopicCounter counter;
  // Radar 0 sends the new layout with the new object form, radar 1 the old ones.
  for (const std::string n : {"0", "1"})
  {
    for (const std::string prefix : {"Radar_point_", "heatMap_", "radar_info_", "occupiedGrid_", "process_status_",
                                     "alarm_status_", "install_info_", "rf_status_", "Target_Radar_",
                                     "Static_Track_Radar_", "Dynamic_Track_Radar_", "Dynamic_od_info_",
                                     "Static_od_info_", "Signboard_", "Grid_viewer_", "status_overlay_"})
      counter.watch(nh, prefix + n);
    counter.watch(nh, "Target_Radar_" + n + "_filtered");
  }
  counter.watch(nh, "Radar_od_0");
  counter.watch(nh, "Radar_point_0_System_State");
  counter.watch(nh, "Radar_track_1");
  counter.watch(nh, "Radar_point_1_system_info");
  counter.watch(nh, "Radar_point_1_system_state");
  counter.watch(nh, "RD_pcl_sum");

  {
    ChildProcess demo("/usr/bin/roslaunch", {"radar_bringup", "demo.launch", "radars:=2", "base_port:=" + basePort,
                                             "output_path:=" + pcdDir, "output:=log"});
    const bool allSeen = waitUntil([&] { return counter.silent().empty(); }, 180, [] { ros::spinOnce(); });
    EXPECT_TRUE(allSeen) << "no message on: " << join(counter.silent()) << "\n" << demo.output();
    // Three files at least: the player loops over all but the last one.
    EXPECT_TRUE(waitUntil([&] { return pcdFiles(pcdDir).size() >= 3; }, 60)) << demo.output();
    EXPECT_TRUE(demo.running()) << demo.output();
    EXPECT_NE(processesMentioning(portArg), 0) << "the simulators run while the demo runs";
    EXPECT_EQ(demo.stop(60), 0) << demo.output();
  }

  // Nothing of the demo is left: no node on the master, no simulator.
  EXPECT_TRUE(waitUntil(
      [] {
        std::vector<std::string> nodes;
        ros::master::getNodes(nodes);
        for (const auto& node : nodes)
          if (node.find("/test_demo_launch") != 0) return false;
        return true;
      },
      30));
  EXPECT_EQ(processesMentioning(portArg), 0);

  // The recorded directory plays back through the player.
  TopicCounter playback;
  playback.watch(nh, "pcd_");
  {
    ChildProcess player("/usr/bin/roslaunch", {"radar_bringup", "pcd_playback.launch", "data_path:=" + pcdDir,
                                               "keyboard:=false", "output:=log"});
    EXPECT_TRUE(waitUntil([&] { return playback.silent().empty(); }, 120, [] { ros::spinOnce(); }))
        << player.output();
    EXPECT_EQ(player.stop(60), 0) << player.output();
  }

  for (const auto& f : pcdFiles(pcdDir)) std::remove((pcdDir + "/" + f).c_str());
  ::rmdir(pcdDir.c_str());
}

namespace
{

std::vector<std::string> nodesOnMaster()
{
  std::vector<std::string> nodes;
  ros::master::getNodes(nodes);
  return nodes;
}

// The nodes of `wanted` that the master does not list.
std::vector<std::string> missingNodes(const std::vector<std::string>& wanted)
{
  const std::vector<std::string> nodes = nodesOnMaster();
  std::vector<std::string> missing;
  for (const std::string& w : wanted)
    if (std::find(nodes.begin(), nodes.end(), w) == nodes.end()) missing.push_back(w);
  return missing;
}

// How many nodes the master lists whose names start with `prefix`.
size_t nodesStartingWith(const std::string& prefix)
{
  size_t n = 0;
  for (const std::string& node : nodesOnMaster())
    if (node.compare(0, prefix.size(), prefix) == 0) ++n;
  return n;
}

// What Python says when it imports the message package of `type` in this
// process's environment: the reason behind rostopic's "Cannot load message
// class".
std::string pythonImportReport(const std::string& type)
{
  const std::string package = type.substr(0, type.find('/'));
  ChildProcess probe("/usr/bin/python3",
                     {"-c", "import os, sys, traceback\n"
                            "print('PYTHONPATH=' + os.environ.get('PYTHONPATH', '(unset)'))\n"
                            "try:\n"
                            "    import " + package + ".msg as m\n"
                            "    print('imported from ' + m.__file__)\n"
                            "except Exception:\n"
                            "    traceback.print_exc()\n"});
  probe.waitExit(60);
  return probe.output();
}

}  // namespace

// The demo, a second radar and a playback run side by side, each with the
// map -> car publisher of its own: no launch shuts down another's nodes.
// Meanwhile one message of every type the suite publishes is echoed by the
// ROS Python tools, as a user inspecting the topics would.
TEST(SideBySide, LaunchFilesKeepTheirNodesAndEveryPublishedTypeEchoes)
{
  const std::string pcdDir = radar_test_support::makeTempDir("side_by_side_pcd");
  const std::string demoPort = std::to_string(radar_test_support::freeLoopbackPort(SOCK_DGRAM));
  const std::string livePort = std::to_string(radar_test_support::freeLoopbackPort(SOCK_DGRAM));
  // (The simulators are no ROS nodes.)
  const std::vector<std::string> demoNodes{"/radar_driver_0", "/show_RadarTargets_0", "/track_object_show_0",
                                           "/grid_viewer_0",  "/status_overlay_0",    "/radar_driver_1",
                                           "/status_overlay_1", "/pcd_recorder"};
  const std::vector<std::string> liveNodes{"/radar_driver_3", "/show_RadarTargets_3", "/track_object_show_3",
                                           "/grid_viewer_3", "/status_overlay_3"};

  ChildProcess demo("/usr/bin/roslaunch", {"radar_bringup", "demo.launch", "radars:=2", "base_port:=" + demoPort,
                                           "output_path:=" + pcdDir, "output:=log"});
  ASSERT_TRUE(waitUntil([&] { return missingNodes(demoNodes).empty() && nodesStartingWith("/map_to_car") == 1; }, 180))
      << join(missingNodes(demoNodes)) << "\n" << demo.output();
  ChildProcess live("/usr/bin/roslaunch", {"radar_bringup", "one_radar.launch", "radar_num:=3",
                                           "local_port:=" + livePort, "output:=log"});
  ASSERT_TRUE(waitUntil([&] { return missingNodes(liveNodes).empty() && nodesStartingWith("/map_to_car") == 2; }, 180))
      << join(missingNodes(liveNodes)) << "\n" << live.output();
  ASSERT_TRUE(waitUntil([&] { return pcdFiles(pcdDir).size() >= 3; }, 60)) << demo.output();
  ChildProcess playback("/usr/bin/roslaunch", {"radar_bringup", "pcd_playback.launch", "data_path:=" + pcdDir,
                                               "keyboard:=false", "output:=log"});
  ASSERT_TRUE(waitUntil([&] { return missingNodes({"/pcd_player"}).empty() && nodesStartingWith("/map_to_car") == 3; },
                        180))
      << playback.output();

  // Every type: the driver's of both layouts and object forms, the viewers',
  // the overlay's, the recorder's and player's clouds, diagnostics, tf, logs.
  ros::NodeHandle nh;
  ros::Publisher keys = nh.advertise<radar_msgs::Keyboard>("kb_", 10);
  radar_msgs::Keyboard key;
  key.key = "continue";
  const std::vector<std::string> topics{
      "/Radar_point_0", "/Radar_od_0", "/Radar_track_1", "/Radar_point_1_system_info", "/Radar_point_1_system_state",
      "/Radar_point_0_System_State", "/heatMap_0", "/radar_info_0", "/occupiedGrid_0", "/process_status_0",
      "/alarm_status_0", "/install_info_0", "/rf_status_0", "/Target_Radar_0", "/Dynamic_Track_Radar_0",
      "/Dynamic_od_info_0", "/Grid_viewer_0", "/status_overlay_0", "/status_marker_0", "/RD_pcl_sum", "/pcd_",
      "/diagnostics", "/tf_static", "/rosout", "/kb_"};
  const size_t batch = 5;
  for (size_t first = 0; first < topics.size(); first += batch)
  {
    std::vector<std::unique_ptr<ChildProcess>> echoes;
    std::vector<std::string> names;
    for (size_t i = first; i < std::min(topics.size(), first + batch); ++i)
    {
      names.push_back(topics[i]);
      echoes.emplace_back(new ChildProcess("/usr/bin/rostopic", {"echo", "-n", "1", topics[i]}));
    }
    for (size_t i = 0; i < echoes.size(); ++i)
    {
      // Keyboard commands and log lines come from this process.
      const bool done = waitUntil([&] { return !echoes[i]->running(); }, 90, [&] {
        keys.publish(key);
        ROS_INFO_THROTTLE(0.5, "waiting for %s", names[i].c_str());
        ros::spinOnce();
      });
      EXPECT_TRUE(done) << names[i] << " echoed nothing:\n" << echoes[i]->output();
      EXPECT_EQ(echoes[i]->waitExit(1), 0) << names[i] << ":\n" << echoes[i]->output();
      EXPECT_NE(echoes[i]->output().find("\n---"), std::string::npos) << names[i] << ":\n" << echoes[i]->output();
      const std::string output = echoes[i]->output();
      const std::string unloaded = "Cannot load message class for [";
      const size_t at = output.find(unloaded);
      const size_t typeAt = at + unloaded.size();
      EXPECT_EQ(at, std::string::npos)
          << names[i] << "\n"
          << (at == std::string::npos ? "" : pythonImportReport(output.substr(typeAt, output.find(']', typeAt) - typeAt)));
    }
  }

  // Still all there, each launch with its own map -> car publisher.
  EXPECT_EQ(join(missingNodes(demoNodes)), "") << demo.output();
  EXPECT_EQ(join(missingNodes(liveNodes)), "") << live.output();
  EXPECT_EQ(join(missingNodes({"/pcd_player"})), "") << playback.output();
  EXPECT_EQ(nodesStartingWith("/map_to_car"), 3u);
  EXPECT_TRUE(demo.running() && live.running() && playback.running());
  EXPECT_EQ(playback.stop(60), 0) << playback.output();
  EXPECT_EQ(live.stop(60), 0) << live.output();
  EXPECT_EQ(demo.stop(60), 0) << demo.output();
  for (const auto& f : pcdFiles(pcdDir)) std::remove((pcdDir + "/" + f).c_str());
  ::rmdir(pcdDir.c_str());
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  radar_test_support::RosMaster master;
  const std::string logDir = radar_test_support::makeTempDir("demo_launch_logs");
  ::setenv("ROS_LOG_DIR", logDir.c_str(), 1);
  ros::init(argc, argv, "test_demo_launch", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}
