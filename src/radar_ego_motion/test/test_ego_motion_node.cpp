// The ego-motion node through a private master, fed by simulated radars
// through the real driver over loopback UDP; its estimates against the truth
// the simulator wrote for every frame.
#include <gtest/gtest.h>

#include <diagnostic_msgs/DiagnosticArray.h>
#include <geometry_msgs/TwistWithCovarianceStamped.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>

#include <radar_sim/truth.h>
#include <radar_test_support/bringup_config.h>
#include <radar_test_support/processes.h>
#include <radar_test_support/socket_driver.h>

#include <cmath>
#include <cstdio>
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

// Degrees per radian.
constexpr double kRadToDeg = 57.29577951308232;

// One simulated radar: its number, used in parameter, topic and file names, and its extra
// simulator arguments.
struct RadarRun
{
  std::string number;
  std::vector<std::string> simArgs;  // beyond port, rate, frames and mounting
};

// What the node published during one run, filled by the subscriber callbacks under runDrive's
// mutex, plus the simulator truth and the node's output.
struct Collected
{
  std::vector<geometry_msgs::TwistWithCovarianceStamped> vehicle;
  std::map<std::string, std::vector<geometry_msgs::TwistWithCovarianceStamped>> radar;
  // Point counts indexed first by label value 0 to 2, then by radar number.
  std::map<std::string, std::size_t> labelCounts[3];
  std::size_t clouds = 0;
  // Set once any cloud shows a label field at offset 32 with a 36-byte point step.
  bool cloudHasLabel = false;
  std::map<std::string, diagnostic_msgs::DiagnosticStatus> diagnostics;  // latest by name
  // Simulator truth per radar number, read after the simulators have exited.
  std::map<std::string, std::vector<radar_sim::TruthEntry>> truth;
  std::string nodeOutput;
};

// Starts a driver per radar, the ego-motion node on them, then one simulated
// radar per driver sending `frames` frames at 20 Hz; collects what the node
// publishes until the simulators are done and `enough` holds. `calibName`
// names one of radar_bringup's calibration files.
Collected runDrive(const std::string& calibName, const std::vector<RadarRun>& radars, int frames,
                   const std::map<std::string, double>& nodeParams,
                   const std::function<bool(const Collected&)>& enough = [](const Collected&) { return true; })
{
  const std::string calibFile = radar_test_support::bringupConfig(calibName);
  Collected c;
  std::mutex mutex;
  ros::NodeHandle nh;
  const std::string node = "ego_motion_test";
  std::vector<std::string> numbers;
  for (const RadarRun& r : radars) numbers.push_back(r.number);
  // The parameters go to the master before the node process starts, so the node finds them at
  // startup.
  ros::param::set("/" + node + "/radar_nums", numbers);
  ros::param::set("/" + node + "/calib_file_path", calibFile);
  for (const auto& p : nodeParams) ros::param::set("/" + node + "/" + p.first, p.second);

  std::vector<ros::Subscriber> subs;
  // Large queues keep messages from being dropped while the callbacks wait for ros::spinOnce.
  subs.push_back(nh.subscribe<geometry_msgs::TwistWithCovarianceStamped>(
      "ego_motion", 1000, [&](const geometry_msgs::TwistWithCovarianceStamped::ConstPtr& m) {
        std::lock_guard<std::mutex> lock(mutex);
        c.vehicle.push_back(*m);
      }));
  for (const std::string& n : numbers)
  {
    subs.push_back(nh.subscribe<geometry_msgs::TwistWithCovarianceStamped>(
        "ego_motion_" + n, 1000, [&, n](const geometry_msgs::TwistWithCovarianceStamped::ConstPtr& m) {
          std::lock_guard<std::mutex> lock(mutex);
          c.radar[n].push_back(*m);
        }));
    subs.push_back(nh.subscribe<sensor_msgs::PointCloud2>(
        "Target_Radar_" + n + "_labelled", 1000, [&, n](const sensor_msgs::PointCloud2::ConstPtr& m) {
          std::lock_guard<std::mutex> lock(mutex);
          ++c.clouds;
          for (const auto& f : m->fields)
            if (f.name == "label" && f.offset == 32 && m->point_step == 36)
            {
              c.cloudHasLabel = true;
              for (std::size_t i = 0; i < m->width; ++i)
              {
                const uint8_t label = m->data[i * m->point_step + 32];
                // Label values of 3 or more are not counted.
                if (label < 3) ++c.labelCounts[label][n];
              }
            }
        }));
  }
  subs.push_back(nh.subscribe<diagnostic_msgs::DiagnosticArray>(
      "/diagnostics", 100, [&](const diagnostic_msgs::DiagnosticArray::ConstPtr& m) {
        std::lock_guard<std::mutex> lock(mutex);
        // Keeps only the latest status for each name.
        for (const auto& s : m->status) c.diagnostics[s.name] = s;
      }));

  std::vector<std::unique_ptr<SocketDriver>> drivers;
  for (const RadarRun& r : radars)
  {
    drivers.emplace_back(new SocketDriver(DRIVER_PROGRAM, "radar_driver_" + r.number, r.number));
    // EXPECT rather than ASSERT lets the run continue while the driver output is printed.
    EXPECT_TRUE(drivers.back()->receiving()) << drivers.back()->process().output();
  }
  ChildProcess egoMotion(EGO_MOTION_PROGRAM, {"__name:=" + node});
  // Waits, spinning meanwhile, until the vehicle topic (subs[0]) has a publisher, so that no
  // frames go out before the node is connected.
  EXPECT_TRUE(waitUntil([&] { return subs[0].getNumPublishers() > 0; }, 60, [] { ros::spinOnce(); }))
      << egoMotion.output();

  std::vector<std::unique_ptr<ChildProcess>> sims;
  std::vector<std::string> truthPaths;
  const std::string dir = radar_test_support::makeTempDir("ego_motion_truth");
  // Simulator i sends to driver i's port, so the drivers and radars must stay in the same order.
  for (std::size_t i = 0; i < radars.size(); ++i)
  {
    truthPaths.push_back(dir + "/truth_" + radars[i].number + ".txt");
    std::vector<std::string> args{"--port",  std::to_string(drivers[i]->port()), "--rate",
                                  "20",      "--frames",                         std::to_string(frames),
                                  "--calib", calibFile,                          "--radar",
                                  radars[i].number, "--truth",                   truthPaths.back()};
    args.insert(args.end(), radars[i].simArgs.begin(), radars[i].simArgs.end());
    sims.emplace_back(new ChildProcess(SIM_PROGRAM, args));
  }
  // Each simulator must exit with code 0 within 120.
  for (auto& sim : sims) EXPECT_EQ(sim->waitExit(120), 0) << sim->output();
  // The last frames still travel through the driver and the node.
  waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return enough(c);
      },
      30, [] { ros::spinOnce(); });
  // One more spin after a short wait picks up messages that arrived after `enough` held.
  ros::WallDuration(0.5).sleep();
  ros::spinOnce();

  for (std::size_t i = 0; i < radars.size(); ++i)
  {
    std::ifstream in(truthPaths[i]);
    // The truth file is read into c.truth and then deleted.
    EXPECT_TRUE(radar_sim::readTruth(in, c.truth[radars[i].number])) << truthPaths[i];
    std::remove(truthPaths[i].c_str());
  }
  ::rmdir(dir.c_str());
  // The node is stopped first so that its full output can be captured.
  egoMotion.stop();
  c.nodeOutput = egoMotion.output();
  std::lock_guard<std::mutex> lock(mutex);
  return c;
}

// The truth of the frame sent at `stamp` (the driver stamps frames with the
// radar time), or nullptr.
const radar_sim::TruthEntry* truthAt(const std::vector<radar_sim::TruthEntry>& truth, const ros::Time& stamp)
{
  // The first entry whose radar time lies within 1 ms of the stamp is returned.
  for (const radar_sim::TruthEntry& e : truth)
    if (std::fabs(e.radarTime() - stamp.toSec()) < 1e-3) return &e;
  return nullptr;
}

// Calibration file names that bringupConfig resolves to paths.
const char kSixRadars[] = "six_radars.conf";
const char kOneRadar[] = "one_radar.conf";

}  // namespace

// Two front corner radars in a curve at 10 deg/s with 30% moving points:
// every fused estimate and every radar's own estimate within tolerance of the
// truth; labelled clouds with stationary and moving points; diagnostics OK.
TEST(EgoMotionNode, TwoRadarsInACurveFollowTheTruth)
{
  // Simulator arguments: a curve at 10 deg/s with 30% of points on moving objects.
  const std::vector<std::string> drive{"--drive", "curve", "--yaw-rate", "10", "--moving", "0.3"};
  const int frames = 80;
  // A 0.05 s fusion window; the run waits until radar 2 has published at least 70 estimates.
  const Collected c = runDrive(kSixRadars, {{"1", drive}, {"2", drive}}, frames, {{"time_window", 0.05}},
                               [&](const Collected& c) { return c.radar.count("2") && c.radar.at("2").size() >= 70; });

  // Two radars whose frames fall in one window fuse into a single estimate, so the bound is only
  // half the frame count.
  ASSERT_GE(c.vehicle.size(), static_cast<std::size_t>(frames / 2)) << c.nodeOutput;
  // 10 deg/s is about 0.1745 rad/s.
  const double yawRate = 10.0 / kRadToDeg;
  for (const auto& m : c.vehicle)
  {
    EXPECT_EQ(m.header.frame_id, "car");
    EXPECT_NEAR(m.twist.twist.linear.x, 8.0, 0.2);
    EXPECT_NEAR(m.twist.twist.linear.y, 0.0, 0.2);
    EXPECT_NEAR(m.twist.twist.angular.z * kRadToDeg, 10.0, 1.5);
  }
  // Radar 1 at (3.6, 0.8) and radar 2 at (3.6, -0.8) move with the turn.
  const std::map<std::string, std::pair<double, double>> radarVelocity{
      {"1", {8.0 - yawRate * 0.8, yawRate * 3.6}}, {"2", {8.0 + yawRate * 0.8, yawRate * 3.6}}};
  // For radar 1 at (3.6, 0.8): (8 - 0.1745·0.8, 0.1745·3.6), which is about (7.86, 0.63).
  for (const auto& rv : radarVelocity)
  {
    ASSERT_TRUE(c.radar.count(rv.first)) << rv.first;
    // 90% of frames, which is 72 of 80.
    EXPECT_GE(c.radar.at(rv.first).size(), static_cast<std::size_t>(frames * 9 / 10)) << rv.first;
    for (const auto& m : c.radar.at(rv.first))
    {
      EXPECT_NEAR(m.twist.twist.linear.x, rv.second.first, 0.15) << rv.first;
      EXPECT_NEAR(m.twist.twist.linear.y, rv.second.second, 0.15) << rv.first;
    }
    ASSERT_EQ(c.truth.at(rv.first).size(), static_cast<std::size_t>(frames));
    EXPECT_NEAR(c.truth.at(rv.first).back().yawRate, yawRate, 1e-6);
  }
  EXPECT_TRUE(c.cloudHasLabel);
  // Radar 1's clouds must contain points with label values 0 and 1.
  EXPECT_GT(c.labelCounts[0].at("1"), 0u);
  EXPECT_GT(c.labelCounts[1].at("1"), 0u);
  // Status names take the form "<node name>: ego motion".
  ASSERT_TRUE(c.diagnostics.count("ego_motion_test: ego motion")) << c.nodeOutput;
  EXPECT_EQ(c.diagnostics.at("ego_motion_test: ego motion").level, diagnostic_msgs::DiagnosticStatus::OK)
      << c.diagnostics.at("ego_motion_test: ego motion").message;
}

// One front radar, stop-and-go: each estimate matches the truth of its
// frame, standing, speeding up and cruising.
TEST(EgoMotionNode, OneRadarStopAndGoFollowsTheTruthFrameByFrame)
{
  const int frames = 200;
  const Collected c =
      runDrive(kOneRadar, {{"1", {"--drive", "stop-and-go", "--moving", "0.2"}}}, frames, {},
               [&](const Collected& c) { return c.vehicle.size() >= static_cast<std::size_t>(frames * 9 / 10); });
  ASSERT_GE(c.vehicle.size(), static_cast<std::size_t>(frames * 9 / 10)) << c.nodeOutput;
  std::size_t standing = 0, moving = 0;
  for (const auto& m : c.vehicle)
  {
    // Each estimate is paired with the truth of its own frame through the header stamp.
    const radar_sim::TruthEntry* truth = truthAt(c.truth.at("1"), m.header.stamp);
    ASSERT_NE(truth, nullptr) << m.header.stamp;
    EXPECT_NEAR(m.twist.twist.linear.x, truth->speed, 0.2) << "at " << truth->sceneTime << " s";
    EXPECT_NEAR(m.twist.twist.angular.z * kRadToDeg, 0.0, 1.5) << "at " << truth->sceneTime << " s";
    (truth->speed == 0.0 ? standing : moving) += 1;
  }
  // Both the standing phase and the moving phase must be represented.
  EXPECT_GT(standing, 20u);
  EXPECT_GT(moving, 100u);
}

// A radar mounted 2 degrees off its calibration: the node's diagnostics warn,
// with the offset found against the car speed the radar reports.
TEST(EgoMotionNode, MisalignedRadarIsReportedOnDiagnostics)
{
  const std::string name = "ego_motion_test: ego motion radar 1";
  auto warned = [&](const Collected& c) {
    return c.diagnostics.count(name) && c.diagnostics.at(name).level == diagnostic_msgs::DiagnosticStatus::WARN;
  };
  const Collected c =
      runDrive(kOneRadar, {{"1", {"--drive", "straight", "--moving", "0.2", "--yaw-error", "2"}}}, 100, {}, warned);
  ASSERT_TRUE(warned(c)) << c.nodeOutput;
  const diagnostic_msgs::DiagnosticStatus& s = c.diagnostics.at(name);
  EXPECT_NE(s.message.find("mounting yaw off by"), std::string::npos) << s.message;
  std::map<std::string, std::string> values;
  for (const auto& kv : s.values) values[kv.key] = kv.value;
  // With only one radar, the reference can only be the reported car speed.
  EXPECT_EQ(values["yaw reference"], "the reported car speed");
  EXPECT_NEAR(std::stod(values["yaw offset (deg)"]), 2.0, 0.3);
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  // The master is created before ros::init and lives until the tests end.
  radar_test_support::RosMaster master;
  // AnonymousName appends a unique suffix to the node name; NoSigintHandler leaves SIGINT handling
  // to the default.
  ros::init(argc, argv, "test_ego_motion_node", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  // Holding a node handle here keeps the node running across tests when runDrive's own handles go
  // out of scope.
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}
