// The grid viewer program against a private master: a grid in, a cloud out.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <string>

#include <radar_msgs/OccupiedGrid.h>
#include <radar_test_support/processes.h>
#include <sensor_msgs/PointCloud2.h>

using radar_test_support::waitUntil;

TEST(GridViewerNode, GridToCloud)
{
  // _radar_num:=2 arrives as an integer.
  radar_test_support::ChildProcess node(GRID_VIEWER_PROGRAM, {"__name:=grid_viewer_under_test", "_radar_num:=2"});

  ros::NodeHandle nh;
  sensor_msgs::PointCloud2 cloud;
  int received = 0;
  ros::Subscriber sub = nh.subscribe<sensor_msgs::PointCloud2>(
      "Grid_viewer_2", 10, [&](const sensor_msgs::PointCloud2ConstPtr& m) {
        cloud = *m;
        ++received;
      });
  ros::Publisher pub = nh.advertise<radar_msgs::OccupiedGrid>("occupiedGrid_2", 10);
  ASSERT_TRUE(waitUntil([&] { return pub.getNumSubscribers() > 0 && sub.getNumPublishers() > 0; }, 60,
                        [] { ros::spinOnce(); }))
      << node.output();

  radar_msgs::OccupiedGrid g;
  g.occupiedNum = 2;
  g.grid_x = {1, 3};
  g.grid_y = {2, 4};
  pub.publish(g);
  ASSERT_TRUE(waitUntil([&] { return received == 1; }, 60, [] { ros::spinOnce(); })) << node.output();
  EXPECT_EQ("car", cloud.header.frame_id);
  EXPECT_EQ(2u, cloud.width);
  EXPECT_EQ(64u, cloud.data.size());
  node.stop();
}

TEST(GridViewerNode, RadarNumberThatCannotNameATopicStopsWithAMessage)
{
  ros::param::set("/grid_viewer_bad_number/radar_num", std::string("front-left"));
  radar_test_support::ChildProcess node(GRID_VIEWER_PROGRAM, {"__name:=grid_viewer_bad_number"});
  EXPECT_EQ(1, node.waitExit(60)) << node.output();
  EXPECT_NE(std::string::npos, node.output().find("radar_num \"front-left\" cannot be part of a topic name"))
      << node.output();
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_grid_viewer_node",
            ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  return result;
}
