// The grid viewer program against a private master: a grid in, a cloud out.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <map>
#include <string>
#include <vector>

#include <radar_msgs/OccupiedGrid.h>
#include <radar_test_support/processes.h>
#include <radar_test_support/topics.h>
#include <sensor_msgs/PointCloud2.h>

using radar_test_support::waitUntil;

// Starts the viewer as a child process for radar 2 and checks that one grid in gives one cloud out
// on Grid_viewer_2.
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
  // Waits up to 60 s for the node's subscriber and publisher to match ours, spinning so our
  // subscriber's connection is handled; on failure the node's output is printed.
  ASSERT_TRUE(waitUntil([&] { return pub.getNumSubscribers() > 0 && sub.getNumPublishers() > 0; }, 60,
                        [] { ros::spinOnce(); }))
      << node.output();

  radar_msgs::OccupiedGrid g;
  g.occupiedNum = 2;
  g.grid_x = {1, 3};
  g.grid_y = {2, 4};
  // Two cells in, so the cloud should hold 2 points of 32 bytes, 64 bytes in all, in the default
  // frame car.
  pub.publish(g);
  ASSERT_TRUE(waitUntil([&] { return received == 1; }, 60, [] { ros::spinOnce(); })) << node.output();
  EXPECT_EQ("car", cloud.header.frame_id);
  EXPECT_EQ(2u, cloud.width);
  EXPECT_EQ(64u, cloud.data.size());
  node.stop();
}

TEST(GridViewerNode, RadarNumberThatCannotNameATopicStopsWithAMessage)
{
  // Set on the master before launch, so the node reads it as its private radar_num.
  ros::param::set("/grid_viewer_bad_number/radar_num", std::string("front-left"));
  radar_test_support::ChildProcess node(GRID_VIEWER_PROGRAM, {"__name:=grid_viewer_bad_number"});
  // The standalone node ends with exit code 1 when its radar number cannot form a topic.
  EXPECT_EQ(1, node.waitExit(60)) << node.output();
  EXPECT_NE(std::string::npos, node.output().find("radar_num \"front-left\" cannot be part of a topic name"))
      << node.output();
}

TEST(GridViewerNode, WrongTypedParametersFallBackWithAMessage)
{
  // A list value, so that occupied_grid_name gets a value that is not text.
  XmlRpc::XmlRpcValue frames;
  frames[0] = "base_link";
  struct Case
  {
    std::string node;
    std::vector<std::string> args;
    std::map<std::string, XmlRpc::XmlRpcValue> params;
    std::vector<std::string> reports;  // in the order the node reads its parameters
  };
  // The first case sets nothing and expects no reports. The second gives each parameter the wrong
  // type, and each one falls back to its default.
  const std::vector<Case> cases{
      {"grid_viewer_absent", {}, {}, {}},
      {"grid_viewer_wrong",
       {"_debug_print:=true", "_radar_num:=2.5"},
       {{"occupied_grid_name", frames}},
       {"parameter /grid_viewer_wrong/radar_num is not text; using \"1\"",
        "parameter /grid_viewer_wrong/occupied_grid_name is not text; using \"car\"",
        "parameter /grid_viewer_wrong/debug_print is not an integer; using 0"}},
  };

  for (const Case& c : cases)
  {
    // Set on the master before the node starts, so that they are there when it reads them.
    for (const auto& p : c.params) ros::param::set("/" + c.node + "/" + p.first, p.second);
    std::vector<std::string> args{"__name:=" + c.node};
    args.insert(args.end(), c.args.begin(), c.args.end());
    radar_test_support::ChildProcess node(GRID_VIEWER_PROGRAM, args);
    // The startup line shows the fallbacks in use: radar 1, topic /occupiedGrid_1, frame car.
    ASSERT_TRUE(node.waitForOutput("RD_1 grid viewer: cells from /occupiedGrid_1 in frame car\n", 60)) << node.output();
    const std::string output = node.output();
    EXPECT_EQ(c.reports, radar_test_support::parameterReports(output)) << output;

    // Still serving with the fallbacks: a grid in, a cloud in frame "car" out.
    ros::NodeHandle nh;
    std::string frame;
    ros::Subscriber sub = nh.subscribe<sensor_msgs::PointCloud2>(
        "Grid_viewer_1", 10, [&](const sensor_msgs::PointCloud2ConstPtr& m) { frame = m->header.frame_id; });
    ros::Publisher pub = nh.advertise<radar_msgs::OccupiedGrid>("occupiedGrid_1", 10);
    // An empty grid is enough, since its cloud still carries the frame name.
    EXPECT_TRUE(radar_test_support::publishUntil(pub, radar_msgs::OccupiedGrid(), [&] { return !frame.empty(); }, 60))
        << output;
    EXPECT_EQ("car", frame);
    // Stopping the node must report exit code 0.
    EXPECT_EQ(0, node.stop()) << output;
  }
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  // Lives for the whole run and is created before ros::init, so this test node and its child
  // processes share it.
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_grid_viewer_node",
            ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  return result;
}
