// Two radars' drivers and point viewers as nodelets in one manager against
// the same programs run on their own: the same capture files replayed to
// both give the same messages, field by field, and neither radar's output
// reaches the other's topics.
#include <gtest/gtest.h>

#include <ros/ros.h>
#include <radar_msgs/OdArray.h>
#include <radar_msgs/RadarTarget.h>
#include <radar_test_support/processes.h>
#include <sensor_msgs/PointCloud2.h>
#include <tf2_msgs/TFMessage.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using radar_test_support::ChildProcess;
using radar_test_support::waitUntil;

namespace
{
const char kNodelet[] = "/usr/lib/nodelet/nodelet";
const int kFrames = 12;

// Messages of one type on one topic, by stamp, with roscpp's wire sequence
// number cleared (the publishers number their messages themselves).
template <typename M>
class Collected
{
public:
  Collected(ros::NodeHandle& nh, const std::string& topic)
    : sub_(nh.subscribe<M>(topic, 100, [this](const typename M::ConstPtr& m) {
        std::lock_guard<std::mutex> lock(mutex_);
        M copy = *m;
        copy.header.seq = 0;
        byStamp_[copy.header.stamp] = copy;
      }))
  {
  }
  std::size_t size()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return byStamp_.size();
  }
  std::map<ros::Time, M> all()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return byStamp_;
  }
  bool linked() const { return sub_.getNumPublishers() > 0; }

private:
  std::mutex mutex_;
  std::map<ros::Time, M> byStamp_;
  ros::Subscriber sub_;
};

void setDriverParameters(const std::string& node, const std::string& radar, const std::string& capture)
{
  ros::param::set(node + "/radar_num", radar);
  ros::param::set(node + "/freq_check", std::vector<double>{10.0, 1.0});
  ros::param::set(node + "/replay_file", capture);
  ros::param::set(node + "/replay_subscriber_wait", 60.0);
}

void setViewerParameters(const std::string& node, const std::string& radar)
{
  ros::param::set(node + "/radar_num", radar);
  ros::param::set(node + "/calib_file_path", std::string(CONFIG_DIR "/six_radars.conf"));
  ros::param::set(node + "/radar_pcl_v_sw", std::string("on"));
  ros::param::set(node + "/filter_v", 0.5);
}

template <typename M>
void expectSame(std::map<ros::Time, M> solo, std::map<ros::Time, M> shared, const std::string& what)
{
  ASSERT_EQ(solo.size(), shared.size()) << what;
  for (const auto& s : solo)
  {
    ASSERT_EQ(1u, shared.count(s.first)) << what << " stamp " << s.first;
    EXPECT_TRUE(s.second == shared[s.first]) << what << " stamp " << s.first;
  }
}
}  // namespace

TEST(Nodelets, TwoRadarsInOneManagerPublishWhatTheProgramsPublish)
{
  const std::string dir = radar_test_support::makeTempDir("radar_nodelets");
  const std::vector<std::string> radars{"1", "2"};
  for (const std::string& n : radars)
  {
    ChildProcess sim(SIM_PROGRAM, {"--pcap", dir + "/radar" + n + ".pcap", "--no-send", "--frames",
                                   std::to_string(kFrames), "--rate", "20", "--calib",
                                   CONFIG_DIR "/six_radars.conf", "--radar", n});
    ASSERT_EQ(0, sim.waitExit(120)) << sim.output();
  }

  ros::NodeHandle nh;
  // What both runs publish, per radar: solo/ the programs, shared/ the nodelets.
  std::map<std::string, std::unique_ptr<Collected<radar_msgs::RadarTarget>>> targets;
  std::map<std::string, std::unique_ptr<Collected<radar_msgs::OdArray>>> objects;
  std::map<std::string, std::unique_ptr<Collected<sensor_msgs::PointCloud2>>> clouds, moving;
  for (const std::string ns : {"solo", "shared"})
    for (const std::string& n : radars)
    {
      const std::string key = ns + n, prefix = "/" + ns + "/";
      targets[key].reset(new Collected<radar_msgs::RadarTarget>(nh, prefix + "Radar_point_" + n));
      objects[key].reset(new Collected<radar_msgs::OdArray>(nh, prefix + "Radar_od_" + n));
      clouds[key].reset(new Collected<sensor_msgs::PointCloud2>(nh, prefix + "Target_Radar_" + n));
      moving[key].reset(new Collected<sensor_msgs::PointCloud2>(nh, prefix + "Target_Radar_" + n + "_filtered"));
    }
  std::mutex staticMutex;
  std::set<std::string> managerFrames;  // frames of the manager's latest /tf_static message
  ros::Subscriber staticSub = nh.subscribe<tf2_msgs::TFMessage>(
      "/tf_static", 10, boost::function<void(const ros::MessageEvent<tf2_msgs::TFMessage const>&)>(
                            [&](const ros::MessageEvent<tf2_msgs::TFMessage const>& e) {
                              if (e.getPublisherName() != "/shared/radar_manager") return;
                              std::lock_guard<std::mutex> lock(staticMutex);
                              managerFrames.clear();
                              for (const auto& t : e.getMessage()->transforms) managerFrames.insert(t.child_frame_id);
                            }));

  // The viewers first, so that the replaying drivers wait for them.
  std::vector<std::unique_ptr<ChildProcess>> processes;
  ChildProcess manager(kNodelet, {"manager", "__name:=radar_manager", "__ns:=shared"});
  for (const std::string& n : radars)
  {
    setViewerParameters("/solo/show_RadarTargets_" + n, n);
    setViewerParameters("/shared/show_RadarTargets_" + n, n);
    processes.emplace_back(new ChildProcess(POINT_VIEWER_PROGRAM, {"__name:=show_RadarTargets_" + n, "__ns:=solo"}));
    processes.emplace_back(new ChildProcess(kNodelet, {"load", "point_viewer/PointViewerNodelet", "radar_manager",
                                                       "__name:=show_RadarTargets_" + n, "__ns:=shared"}));
  }
  for (const std::string& n : radars)
    ASSERT_TRUE(manager.waitForOutput("RD_" + n + " point viewer: static transform car -> RD_" + n, 60))
        << manager.output();
  for (const std::string& n : radars)
  {
    const std::string capture = dir + "/radar" + n + ".pcap";
    setDriverParameters("/solo/radar_driver_" + n, n, capture);
    setDriverParameters("/shared/radar_driver_" + n, n, capture);
    processes.emplace_back(new ChildProcess(DRIVER_PROGRAM, {"__name:=radar_driver_" + n, "__ns:=solo"}));
    processes.emplace_back(new ChildProcess(kNodelet, {"load", "radar_driver/DriverNodelet", "radar_manager",
                                                       "__name:=radar_driver_" + n, "__ns:=shared"}));
  }

  auto everything = [&] {
    for (const auto& c : targets)
      if (c.second->size() < kFrames) return false;
    for (auto* group : {&clouds, &moving})
      for (const auto& c : *group)
        if (c.second->size() < kFrames) return false;
    for (const auto& c : objects)
      if (c.second->size() < kFrames) return false;
    return true;
  };
  std::string outputs;
  EXPECT_TRUE(waitUntil(everything, 120, [] { ros::spinOnce(); })) << [&] {
    for (const auto& p : processes) outputs += p->output();
    return manager.output() + outputs;
  }();

  for (const std::string& n : radars)
  {
    expectSame(targets["solo" + n]->all(), targets["shared" + n]->all(), "RadarTarget of radar " + n);
    expectSame(objects["solo" + n]->all(), objects["shared" + n]->all(), "OdArray of radar " + n);
    expectSame(clouds["solo" + n]->all(), clouds["shared" + n]->all(), "cloud of radar " + n);
    expectSame(moving["solo" + n]->all(), moving["shared" + n]->all(), "moving cloud of radar " + n);
    for (const auto& t : targets["shared" + n]->all())
    {
      EXPECT_EQ("RD_" + n, t.second.header.frame_id);
      EXPECT_EQ(std::stoi(n), t.second.radarID);
    }
  }
  // No cross-talk: the two radars' frames differ, and each carries its own.
  const auto one = targets["shared1"]->all(), two = targets["shared2"]->all();
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(two.empty());
  EXPECT_NE(one.begin()->second.x, two.begin()->second.x);

  // One latched /tf_static message of the manager holds both radars' frames.
  EXPECT_TRUE(waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(staticMutex);
        return managerFrames == std::set<std::string>{"RD_1", "RD_2"};
      },
      60, [] { ros::spinOnce(); }));

  for (auto& p : processes) p->stop();
  EXPECT_EQ(0, manager.stop()) << manager.output();
  EXPECT_EQ(std::string::npos, manager.output().find("Failed to load nodelet")) << manager.output();
  EXPECT_EQ(0, std::system(("rm -rf " + dir).c_str()));
}

// Unloading a driver nodelet whose receive thread waits on its socket ends
// that thread and closes the socket; the manager goes on serving.
TEST(Nodelets, UnloadingADriverWaitingOnItsSocketLeavesTheManagerRunning)
{
  ChildProcess manager(kNodelet, {"manager", "__name:=unload_manager", "__ns:=unload"});
  const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  const std::string node = "/unload/radar_driver_3";
  ros::param::set(node + "/radar_num", std::string("3"));
  ros::param::set(node + "/freq_check", std::vector<double>{10.0, 1.0});
  ros::param::set(node + "/receive_method", std::string("socket"));
  ros::param::set(node + "/localIp", std::string("127.0.0.1"));
  ros::param::set(node + "/localPort", std::to_string(port));
  ChildProcess load(kNodelet, {"load", "radar_driver/DriverNodelet", "unload_manager", "__name:=radar_driver_3",
                               "__ns:=unload"});
  ASSERT_TRUE(manager.waitForOutput("start receive", 60)) << manager.output();

  ChildProcess unload(kNodelet, {"unload", node, "unload_manager", "__ns:=unload"});
  EXPECT_EQ(0, unload.waitExit(60)) << unload.output() << manager.output();
  // The port is free again once the driver is gone.
  EXPECT_TRUE(waitUntil(
      [&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(fd);
        return bound;
      },
      60))
      << manager.output();
  EXPECT_TRUE(manager.running()) << manager.output();
  load.stop();
  EXPECT_EQ(0, manager.stop()) << manager.output();
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_nodelets", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  ros::NodeHandle nh;
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  return result;
}
