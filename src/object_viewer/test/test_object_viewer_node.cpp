// The object viewer program against a private master: an OdArray in, the
// five box and marker messages out.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <map>
#include <string>
#include <vector>

#include <jsk_recognition_msgs/BoundingBoxArray.h>
#include <radar_msgs/OdArray.h>
#include <radar_test_support/processes.h>
#include <radar_test_support/topics.h>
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

TEST(ObjectViewerNode, WrongTypedParametersFallBackWithAMessage)
{
  XmlRpc::XmlRpcValue names;
  names[0] = "truck";
  struct Case
  {
    std::string node;
    std::vector<std::string> args;
    std::map<std::string, XmlRpc::XmlRpcValue> params;
    std::vector<std::string> reports;  // in the order the node reads its parameters
  };
  const std::vector<Case> cases{
      {"object_viewer_absent", {}, {}, {}},
      {"object_viewer_text",
       {"_debug_print:=yes", "_od_sw:=2.5"},
       {{"obj_basic_name", names}},
       {"parameter /object_viewer_text/obj_basic_name is not text; using \"car\"",
        "parameter /object_viewer_text/debug_print is not an integer; using 0",
        "parameter /object_viewer_text/od_sw is not text; using \"new\""}},
      {"object_viewer_real",
       {"_debug_print:=2.5"},
       {},
       {"parameter /object_viewer_real/debug_print is not an integer; using 0"}},
  };

  for (const Case& c : cases)
  {
    for (const auto& p : c.params) ros::param::set("/" + c.node + "/" + p.first, p.second);
    std::vector<std::string> args{"__name:=" + c.node};
    args.insert(args.end(), c.args.begin(), c.args.end());
    radar_test_support::ChildProcess node(OBJECT_VIEWER_PROGRAM, args);
    ASSERT_TRUE(node.waitForOutput("RD_1 object viewer: showing new objects from /Radar_od_1 in frame map\n", 60))
        << node.output();
    const std::string output = node.output();
    EXPECT_EQ(c.reports, radar_test_support::parameterReports(output)) << output;

    // Still serving with the fallbacks: objects in, boxes out.
    ros::NodeHandle nh;
    int boxes = 0;
    ros::Subscriber sub = nh.subscribe<jsk_recognition_msgs::BoundingBoxArray>(
        "Dynamic_Track_Radar_1", 10, [&](const jsk_recognition_msgs::BoundingBoxArrayConstPtr&) { ++boxes; });
    ros::Publisher pub = nh.advertise<radar_msgs::OdArray>("Radar_od_1", 10);
    EXPECT_TRUE(radar_test_support::publishUntil(pub, radar_msgs::OdArray(), [&] { return boxes > 0; }, 60)) << output;
    EXPECT_EQ(0, node.stop()) << output;
  }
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
