// The status overlay program against a private master: statistics in, the
// overlay text out.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <string>
#include <vector>

#include <jsk_rviz_plugins/OverlayText.h>
#include <radar_msgs/RdInfo.h>
#include <radar_test_support/processes.h>
#include <radar_test_support/topics.h>

using radar_test_support::waitUntil;

TEST(StatusOverlayNode, StatisticsToOverlayText)
{
  // _radar_num:=4 arrives as an integer.
  radar_test_support::ChildProcess node(STATUS_OVERLAY_PROGRAM, {"__name:=status_overlay_under_test", "_radar_num:=4"});

  ros::NodeHandle nh;
  std::vector<jsk_rviz_plugins::OverlayText> got;
  ros::Subscriber sub = nh.subscribe<jsk_rviz_plugins::OverlayText>(
      "status_overlay_4", 10, [&](const jsk_rviz_plugins::OverlayTextConstPtr& m) { got.push_back(*m); });
  ros::Publisher pub = nh.advertise<radar_msgs::RdInfo>("radar_info_4", 10);
  ASSERT_TRUE(waitUntil([&] { return pub.getNumSubscribers() > 0 && sub.getNumPublishers() > 0; }, 60,
                        [] { ros::spinOnce(); }))
      << node.output();

  radar_msgs::RdInfo m;
  m.header.frame_id = "RD_4";
  m.frameID = 1001;
  m.gearState = 2;
  pub.publish(m);
  m.timeSyncStatus = 7;  // keeps the text of the first message
  m.frameID = 1002;
  pub.publish(m);
  ASSERT_TRUE(waitUntil([&] { return got.size() == 2; }, 60, [] { ros::spinOnce(); })) << node.output();

  EXPECT_EQ(0u, got[0].text.find("RD_4\nUDP Protocol : V0.0\nFrame id:\t1001\n")) << got[0].text;
  EXPECT_NE(std::string::npos, got[0].text.find("car gear state:\tReverse\n"));
  EXPECT_FLOAT_EQ(1.0f, got[0].fg_color.b);
  EXPECT_EQ(got[0].text, got[1].text);
  node.stop();
}

TEST(StatusOverlayNode, WrongTypedRadarNumberFallsBackWithAMessage)
{
  struct Case
  {
    std::string node;
    std::vector<std::string> args;
    std::vector<std::string> reports;  // in the order the node reads its parameters
  };
  const std::vector<Case> cases{
      {"status_overlay_absent", {}, {}},
      {"status_overlay_real",
       {"_radar_num:=2.5"},
       {"parameter /status_overlay_real/radar_num is not text; using \"1\""}},
  };

  for (const Case& c : cases)
  {
    std::vector<std::string> args{"__name:=" + c.node};
    args.insert(args.end(), c.args.begin(), c.args.end());
    radar_test_support::ChildProcess node(STATUS_OVERLAY_PROGRAM, args);
    ASSERT_TRUE(node.waitForOutput("RD_1 status overlay: statistics from /radar_info_1 on /status_overlay_1\n", 60))
        << node.output();
    const std::string output = node.output();
    EXPECT_EQ(c.reports, radar_test_support::parameterReports(output)) << output;

    // Still serving: statistics in, overlay text out.
    ros::NodeHandle nh;
    int texts = 0;
    ros::Subscriber sub = nh.subscribe<jsk_rviz_plugins::OverlayText>(
        "status_overlay_1", 10, [&](const jsk_rviz_plugins::OverlayTextConstPtr&) { ++texts; });
    ros::Publisher pub = nh.advertise<radar_msgs::RdInfo>("radar_info_1", 10);
    EXPECT_TRUE(radar_test_support::publishUntil(pub, radar_msgs::RdInfo(), [&] { return texts > 0; }, 60)) << output;
    EXPECT_EQ(0, node.stop()) << output;
  }
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_status_overlay_node",
            ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  return result;
}
