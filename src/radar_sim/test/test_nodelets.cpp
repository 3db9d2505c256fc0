// Two radars' drivers and viewers as nodelets in one manager against the
// same programs run on their own: the same capture files replayed to both
// give the same messages, field by field, and neither radar's output reaches
// the other's topics; the recorder nodelet writes the recorder program's
// files for the drivers' frames. Driver nodelets loaded into this process:
// the messages subscribers here share with them stay as they arrived, and
// the health status is named after the nodelet.
#include <gtest/gtest.h>

#include <diagnostic_msgs/DiagnosticArray.h>
#include <jsk_recognition_msgs/BoundingBoxArray.h>
#include <jsk_rviz_plugins/OverlayText.h>
#include <nodelet/loader.h>
#include <ros/ros.h>
#include <radar_driver/frame_encoder.h>
#include <radar_driver/maximal_frame.h>
#include <radar_msgs/AlarmStatus.h>
#include <radar_msgs/FloatVecType.h>
#include <radar_msgs/InstallInfo.h>
#include <radar_msgs/OccupiedGrid.h>
#include <radar_msgs/OdArray.h>
#include <radar_msgs/ProcessStatus.h>
#include <radar_msgs/RadarTarget.h>
#include <radar_msgs/RawFrame.h>
#include <radar_msgs/RdInfo.h>
#include <radar_msgs/RfStatus.h>
#include <radar_msgs/SystemInfo.h>
#include <radar_msgs/SystemStateNew.h>
#include <radar_msgs/SystemStateWoPtp.h>
#include <radar_msgs/TrackingObj.h>
#include <radar_test_support/bringup_config.h>
#include <radar_test_support/messages.h>
#include <radar_test_support/processes.h>
#include <sensor_msgs/PointCloud2.h>
#include <tf2_msgs/TFMessage.h>
#include <visualization_msgs/Marker.h>
#include <visualization_msgs/MarkerArray.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <radar_test_support/nodelet_runs.h>

using namespace nodelet_runs;
using radar_test_support::ChildProcess;
using radar_test_support::countOf;
using radar_test_support::waitUntil;

namespace
{
const int kFrames = 12;

// What the viewers take from the host clock (the time they build a message
// at) differs from run to run; everything else must not.
template <typename M>
void clearHostTimes(M&)
{
}
void clearHostTimes(jsk_recognition_msgs::BoundingBoxArray& m)
{
  m.header.stamp = ros::Time();
  for (auto& b : m.boxes) b.header.stamp = ros::Time();
}
void clearHostTimes(visualization_msgs::MarkerArray& m)
{
  for (auto& marker : m.markers) marker.header.stamp = ros::Time();
}
void clearHostTimes(sensor_msgs::PointCloud2& m) { m.header.stamp = ros::Time(); }
// The status text's line with the radar's time against the host's.
void clearTimeDiff(std::string& text)
{
  const std::size_t at = text.find("Time diff:");
  if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
}
void clearHostTimes(jsk_rviz_plugins::OverlayText& m) { clearTimeDiff(m.text); }
void clearHostTimes(visualization_msgs::Marker& m)
{
  m.header.stamp = ros::Time();
  clearTimeDiff(m.text);
}

void setViewerParameters(const std::string& node, const std::string& radar)
{
  ros::param::set(node + "/radar_num", radar);
  ros::param::set(node + "/calib_file_path", radar_test_support::bringupConfig("six_radars.conf"));
  ros::param::set(node + "/radar_pcl_v_sw", std::string("on"));
  ros::param::set(node + "/filter_v", 0.5);
}

// Per-radar topics of one message type, collected in both runs (solo/ the
// programs, shared/ the nodelets) and compared in arrival order.
template <typename M>
class TopicSet
{
public:
  TopicSet(ros::NodeHandle& nh, const std::vector<std::string>& prefixes, const std::vector<std::string>& radars)
  {
    for (const std::string ns : {"solo/", "shared/"})
      for (const std::string& n : radars)
        for (const std::string& p : prefixes)
          collected_[ns + p + n].reset(new Collected<M>(nh, "/" + ns + p + n, [](M& m) { clearHostTimes(m); }));
  }
  bool linked()
  {
    for (const auto& c : collected_)
      if (!c.second->linked()) return false;
    return true;
  }
  bool received(std::size_t count)
  {
    for (const auto& c : collected_)
      if (c.second->received() < count) return false;
    return true;
  }
  void expectSameFirst(std::size_t count)
  {
    for (const auto& c : collected_)
      if (c.first.compare(0, 5, "solo/") == 0)
      {
        const std::string topic = c.first.substr(5);
        nodelet_runs::expectSameFirst(c.second->inOrder(), collected_["shared/" + topic]->inOrder(), count, topic);
      }
  }
  std::vector<M> inOrder(const std::string& key) { return collected_.at(key)->inOrder(); }

private:
  std::map<std::string, std::unique_ptr<Collected<M>>> collected_;
};

// The viewers besides the point viewer: program, nodelet, node name and the
// console line that tells they subscribed, for radar N.
struct Viewer
{
  const char* program;
  const char* nodelet;
  const char* name;     // + N
  const char* started;  // "RD_" + N + this
};
const Viewer kViewers[] = {
    {OBJECT_VIEWER_PROGRAM, "object_viewer/ObjectViewerNodelet", "track_object_show_", " object viewer: showing"},
    {GRID_VIEWER_PROGRAM, "grid_viewer/GridViewerNodelet", "grid_viewer_", " grid viewer: cells from"},
    {STATUS_OVERLAY_PROGRAM, "status_overlay/StatusOverlayNodelet", "status_overlay_", " status marker:"},
};

// The path of the last PCD file the recorder announced.
std::string lastPcdPath(const std::string& output)
{
  const std::string tag = ">>> pcd_path: ";
  const std::size_t at = output.rfind(tag);
  if (at == std::string::npos) return "";
  return output.substr(at + tag.size(), output.find('\n', at) - at - tag.size());
}

// A PCD file's text once it holds the POINTS its header announces (the
// recorder announces the path before it writes); empty before.
std::string completePcd(const std::string& path)
{
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const std::size_t at = s.find("\nPOINTS ");
  if (at == std::string::npos || s.empty() || s.back() != '\n') return "";
  const std::size_t points = std::stoul(s.substr(at + 8));
  return countOf(s, "\n") == points + 11 ? s : "";
}
}  // namespace

TEST(Nodelets, TwoRadarsInOneManagerPublishWhatTheProgramsPublish)
{
  const std::string dir = radar_test_support::makeTempDir("radar_nodelets");
  const std::vector<std::string> radars{"1", "2"};
  makeCaptures(dir, radars, kFrames);
  if (HasFatalFailure()) return;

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
  TopicSet<jsk_recognition_msgs::BoundingBoxArray> boxes(nh, {"Static_Track_Radar_", "Dynamic_Track_Radar_"}, radars);
  TopicSet<visualization_msgs::MarkerArray> labels(
      nh, {"Dynamic_od_info_", "Static_od_info_", "Signboard_", "Box_markers_", "Label_markers_"}, radars);
  TopicSet<sensor_msgs::PointCloud2> grids(nh, {"Grid_viewer_"}, radars);
  TopicSet<jsk_rviz_plugins::OverlayText> overlays(nh, {"status_overlay_"}, radars);
  TopicSet<visualization_msgs::Marker> statusMarkers(nh, {"status_marker_"}, radars);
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
    const std::string started = "RD_" + n + " point viewer: static transform car -> RD_" + n;
    ASSERT_TRUE(processes[processes.size() - 2]->waitForOutput(started, 60)) << processes[processes.size() - 2]->output();
    for (const Viewer& v : kViewers)
    {
      for (const std::string ns : {"/solo/", "/shared/"})
      {
        ros::param::set(ns + v.name + n + "/radar_num", n);
        ros::param::set(ns + v.name + n + "/calib_file_path", radar_test_support::bringupConfig("six_radars.conf"));
      }
      processes.emplace_back(new ChildProcess(v.program, {std::string("__name:=") + v.name + n, "__ns:=solo"}));
      ASSERT_TRUE(processes.back()->waitForOutput("RD_" + n + v.started, 60)) << processes.back()->output();
      processes.emplace_back(new ChildProcess(kNodelet, {"load", v.nodelet, "radar_manager",
                                                         std::string("__name:=") + v.name + n, "__ns:=shared"}));
      ASSERT_TRUE(manager.waitForOutput("RD_" + n + v.started, 60)) << manager.output();
    }
  }
  for (const std::string& n : radars)
    ASSERT_TRUE(manager.waitForOutput("RD_" + n + " point viewer: static transform car -> RD_" + n, 60))
        << manager.output();
  // The viewers' outputs reach this test from their first message on.
  ASSERT_TRUE(waitUntil(
      [&] {
        for (auto* group : {&clouds, &moving})
          for (const auto& c : *group)
            if (!c.second->linked()) return false;
        return boxes.linked() && labels.linked() && grids.linked() && overlays.linked() && statusMarkers.linked();
      },
      60, [] { ros::spinOnce(); }));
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
    return boxes.received(kFrames) && labels.received(kFrames) && grids.received(kFrames) &&
           overlays.received(kFrames) && statusMarkers.received(kFrames);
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
  // The object and grid viewers and the status overlay: one message per
  // frame on every topic, the same in both runs.
  boxes.expectSameFirst(kFrames);
  labels.expectSameFirst(kFrames);
  grids.expectSameFirst(kFrames);
  overlays.expectSameFirst(kFrames);
  statusMarkers.expectSameFirst(kFrames);
  for (const std::string& n : radars)
  {
    const auto texts = overlays.inOrder("shared/status_overlay_" + n);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(0u, texts.front().text.find("RD_" + n + "\n")) << texts.front().text;
    const auto grid = grids.inOrder("shared/Grid_viewer_" + n);
    ASSERT_FALSE(grid.empty());
    EXPECT_GT(grid.front().width, 0u);
    std::size_t boxCount = 0;
    for (const std::string kind : {"Static", "Dynamic"})
      for (const auto& b : boxes.inOrder("shared/" + kind + "_Track_Radar_" + n)) boxCount += b.boxes.size();
    EXPECT_GT(boxCount, 0u) << "radar " << n;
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

  // The recorder: the program and a nodelet in the same manager, each given
  // the drivers' frames one at a time (radar 1, then radar 2, frame by
  // frame), so that every cycle stitches exactly one frame whatever the
  // cycle timing; each file and stitched cloud must be the same.
  for (const std::string ns : {"/recsolo", "/recshared"})
  {
    const std::string node = ns + "/pcd_recorder";
    ros::param::set(node + "/calib_file_path", radar_test_support::bringupConfig("six_radars.conf"));
    ros::param::set(node + "/calib_file_reversed_path", radar_test_support::bringupConfig("zero.conf"));
    ros::param::set(node + "/output_path", dir + ns);
    ros::param::set(node + "/rd_num", 2);
    ros::param::set(node + "/pcd_recorder", 1);
    ros::param::set(node + "/pcl_show", 1);
    ros::param::set(node + "/rd_freq", 20);
  }
  Collected<sensor_msgs::PointCloud2> soloSum(nh, "/recsolo/RD_pcl_sum"), sharedSum(nh, "/recshared/RD_pcl_sum");
  ChildProcess soloRecorder(RECORDER_PROGRAM, {"__name:=pcd_recorder", "__ns:=recsolo"});
  ChildProcess loadRecorder(kNodelet, {"load", "pcd_recorder/RecorderNodelet", "/shared/radar_manager",
                                       "__name:=pcd_recorder", "__ns:=recshared"});
  ASSERT_TRUE(soloRecorder.waitForOutput("rd_freq: 20", 60)) << soloRecorder.output();
  ASSERT_TRUE(manager.waitForOutput("rd_freq: 20", 60)) << manager.output();
  std::vector<ros::Publisher> feeds;
  for (const std::string& n : radars)
    for (const std::string ns : {"/recsolo/", "/recshared/"})
      feeds.push_back(nh.advertise<radar_msgs::RadarTarget>(ns + "Radar_point_" + n, 10));
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const ros::Publisher& f : feeds)
          if (f.getNumSubscribers() == 0) return false;
        return soloSum.linked() && sharedSum.linked();
      },
      60, [] { ros::spinOnce(); }));

  std::size_t files = 0;
  const auto driverFrames = {targets["shared1"]->all(), targets["shared2"]->all()};
  std::vector<std::vector<radar_msgs::RadarTarget>> frames;
  for (const auto& byStamp : driverFrames)
  {
    frames.emplace_back();
    for (const auto& t : byStamp)
      if (t.second.targetNum > 0) frames.back().push_back(t.second);
  }
  for (std::size_t k = 0; k < kFrames; ++k)
    for (std::size_t r = 0; r < radars.size(); ++r)
    {
      if (k >= frames[r].size()) continue;
      feeds[2 * r].publish(frames[r][k]);
      feeds[2 * r + 1].publish(frames[r][k]);
      ++files;
      std::string soloText, sharedText;
      ASSERT_TRUE(waitUntil(
          [&] {
            if (countOf(soloRecorder.output(), ">>> pcd_path: ") < files ||
                countOf(manager.output(), ">>> pcd_path: ") < files)
              return false;
            soloText = completePcd(lastPcdPath(soloRecorder.output()));
            sharedText = completePcd(lastPcdPath(manager.output()));
            return !soloText.empty() && !sharedText.empty();
          },
          60, [] { ros::spinOnce(); }))
          << soloRecorder.output() << manager.output();
      EXPECT_EQ(countOf(soloRecorder.output(), ">>> pcd_path: "), files);
      EXPECT_EQ(soloText, sharedText) << "file " << files;
      char stamp[64];
      std::snprintf(stamp, sizeof(stamp), " %s %f\n", radars[r].c_str(), frames[r][k].header.stamp.toSec());
      EXPECT_NE(std::string::npos, sharedText.find(stamp)) << stamp << " in " << sharedText;
    }
  EXPECT_GE(files, static_cast<std::size_t>(kFrames));
  ASSERT_TRUE(waitUntil([&] { return soloSum.received() >= files && sharedSum.received() >= files; }, 60,
                        [] { ros::spinOnce(); }));
  expectSameFirst(soloSum.inOrder(), sharedSum.inOrder(), files, "RD_pcl_sum");
  EXPECT_EQ(0, soloRecorder.stop()) << soloRecorder.output();
  loadRecorder.stop();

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

// A setting the program stops on leaves the nodelet idle, with the
// program's error once, and the manager serving the others.
TEST(Nodelets, ASettingTheProgramStopsOnLeavesTheNodeletIdle)
{
  struct Case
  {
    const char* nodelet;
    const char* parameter;
    XmlRpc::XmlRpcValue value;
    const char* error;
  };
  const std::string badNumber = "radar_num \"a b\" cannot be part of a topic name";
  const Case cases[] = {
      {"point_viewer/PointViewerNodelet", "radar_num", XmlRpc::XmlRpcValue("a b"), badNumber.c_str()},
      {"object_viewer/ObjectViewerNodelet", "radar_num", XmlRpc::XmlRpcValue("a b"), badNumber.c_str()},
      {"grid_viewer/GridViewerNodelet", "radar_num", XmlRpc::XmlRpcValue("a b"), badNumber.c_str()},
      {"status_overlay/StatusOverlayNodelet", "radar_num", XmlRpc::XmlRpcValue("a b"), badNumber.c_str()},
      {"pcd_recorder/RecorderNodelet", "rd_freq", XmlRpc::XmlRpcValue(0),
       "\"rd_freq\" must be a positive number of cycles per second, got 0"},
  };
  ChildProcess manager(kNodelet, {"manager", "__name:=idle_manager", "__ns:=idle"});
  std::vector<std::unique_ptr<ChildProcess>> loads;
  for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
  {
    const Case& c = cases[i];
    const std::string name = "node_" + std::to_string(i);
    ros::param::set("/idle/" + name + "/" + c.parameter, c.value);
    const std::size_t before = countOf(manager.output(), c.error);
    loads.emplace_back(new ChildProcess(kNodelet, {"load", c.nodelet, "idle_manager", "__name:=" + name, "__ns:=idle"}));
    EXPECT_TRUE(waitUntil([&] { return countOf(manager.output(), c.error) > before; }, 60))
        << c.nodelet << "\n" << manager.output();
    EXPECT_EQ(before + 1, countOf(manager.output(), c.error)) << c.nodelet;
    EXPECT_TRUE(manager.running()) << c.nodelet << "\n" << manager.output();
  }
  for (auto& l : loads) l->stop();
  EXPECT_EQ(0, manager.stop()) << manager.output();
}

namespace
{
// Compared as bytes: a first frame rate may be NaN, which equals nothing.
using radar_test_support::serializedBytes;

// Every message of one topic that reaches this process. Every other one is
// held, with a copy taken on arrival; the rest are let go at once, so that
// the publisher may fill them again.
class HeldTopic
{
public:
  virtual ~HeldTopic() = default;
  virtual std::size_t arrived() const = 0;
  // Held messages that differ from their copies now.
  virtual std::size_t changed() const = 0;
  virtual bool linked() const = 0;
};

template <typename M>
class Held : public HeldTopic
{
public:
  Held(ros::NodeHandle& nh, const std::string& topic)
    : sub_(nh.subscribe<M>(topic, 1000, [this](const typename M::ConstPtr& m) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (arrived_++ % 2 == 0) held_.emplace_back(m, *m);
      }))
  {
  }
  std::size_t arrived() const override
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrived_;
  }
  std::size_t changed() const override
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const auto& h : held_) n += serializedBytes(*h.first) == serializedBytes(h.second) ? 0 : 1;
    return n;
  }
  bool linked() const override { return sub_.getNumPublishers() > 0; }

private:
  mutable std::mutex mutex_;
  std::size_t arrived_ = 0;
  std::vector<std::pair<typename M::ConstPtr, M>> held_;
  ros::Subscriber sub_;
};

// A driver nodelet in this process's own manager, reading a loopback port.
struct LocalDriver
{
  std::string radar;
  radar_driver::FrameLayout layout;
  std::string odSw;
  uint16_t port = 0;
};

void configure(LocalDriver& d, const std::string& node)
{
  d.port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  ros::param::set(node + "/radar_num", d.radar);
  ros::param::set(node + "/freq_check", std::vector<double>{10.0, 1.0});
  ros::param::set(node + "/receive_method", std::string("socket"));
  ros::param::set(node + "/localIp", std::string("127.0.0.1"));
  ros::param::set(node + "/localPort", std::to_string(d.port));
  ros::param::set(node + "/od_sw", d.odSw);
  ros::param::set(node + "/hm_sw", 1);
  ros::param::set(node + "/raw_frames", 1);
}

void sendFrame(int fd, uint16_t port, const std::vector<radar_driver::Datagram>& datagrams)
{
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  for (const radar_driver::Datagram& d : datagrams)
    ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}
}  // namespace

// Maximal frames of both layouts and both object forms into driver nodelets
// of this process: a message a subscriber here holds is the driver's own,
// and the frames after it leave it as it was when it arrived.
TEST(Nodelets, MessagesSharedInTheProcessStayAsTheyArrived)
{
  const int frames = 8;
  ros::NodeHandle nh;
  std::vector<LocalDriver> drivers{{"7", radar_driver::FrameLayout::New, "new", 0},
                                   {"8", radar_driver::FrameLayout::Old, "old", 0}};
  std::map<std::string, std::unique_ptr<HeldTopic>> topics;  // by topic name
  // Messages per frame of each topic: the heat map goes out again with the CFAR list.
  std::map<std::string, std::size_t> perFrame;
  for (LocalDriver& d : drivers)
  {
    configure(d, "/held/radar_driver_" + d.radar);
    const std::string n = d.radar;
    auto hold = [&](HeldTopic* h, const std::string& topic, std::size_t count) {
      topics[topic].reset(h);
      perFrame[topic] = count;
    };
    auto topic = [&](const std::string& name) { return "/held/" + name; };
    hold(new Held<radar_msgs::RadarTarget>(nh, topic("Radar_point_" + n)), topic("Radar_point_" + n), 1);
    if (d.odSw == "new")
      hold(new Held<radar_msgs::OdArray>(nh, topic("Radar_od_" + n)), topic("Radar_od_" + n), 1);
    else
      hold(new Held<radar_msgs::TrackingObj>(nh, topic("Radar_track_" + n)), topic("Radar_track_" + n), 1);
    hold(new Held<radar_msgs::OccupiedGrid>(nh, topic("occupiedGrid_" + n)), topic("occupiedGrid_" + n), 1);
    hold(new Held<radar_msgs::FloatVecType>(nh, topic("heatMap_" + n)), topic("heatMap_" + n), 2);
    hold(new Held<radar_msgs::RawFrame>(nh, topic("radar_raw_" + n)), topic("radar_raw_" + n), 1);
    if (d.layout == radar_driver::FrameLayout::New)
      hold(new Held<radar_msgs::SystemStateNew>(nh, topic("Radar_point_" + n + "_System_State")),
           topic("Radar_point_" + n + "_System_State"), 1);
    else
    {
      hold(new Held<radar_msgs::SystemInfo>(nh, topic("Radar_point_" + n + "_system_info")),
           topic("Radar_point_" + n + "_system_info"), 1);
      hold(new Held<radar_msgs::SystemStateWoPtp>(nh, topic("Radar_point_" + n + "_system_state")),
           topic("Radar_point_" + n + "_system_state"), 1);
    }
    hold(new Held<radar_msgs::ProcessStatus>(nh, topic("process_status_" + n)), topic("process_status_" + n), 1);
    hold(new Held<radar_msgs::AlarmStatus>(nh, topic("alarm_status_" + n)), topic("alarm_status_" + n), 1);
    hold(new Held<radar_msgs::InstallInfo>(nh, topic("install_info_" + n)), topic("install_info_" + n), 1);
    hold(new Held<radar_msgs::RfStatus>(nh, topic("rf_status_" + n)), topic("rf_status_" + n), 1);
    hold(new Held<radar_msgs::RdInfo>(nh, topic("radar_info_" + n)), topic("radar_info_" + n), 1);
  }

  nodelet::Loader loader(false);
  for (const LocalDriver& d : drivers)
    ASSERT_TRUE(loader.load("/held/radar_driver_" + d.radar, "radar_driver/DriverNodelet", nodelet::M_string(),
                            nodelet::V_string()));
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& t : topics)
          if (!t.second->linked()) return false;
        return true;
      },
      60, [] { ros::spinOnce(); }));

  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  for (int k = 1; k <= frames; ++k)
  {
    for (const LocalDriver& d : drivers)
      sendFrame(fd, d.port, radar_driver::encodeFrame(radar_driver::maximalFrame(k, d.layout), 1400));
    // The receive statistics close each frame.
    ASSERT_TRUE(waitUntil(
        [&] {
          for (const LocalDriver& d : drivers)
            if (topics["/held/radar_info_" + d.radar]->arrived() < static_cast<std::size_t>(k)) return false;
          return true;
        },
        60, [] { ros::spinOnce(); }))
        << "frame " << k;
  }
  ::close(fd);
  ros::spinOnce();

  for (const auto& t : topics)
  {
    EXPECT_EQ(frames * perFrame[t.first], t.second->arrived()) << t.first;
    EXPECT_EQ(0u, t.second->changed()) << t.first;
  }
  // The held messages go before the loader unloads the driver's library,
  // which their deleters live in.
  topics.clear();
  for (const LocalDriver& d : drivers) EXPECT_TRUE(loader.unload("/held/radar_driver_" + d.radar));
}

// In a manager, the driver's health status names the nodelet, not the
// process it runs in.
TEST(Nodelets, DriverHealthStatusNamesTheNodelet)
{
  ros::NodeHandle nh;
  std::mutex mutex;
  std::map<std::string, std::string> nameByHardware;
  ros::Subscriber sub = nh.subscribe<diagnostic_msgs::DiagnosticArray>(
      "/diagnostics", 100, [&](const diagnostic_msgs::DiagnosticArray::ConstPtr& m) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& s : m->status) nameByHardware[s.hardware_id] = s.name;
      });
  LocalDriver d{"6", radar_driver::FrameLayout::New, "new", 0};
  configure(d, "/health/radar_driver_6");
  nodelet::Loader loader(false);
  ASSERT_TRUE(loader.load("/health/radar_driver_6", "radar_driver/DriverNodelet", nodelet::M_string(),
                          nodelet::V_string()));
  EXPECT_TRUE(waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return nameByHardware.count("radar 6") > 0;
      },
      60, [] { ros::spinOnce(); }));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ("health/radar_driver_6: radar 6 reception", nameByHardware["radar 6"]);
  }
  EXPECT_TRUE(loader.unload("/health/radar_driver_6"));
}

// A latched topic serializes every message it publishes, so a driver
// nodelet leaves its topics unlatched unless "latch_topics" is 1; a
// subscriber that comes after the frame then gets it only from the latched
// driver.
TEST(Nodelets, OnlyLatchTopicsOneHandsTheLastFrameToALateSubscriber)
{
  ros::NodeHandle nh;
  struct Case
  {
    LocalDriver driver;
    int latchTopics;  // -1: not set
    bool handedOver;
  };
  std::vector<Case> cases{{{"3", radar_driver::FrameLayout::New, "new", 0}, -1, false},
                          {{"4", radar_driver::FrameLayout::New, "new", 0}, 0, false},
                          {{"5", radar_driver::FrameLayout::New, "new", 0}, 1, true}};
  nodelet::Loader loader(false);
  std::vector<std::unique_ptr<Held<radar_msgs::RdInfo>>> early;
  for (Case& c : cases)
  {
    const std::string node = "/latch/radar_driver_" + c.driver.radar;
    configure(c.driver, node);
    if (c.latchTopics >= 0) ros::param::set(node + "/latch_topics", c.latchTopics);
    early.emplace_back(new Held<radar_msgs::RdInfo>(nh, "/latch/radar_info_" + c.driver.radar));
    ASSERT_TRUE(loader.load(node, "radar_driver/DriverNodelet", nodelet::M_string(), nodelet::V_string()));
  }
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& e : early)
          if (!e->linked()) return false;
        return true;
      },
      60, [] { ros::spinOnce(); }));
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  for (const Case& c : cases)
    sendFrame(fd, c.driver.port, radar_driver::encodeFrame(radar_driver::maximalFrame(1), 1400));
  ::close(fd);
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& e : early)
          if (e->arrived() == 0) return false;
        return true;
      },
      60, [] { ros::spinOnce(); }));

  std::vector<std::unique_ptr<Held<radar_msgs::RadarTarget>>> late;
  for (const Case& c : cases)
    late.emplace_back(new Held<radar_msgs::RadarTarget>(nh, "/latch/Radar_point_" + c.driver.radar));
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& l : late)
          if (!l->linked()) return false;
        return true;
      },
      60, [] { ros::spinOnce(); }));
  // A latched publisher hands its last message over as the link comes up.
  waitUntil([] { return false; }, 2, [] { ros::spinOnce(); });
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(cases[i].handedOver, late[i]->arrived() > 0) << "latch_topics " << cases[i].latchTopics;

  early.clear();
  late.clear();
  for (const Case& c : cases) EXPECT_TRUE(loader.unload("/latch/radar_driver_" + c.driver.radar));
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
