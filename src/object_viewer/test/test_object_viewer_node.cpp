// The object viewer program against a private master: an OdArray in, the
// five box and marker messages out.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <jsk_recognition_msgs/BoundingBoxArray.h>
#include <radar_msgs/OdArray.h>
#include <radar_msgs/TrackingObj.h>
#include <ros/master.h>
#include <radar_test_support/processes.h>
#include <radar_test_support/topics.h>
#include <visualization_msgs/MarkerArray.h>

using radar_test_support::waitUntil;

// Runs the viewer as a separate process for radar 2, listens on its five outputs and feeds it one
// moving object and then an empty message.
TEST(ObjectViewerNode, OdArrayToBoxesAndLabels)
{
  // _radar_num:=2 arrives as an integer.
  radar_test_support::ChildProcess node(OBJECT_VIEWER_PROGRAM, {"__name:=object_viewer_under_test", "_radar_num:=2"});

  ros::NodeHandle nh;
  jsk_recognition_msgs::BoundingBoxArray staticBoxes, dynamicBoxes;
  visualization_msgs::MarkerArray dynamicInfo, staticInfo, signboard;
  int received = 0;
  // Makes a callback that keeps the latest message in store and counts it, so one input message
  // raises received by five.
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
  // The record-form input topic for radar 2, the one the default "od_sw" of "new" subscribes.
  ros::Publisher pub = nh.advertise<radar_msgs::OdArray>("Radar_od_2", 10);
  // Waits for both directions to be connected, spinning meanwhile, since a message published
  // before that could be lost and the count never reached.
  ASSERT_TRUE(waitUntil(
      [&] {
        bool linked = pub.getNumSubscribers() > 0;
        for (const ros::Subscriber& s : subs) linked = linked && s.getNumPublishers() > 0;
        return linked;
      },
      60, [] { ros::spinOnce(); }))
      << node.output();

  // Object 17, motion state 1, at (10, 2) with velocity (3, 4): one moving box and a label ending
  // "5m/s".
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
  // Exactly one message on each of the five topics.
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
  // An empty message must still produce all five outputs, bringing the count to 10.
  m.odArray.clear();
  pub.publish(m);
  ASSERT_TRUE(waitUntil([&] { return received == 10; }, 60, [] { ros::spinOnce(); })) << node.output();
  EXPECT_TRUE(dynamicBoxes.boxes.empty());
  EXPECT_EQ("map", dynamicBoxes.header.frame_id);
  EXPECT_TRUE(dynamicInfo.markers.empty());
  node.stop();
}

// Parameters of the wrong type: each case starts its own node and expects one report per bad
// parameter, naming its fallback, and the node still serving.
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
  // A list for obj_basic_name, text for debug_print and a real number for od_sw each fall back;
  // the first case sets nothing and expects no report.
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
    // Set on the master under the node's private namespace before the node starts, so it reads
    // them at start-up.
    for (const auto& p : c.params) ros::param::set("/" + c.node + "/" + p.first, p.second);
    std::vector<std::string> args{"__name:=" + c.node};
    args.insert(args.end(), c.args.begin(), c.args.end());
    radar_test_support::ChildProcess node(OBJECT_VIEWER_PROGRAM, args);
    // The start-up line shows the fallbacks took effect: radar 1, "new" objects from /Radar_od_1,
    // frame map.
    ASSERT_TRUE(node.waitForOutput("RD_1 object viewer: showing new objects from /Radar_od_1 in frame map\n", 60))
        << node.output();
    const std::string output = node.output();
    // The reports come in the order the constructor reads obj_basic_name, debug_print and od_sw.
    EXPECT_EQ(c.reports, radar_test_support::parameterReports(output)) << output;

    // Still serving with the fallbacks: objects in, boxes out.
    ros::NodeHandle nh;
    int boxes = 0;
    ros::Subscriber sub = nh.subscribe<jsk_recognition_msgs::BoundingBoxArray>(
        "Dynamic_Track_Radar_1", 10, [&](const jsk_recognition_msgs::BoundingBoxArrayConstPtr&) { ++boxes; });
    ros::Publisher pub = nh.advertise<radar_msgs::OdArray>("Radar_od_1", 10);
    // Publishes an empty OdArray until a box array comes back, since even an empty input gives
    // one.
    EXPECT_TRUE(radar_test_support::publishUntil(pub, radar_msgs::OdArray(), [&] { return boxes > 0; }, 60)) << output;
    // Stopping must give exit status 0.
    EXPECT_EQ(0, node.stop()) << output;
  }
}

// Both object forms: the boxes again as CUBE markers on Box_markers_N, one
// for every box of the two arrays, equal in frame, stamp, pose and size;
// "box_markers" 0 leaves the topic out.
TEST(ObjectViewerNode, BoxMarkersBesideTheBoxArraysOfBothForms)
{
  struct Case
  {
    std::string radar, form;
  };
  // Radar 6 uses the column form on Radar_track_6 and radar 7 the record form on Radar_od_7.
  for (const Case& c : {Case{"6", "old"}, Case{"7", "new"}})
  {
    radar_test_support::ChildProcess node(OBJECT_VIEWER_PROGRAM,
                                          {"__name:=object_viewer_boxes_" + c.radar, "_radar_num:=" + c.radar,
                                           "_od_sw:=" + c.form});
    ros::NodeHandle nh;
    jsk_recognition_msgs::BoundingBoxArray staticBoxes, dynamicBoxes;
    visualization_msgs::MarkerArray markers;
    int received = 0;
    auto keep = [&received](auto& store) {
      return [&received, &store](const auto& m) {
        store = *m;
        ++received;
      };
    };
    std::vector<ros::Subscriber> subs = {
        nh.subscribe<jsk_recognition_msgs::BoundingBoxArray>("Static_Track_Radar_" + c.radar, 10, keep(staticBoxes)),
        nh.subscribe<jsk_recognition_msgs::BoundingBoxArray>("Dynamic_Track_Radar_" + c.radar, 10, keep(dynamicBoxes)),
        nh.subscribe<visualization_msgs::MarkerArray>("Box_markers_" + c.radar, 10, keep(markers)),
    };
    ros::Publisher pub = c.form == "old" ? nh.advertise<radar_msgs::TrackingObj>("Radar_track_" + c.radar, 10)
                                         : nh.advertise<radar_msgs::OdArray>("Radar_od_" + c.radar, 10);
    ASSERT_TRUE(waitUntil(
        [&] {
          bool linked = pub.getNumSubscribers() > 0;
          for (const ros::Subscriber& s : subs) linked = linked && s.getNumPublishers() > 0;
          return linked;
        },
        60, [] { ros::spinOnce(); }))
        << node.output();
    // The node only prints this line when box_markers is 1, as it is by default.
    EXPECT_TRUE(node.waitForOutput("RD_" + c.radar + " object viewer: boxes also as markers on /Box_markers_" +
                                   c.radar + "\n", 60))
        << node.output();

    // A moving car, a static car, a moving truck.
    const struct
    {
      uint32_t id;
      double x, y, yawDeg;
      uint8_t motion;
    } objects[] = {{21, 12, 2, 30, 1}, {22, -5, 6, 0, 0}, {23, 30, -3, -60, 1}};
    if (c.form == "old")
    {
      radar_msgs::TrackingObj m;
      m.objNum = 3;
      for (const auto& o : objects)
      {
        m.object_ID.push_back(o.id);
        m.position_x.push_back(o.x);
        m.position_y.push_back(o.y);
        // Every object is 1.5 m high and has velocity 1 m/s along x; the column form takes yaw in
        // degrees.
        m.position_z.push_back(0.75f);
        m.velocity_x.push_back(1);
        m.velocity_y.push_back(0);
        m.velocity_z.push_back(0);
        m.orientation.push_back(o.yawDeg);
        m.type.push_back(0);
        m.motion_state.push_back(o.motion);
        m.length.push_back(4.5f);
        m.width.push_back(1.8f);
        m.height.push_back(1.5f);
      }
      pub.publish(m);
    }
    else
    {
      radar_msgs::OdArray m;
      m.objNum = 3;
      for (const auto& o : objects)
      {
        radar_msgs::Od od;
        od.object_ID = o.id;
        od.pose.position.x = o.x;
        od.pose.position.y = o.y;
        od.pose.position.z = 0.75;
        // The same yaw as a quaternion, half the angle in radians: 30 degrees gives z = sin(pi /
        // 12) = 0.259.
        od.pose.orientation.z = std::sin(o.yawDeg * M_PI / 360);
        od.pose.orientation.w = std::cos(o.yawDeg * M_PI / 360);
        od.velocity.linear.x = 1;
        od.motion_state = o.motion;
        od.dimensions.x = 4.5;
        od.dimensions.y = 1.8;
        od.dimensions.z = 1.5;
        m.odArray.push_back(od);
      }
      pub.publish(m);
    }
    // One message on each of the three subscribed topics.
    ASSERT_TRUE(waitUntil([&] { return received == 3; }, 60, [] { ros::spinOnce(); })) << node.output();

    ASSERT_EQ(1u, staticBoxes.boxes.size());
    ASSERT_EQ(2u, dynamicBoxes.boxes.size());
    ASSERT_EQ(3u, markers.markers.size()) << c.form;
    // Box markers list the static box first, then the moving ones.
    const jsk_recognition_msgs::BoundingBox* boxes[] = {&staticBoxes.boxes[0], &dynamicBoxes.boxes[0],
                                                        &dynamicBoxes.boxes[1]};
    for (std::size_t k = 0; k < 3; ++k)
    {
      const visualization_msgs::Marker& m = markers.markers[k];
      const jsk_recognition_msgs::BoundingBox& b = *boxes[k];
      EXPECT_EQ(visualization_msgs::Marker::CUBE, m.type) << c.form << " " << k;
      EXPECT_EQ(k == 0 ? "od/static_box" : "od/dynamic_box", m.ns);
      EXPECT_EQ("map", m.header.frame_id);
      EXPECT_EQ(b.header.stamp, m.header.stamp);
      EXPECT_EQ(b.pose, m.pose) << c.form << " " << k;
      EXPECT_EQ(b.dimensions, m.scale) << c.form << " " << k;
      EXPECT_EQ(ros::Duration(0.08), m.lifetime);
    }
    // The two moving boxes share a colour that differs from the static one.
    EXPECT_EQ(markers.markers[1].color, markers.markers[2].color);
    EXPECT_NE(markers.markers[0].color, markers.markers[1].color);
    EXPECT_EQ(0, node.stop()) << node.output();
  }

  // With box_markers 0 the node must advertise no Box_markers topic and print no box marker line.
  radar_test_support::ChildProcess without(OBJECT_VIEWER_PROGRAM,
                                           {"__name:=object_viewer_no_box_markers", "_radar_num:=8", "_box_markers:=0"});
  ASSERT_TRUE(without.waitForOutput("RD_8 object viewer: showing new objects", 60)) << without.output();
  ros::master::V_TopicInfo topics;
  // Waits until /Signboard_8 is on the master, so the node has finished advertising before the
  // absence of /Box_markers_8 is checked.
  ASSERT_TRUE(waitUntil(
      [&] {
        topics.clear();
        ros::master::getTopics(topics);
        for (const ros::master::TopicInfo& t : topics)
          if (t.name == "/Signboard_8") return true;
        return false;
      },
      60));
  for (const ros::master::TopicInfo& t : topics) EXPECT_NE("/Box_markers_8", t.name);
  EXPECT_EQ(std::string::npos, without.output().find("as markers")) << without.output();
  EXPECT_EQ(0, without.stop()) << without.output();
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  // Starts the private master before ros::init, so this test node and the child processes register
  // with it.
  radar_test_support::RosMaster master;
  // An anonymous name lets repeated runs coexist, and without ROS's SIGINT handler the test
  // decides how it ends.
  ros::init(argc, argv, "test_object_viewer_node",
            ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  return result;
}
