// Two radars' drivers and the ego-motion estimator as nodelets in one
// manager against the same programs run on their own, fed by the same
// capture files: the same per-radar estimates and labelled clouds, field by
// field, and each radar's own.
#include <gtest/gtest.h>

#include <geometry_msgs/TwistWithCovarianceStamped.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <xmlrpcpp/XmlRpcValue.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <radar_test_support/bringup_config.h>
#include <radar_test_support/nodelet_runs.h>
#include <radar_test_support/processes.h>

using namespace nodelet_runs;
using radar_test_support::ChildProcess;
using radar_test_support::waitUntil;

namespace
{
// Frames in each capture file; the second wait needs at least this many labelled clouds on each of
// the four labelled topics.
const int kFrames = 12;

// Whether the master lists `node` among the subscribers of `topic`.
bool subscribes(const std::string& node, const std::string& topic)
{
  // The master's getSystemState payload lists publishers, subscribers and services; index 1 is a
  // list of pairs, each a topic name and the names of the nodes subscribed to it.
  XmlRpc::XmlRpcValue request, response, payload;
  request[0] = ros::this_node::getName();
  // A failed master call answers false, so the polling wait below simply tries again.
  if (!ros::master::execute("getSystemState", request, response, payload, false)) return false;
  XmlRpc::XmlRpcValue& subscribers = payload[1];
  for (int i = 0; i < subscribers.size(); ++i)
  {
    if (static_cast<std::string>(subscribers[i][0]) != topic) continue;
    for (int j = 0; j < subscribers[i][1].size(); ++j)
      if (static_cast<std::string>(subscribers[i][1][j]) == node) return true;
  }
  return false;
}
}  // namespace

TEST(EgoMotionNodelet, TwoRadarsInOneManagerEstimateWhatTheProgramEstimates)
{
  const std::string dir = radar_test_support::makeTempDir("ego_motion_nodelet");
  const std::vector<std::string> radars{"1", "2"};
  // A fatal failure inside the helper only ends the helper, so the test checks for it here and
  // stops.
  makeCaptures(dir, radars, kFrames);
  if (HasFatalFailure()) return;

  ros::NodeHandle nh;
  // solo/ the programs, shared/ the nodelets.
  std::map<std::string, std::unique_ptr<Collected<geometry_msgs::TwistWithCovarianceStamped>>> twists;
  std::map<std::string, std::unique_ptr<Collected<sensor_msgs::PointCloud2>>> labelled;
  // Each literal becomes a std::string so that ns + n concatenates; the map keys are "solo1",
  // "solo2", "shared1" and "shared2".
  for (const std::string ns : {"solo", "shared"})
    for (const std::string& n : radars)
    {
      // The collectors exist before any estimator or driver starts, so once linked they see every
      // message.
      twists[ns + n].reset(
          new Collected<geometry_msgs::TwistWithCovarianceStamped>(nh, "/" + ns + "/ego_motion_" + n));
      labelled[ns + n].reset(
          new Collected<sensor_msgs::PointCloud2>(nh, "/" + ns + "/Target_Radar_" + n + "_labelled"));
    }

  for (const std::string ns : {"/solo", "/shared"})
  {
    // Both estimators get the same radar list and calibration under their own namespace, set
    // before either process is started.
    ros::param::set(ns + "/radar_ego_motion/radar_nums", radars);
    ros::param::set(ns + "/radar_ego_motion/calib_file_path", radar_test_support::bringupConfig("six_radars.conf"));
  }
  // The manager and the estimator nodelet share the "shared" namespace; the load process names the
  // nodelet radar_ego_motion inside radar_manager.
  ChildProcess manager(kNodelet, {"manager", "__name:=radar_manager", "__ns:=shared"});
  ChildProcess solo(EGO_MOTION_PROGRAM, {"__name:=radar_ego_motion", "__ns:=solo"});
  ChildProcess load(kNodelet, {"load", "radar_ego_motion/EgoMotionNodelet", "radar_manager",
                               "__name:=radar_ego_motion", "__ns:=shared"});
  // Both estimators listen to every radar, and their outputs reach this test,
  // before the drivers replay.
  ASSERT_TRUE(waitUntil(
      [&] {
        // A nodelet subscribes through its manager's node, so the shared estimator is found as
        // /shared/radar_manager, while the program subscribes as itself.
        for (const std::string& n : radars)
          if (!subscribes("/solo/radar_ego_motion", "/solo/process_status_" + n) ||
              !subscribes("/shared/radar_manager", "/shared/process_status_" + n))
            return false;
        for (const auto& c : twists)
          if (!c.second->linked()) return false;
        for (const auto& c : labelled)
          if (!c.second->linked()) return false;
        return true;
      },
      60, [] { ros::spinOnce(); }))
      << solo.output() << manager.output();

  // Drivers start only after both estimators are subscribed, so neither estimator misses the first
  // frames.
  std::vector<std::unique_ptr<ChildProcess>> drivers;
  for (const std::string& n : radars)
  {
    const std::string capture = dir + "/radar" + n + ".pcap";
    // Both drivers of radar n get the same parameters and capture, so the only difference left is
    // program against nodelet.
    setDriverParameters("/solo/radar_driver_" + n, n, capture);
    setDriverParameters("/shared/radar_driver_" + n, n, capture);
    drivers.emplace_back(new ChildProcess(DRIVER_PROGRAM, {"__name:=radar_driver_" + n, "__ns:=solo"}));
    drivers.emplace_back(new ChildProcess(kNodelet, {"load", "radar_driver/DriverNodelet", "radar_manager",
                                                     "__name:=radar_driver_" + n, "__ns:=shared"}));
  }

  // One labelled cloud per frame; an estimate for the frames that give one.
  EXPECT_TRUE(waitUntil(
      [&] {
        for (const auto& c : labelled)
          if (c.second->size() < kFrames) return false;
        // A frame may give no estimate, but solo must give at least one and exactly as many as
        // shared.
        for (const std::string& n : radars)
          if (twists["solo" + n]->size() == 0 || twists["solo" + n]->size() != twists["shared" + n]->size())
            return false;
        return true;
      },
      120, [] { ros::spinOnce(); }))
      << solo.output() << manager.output();

  for (const std::string& n : radars)
  {
    expectSame(twists["solo" + n]->all(), twists["shared" + n]->all(), "estimate of radar " + n);
    expectSame(labelled["solo" + n]->all(), labelled["shared" + n]->all(), "labelled cloud of radar " + n);
  }
  // No cross-talk: the radars' frames, and so their estimates, differ.
  const auto one = twists["shared1"]->all(), two = twists["shared2"]->all();
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(two.empty());
  // Equal first estimates from the two radars would mean one radar's frames reached the other's
  // estimator.
  EXPECT_FALSE(one.begin()->second.twist == two.begin()->second.twist);

  // Drivers and the load process stop first; then the solo program and the manager must each exit
  // with status zero.
  for (auto& d : drivers) d->stop();
  load.stop();
  EXPECT_EQ(0, solo.stop()) << solo.output();
  EXPECT_EQ(0, manager.stop()) << manager.output();
  // The manager's output must not report any nodelet it could not load.
  EXPECT_EQ(std::string::npos, manager.output().find("Failed to load nodelet")) << manager.output();
  // std::system returns zero only when the removal command succeeded.
  EXPECT_EQ(0, std::system(("rm -rf " + dir).c_str()));
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  // The master is created before ros::init, so this node has a master to register with, and it
  // lives until main returns.
  radar_test_support::RosMaster master;
  // AnonymousName gives the test node a unique name; NoSigintHandler leaves SIGINT to its default
  // handling.
  ros::init(argc, argv, "test_ego_motion_nodelet",
            ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  // Holding a NodeHandle for the whole run keeps the node started across all tests.
  ros::NodeHandle nh;
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  return result;
}
