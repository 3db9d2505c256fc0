// The status overlay program against a private master: statistics in, the
// overlay text out.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fstream>

#include <jsk_rviz_plugins/OverlayText.h>
#include <visualization_msgs/Marker.h>
#include <radar_msgs/RdInfo.h>
#include <radar_test_support/processes.h>
#include <radar_test_support/topics.h>

using radar_test_support::waitUntil;

// The node runs as a child process with radar number 4, so its statistics come in on radar_info_4
// and its overlay goes out on status_overlay_4.
TEST(StatusOverlayNode, StatisticsToOverlayText)
{
  // _radar_num:=4 arrives as an integer.
  radar_test_support::ChildProcess node(STATUS_OVERLAY_PROGRAM, {"__name:=status_overlay_under_test", "_radar_num:=4"});

  ros::NodeHandle nh;
  std::vector<jsk_rviz_plugins::OverlayText> got;
  ros::Subscriber sub = nh.subscribe<jsk_rviz_plugins::OverlayText>(
      "status_overlay_4", 10, [&](const jsk_rviz_plugins::OverlayTextConstPtr& m) { got.push_back(*m); });
  ros::Publisher pub = nh.advertise<radar_msgs::RdInfo>("radar_info_4", 10);
  // This waits until the connection is up in both directions, spinning callbacks while it waits.
  // Without it the first publish could go out before the node subscribes, and that message would
  // be lost. On failure the node's output is printed.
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
  // Both statistics messages must each yield one overlay message. The second one carries
  // timeSyncStatus 7 and a new frame id, yet its text must equal the first.
  ASSERT_TRUE(waitUntil([&] { return got.size() == 2; }, 60, [] { ros::spinOnce(); })) << node.output();

  // A find result of 0 means the text starts with this prefix. The protocol fields are left at
  // zero, which gives "V0.0".
  EXPECT_EQ(0u, got[0].text.find("RD_4\nUDP Protocol : V0.0\nFrame id:\t1001\n")) << got[0].text;
  EXPECT_NE(std::string::npos, got[0].text.find("car gear state:\tReverse\n"));
  // Only the blue channel is checked here; the full cyan colour is checked in the StatusText
  // tests.
  EXPECT_FLOAT_EQ(1.0f, got[0].fg_color.b);
  EXPECT_EQ(got[0].text, got[1].text);
  node.stop();
}

// The same text as a marker for plain RViz, beside the radar its calibration
// file places; red with a first line saying so once the statistics stop.
TEST(StatusOverlayNode, StatisticsToATextMarkerBesideTheRadar)
{
  const std::string dir = radar_test_support::makeTempDir("status_marker");
  // The calibration file has one line for Radar4D_3 with six comma-separated values. The marker
  // position asserted below comes from this line.
  std::ofstream(dir + "/radars.conf") << "Radar4D_3=-1.0,0,0.6,180,0,0\n";
  radar_test_support::ChildProcess node(STATUS_OVERLAY_PROGRAM, {"__name:=status_overlay_marker", "_radar_num:=3",
                                                                 "_calib_file_path:=" + dir + "/radars.conf"});
  ros::NodeHandle nh;
  std::vector<jsk_rviz_plugins::OverlayText> overlays;
  std::vector<visualization_msgs::Marker> markers;
  ros::Subscriber overlaySub = nh.subscribe<jsk_rviz_plugins::OverlayText>(
      "status_overlay_3", 10, [&](const jsk_rviz_plugins::OverlayTextConstPtr& m) { overlays.push_back(*m); });
  ros::Subscriber markerSub = nh.subscribe<visualization_msgs::Marker>(
      "status_marker_3", 10, [&](const visualization_msgs::MarkerConstPtr& m) { markers.push_back(*m); });
  ros::Publisher pub = nh.advertise<radar_msgs::RdInfo>("radar_info_3", 10);
  radar_msgs::RdInfo m;
  m.header.frame_id = "RD_3";
  m.frameID = 77;
  // publishUntil keeps republishing until both an overlay and a marker have arrived, so no
  // separate wait for connections is needed.
  ASSERT_TRUE(radar_test_support::publishUntil(pub, m, [&] { return !overlays.empty() && !markers.empty(); }, 60))
      << node.output();
  // The startup log line must name the marker topic, the "car" frame and the start of the
  // position.
  EXPECT_NE(node.output().find("RD_3 status marker: /status_marker_3 in frame car at (-15, "), std::string::npos)
      << node.output();

  const visualization_msgs::Marker fresh = markers.front();
  EXPECT_EQ(fresh.type, visualization_msgs::Marker::TEXT_VIEW_FACING);
  EXPECT_EQ(fresh.header.frame_id, "car");
  std::string overlayText = overlays.front().text;
  // The marker text must equal the overlay text once every tab is turned into a blank.
  for (char& c : overlayText)
    if (c == '\t') c = ' ';
  EXPECT_EQ(fresh.text, overlayText) << "the overlay's text, tabs as blanks";
  EXPECT_EQ(0u, fresh.text.find("RD_3\nUDP Protocol : V0.0\nFrame id: 77\n")) << fresh.text;
  EXPECT_NEAR(fresh.pose.position.x, -15.0, 1e-4);
  EXPECT_NEAR(fresh.pose.position.y, 0.0, 1e-4);
  EXPECT_NEAR(fresh.pose.position.z, 9.6, 1e-4);
  // For a TEXT_VIEW_FACING marker, scale.z is the text height. Here it is checked against 0.6.
  EXPECT_DOUBLE_EQ(fresh.scale.z, 0.6);
  // Green while statistics are fresh; the stale case below turns red.
  EXPECT_FLOAT_EQ(fresh.color.g, 1.0f);

  // No more statistics are published, so the node should at some point send a marker whose text
  // starts with "no statistics for ". This predicate looks only at the newest marker.
  const auto stale = [&] { return !markers.empty() && markers.back().text.find("no statistics for ") == 0; };
  ASSERT_TRUE(waitUntil(stale, 60, [] { ros::spinOnce(); })) << node.output();
  EXPECT_FLOAT_EQ(markers.back().color.r, 1.0f);
  // The stale marker still contains the last text received, frame id 77.
  EXPECT_NE(markers.back().text.find("Frame id: 77\n"), std::string::npos) << markers.back().text;
  EXPECT_EQ(0, node.stop());
  // Removes the temporary calibration directory; system returns 0 when rm succeeds.
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

TEST(StatusOverlayNode, WrongTypedRadarNumberFallsBackWithAMessage)
{
  struct Case
  {
    std::string node;
    std::vector<std::string> args;
    // Only the wrongly typed parameter produces a report. With no argument the node is silent and
    // uses its default.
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
    // In both cases the radar number must fall back to 1. This is shown by the startup line naming
    // the topics that end in _1.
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
    // A default-constructed RdInfo has timeSyncStatus 0, which is enough to get overlay text out.
    EXPECT_TRUE(radar_test_support::publishUntil(pub, radar_msgs::RdInfo(), [&] { return texts > 0; }, 60)) << output;
    EXPECT_EQ(0, node.stop()) << output;
  }
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  // The private master is created before ros::init so that both this process and the child connect
  // to it. It is destroyed only after ros::shutdown at the end of main.
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_status_overlay_node",
            ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  return result;
}
