// The object viewer program against a private master: an OdArray in, the
// five box and marker messages out.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <string>

#include <jsk_recognition_msgs/BoundingBoxArray.h>
#include <radar_msgs/OdArray.h>
#include <radar_test_support/processes.h>
#include <visualization_msgs/MarkerArray.h>

using radar_test_support::waitUntil;

TEST(ObjectViewerNode, OdArrayToBoxesAndLabels)
{
  // _radar_num:=2 arrives as an integer.
  radar_test_support::ChildProcess node(OBJECT_VIEWER_PROGRAM, {"__name:=object_viewer_under_test", "_radar_num:=2"});

  ros::NodeHandle nh;
  jsk_recognition_msgs::BoundingBoxArray staticBoxes, dynamicBoxes;
  visualization_msgs::MarkerArray dynamicInfo, staticInfo, signboard;
  int received = 0;
  auto keep = [&received](auto& store) {
    return [&received, &store](const auto& m) {
      store = *m;
      ++received;
    };
  };
  std::vector<ros::Subscriber> subs = {
      nh.subscribe<jsk_recognition_msgs::BoundingBoxArray>("Static_Track_Radar_2", 10, keep(staticBoxes)),
      nh.subscribe<jsk_recognition_msgs::BoundingBoxArray>("Dynamic_Track_Radar_2", 10, keep(dynamicBoxes)),
      nh.subscribe<visualization_msgs::MarkerArray>("Dynamic_od_info_2", 10, keep(dynamicInfo)),
      nh.subscribe<visualization_msgs::MarkerArray>("Static_od_info_2", 10, keep(staticInfo)),
      nh.subscribe<visualization_msgs::MarkerArray>("Signboard_2", 10, keep(signboard)),
  };
  ros::Publisher pub = nh.advertise<radar_msgs::OdArray>("Radar_od_2", 10);
  ASSERT_TRUE(waitUntil(
      [&] {
        bool linked = pub.getNumSubscribers() > 0;
        for (const ros::Subscriber& s : subs) linked = linked && s.getNumPublishers() > 0;
        return linked;
      },
      60, [] { ros::spinOnce(); }))
      << node.output();

  radar_msgs::OdArray m;
  m.objNum = 1;
  m.odArray.resize(1);
  m.odArray[0].object_ID = 17;
  m.odArray[0].motion_state = 1;
  m.odArray[0].pose.position.x = 10;
  m.odArray[0].pose.position.y = 2;
  m.odArray[0].velocity.linear.x = 3;
  m.odArray[0].velocity.linear.y = 4;
  pub.publish(m);
  ASSERT_TRUE(waitUntil([&] { return received == 5; }, 60, [] { ros::spinOnce(); })) << node.output();

  EXPECT_EQ("map", dynamicBoxes.header.frame_id);
  ASSERT_EQ(1u, dynamicBoxes.boxes.size());
  EXPECT_EQ(17u, dynamicBoxes.boxes[0].label);
  EXPECT_TRUE(staticBoxes.boxes.empty());
  ASSERT_EQ(1u, dynamicInfo.markers.size());
  EXPECT_EQ("17\n10m 2m 0m\n5m/s", dynamicInfo.markers[0].text);
  EXPECT_TRUE(staticInfo.markers.empty());
  EXPECT_TRUE(signboard.markers.empty());

  // No objects: still five messages, all empty.
  m.objNum = 0;
  m.odArray.clear();
  pub.publish(m);
  ASSERT_TRUE(waitUntil([&] { return received == 10; }, 60, [] { ros::spinOnce(); })) << node.output();
  EXPECT_TRUE(dynamicBoxes.boxes.empty());
  EXPECT_EQ("map", dynamicBoxes.header.frame_id);
  EXPECT_TRUE(dynamicInfo.markers.empty());
  node.stop();
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_object_viewer_node",
            ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  return result;
}
