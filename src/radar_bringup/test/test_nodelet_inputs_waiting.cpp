// Viewer nodelets loaded into a manager while their input is already waiting:
// a latched message of the same process reaches the new subscriber at once,
// and a worker thread runs its callback while the nodelet is still being set
// up on the loading thread. Every nodelet must be ready for that callback
// before it subscribes (a publisher not yet advertised aborts the manager).
#include <gtest/gtest.h>
#include <nodelet/loader.h>
#include <radar_common/radar_topics.h>
#include <radar_msgs/OccupiedGrid.h>
#include <radar_msgs/OdArray.h>
#include <radar_msgs/RadarTarget.h>
#include <radar_msgs/RdInfo.h>
#include <radar_msgs/TrackingObj.h>
#include <radar_test_support/processes.h>
#include <ros/ros.h>
#include <topic_tools/shape_shifter.h>

#include <atomic>
#include <string>
#include <vector>

namespace
{

const std::string kRadar = "3";
const int kRounds = 10;

struct Case
{
  std::string type;
  std::string name;
  std::vector<std::pair<std::string, std::string>> params;
  std::string output;  // a topic its first callback publishes on
};

TEST(NodeletInputsWaiting, EveryViewerTakesTheWaitingMessage)
{
  ros::NodeHandle nh;
  const bool latch = true;
  std::vector<ros::Publisher> inputs{
      nh.advertise<radar_msgs::RadarTarget>(radar_common::pointsTopic(kRadar), 1, latch),
      nh.advertise<radar_msgs::OdArray>(radar_common::objectsTopic(kRadar), 1, latch),
      nh.advertise<radar_msgs::TrackingObj>(radar_common::trackTopic(kRadar), 1, latch),
      nh.advertise<radar_msgs::OccupiedGrid>(radar_common::gridTopic(kRadar), 1, latch),
      nh.advertise<radar_msgs::RdInfo>(radar_common::radarInfoTopic(kRadar), 1, latch)};
  radar_msgs::RadarTarget points;
  points.header.frame_id = "RD_" + kRadar;
  inputs[0].publish(points);
  inputs[1].publish(radar_msgs::OdArray());
  inputs[2].publish(radar_msgs::TrackingObj());
  inputs[3].publish(radar_msgs::OccupiedGrid());
  inputs[4].publish(radar_msgs::RdInfo());

  const std::vector<Case> cases{
      {"point_viewer/PointViewerNodelet", "waiting_points", {}, radar_common::targetCloudTopic(kRadar)},
      {"object_viewer/ObjectViewerNodelet", "waiting_objects", {{"od_sw", "new"}}, "Static_Track_Radar_" + kRadar},
      {"object_viewer/ObjectViewerNodelet", "waiting_tracks", {{"od_sw", "old"}}, "Static_Track_Radar_" + kRadar},
      {"grid_viewer/GridViewerNodelet", "waiting_grid", {}, "Grid_viewer_" + kRadar},
      {"status_overlay/StatusOverlayNodelet", "waiting_status", {}, "status_overlay_" + kRadar},
  };

  nodelet::Loader loader(false);
  for (const Case& c : cases)
  {
    ros::param::set("/" + c.name + "/radar_num", kRadar);
    for (const auto& p : c.params) ros::param::set("/" + c.name + "/" + p.first, p.second);
    std::atomic<int> published{0};
    ros::Subscriber out = nh.subscribe<topic_tools::ShapeShifter>(
        c.output, 10, [&](const topic_tools::ShapeShifter::ConstPtr&) { ++published; });
    for (int round = 0; round < kRounds; ++round)
    {
      const int before = published;
      ASSERT_TRUE(loader.load("/" + c.name, c.type, {}, {})) << c.type;
      EXPECT_TRUE(radar_test_support::waitUntil([&] { return published > before; }, 30.0))
          << c.type << ", round " << round << ": nothing on " << c.output;
      ASSERT_TRUE(loader.unload("/" + c.name)) << c.type;
    }
  }
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_nodelet_inputs_waiting",
            ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  ros::AsyncSpinner spinner(1);
  spinner.start();
  const int result = RUN_ALL_TESTS();
  spinner.stop();
  ros::shutdown();
  return result;
}
