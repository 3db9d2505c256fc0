// The point viewer program against a private master: a RadarTarget in, the
// calibrated clouds out.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <radar_msgs/RadarTarget.h>
#include <radar_test_support/processes.h>
#include <radar_test_support/topics.h>
#include <ros/master.h>
#include <sensor_msgs/PointCloud2.h>
#include <tf2/LinearMath/Matrix3x3.h>
#include <tf2/LinearMath/Quaternion.h>
#include <tf2_ros/buffer.h>
#include <tf2_ros/transform_listener.h>

using radar_test_support::waitUntil;

namespace
{
// Reads a 32-bit float at byte point*point_step+offset, taking the bytes low first and copying the
// assembled bits into the float; for point 1, offset 16 and a point_step of 32 it reads bytes 48
// to 51. Nothing checks that these bytes lie inside cloud.data.
float floatAt(const sensor_msgs::PointCloud2& cloud, std::size_t point, std::size_t offset)
{
  const uint8_t* p = cloud.data.data() + point * cloud.point_step + offset;
  // p[3] is widened to uint32_t before the shift because a byte promotes to int, and shifting a
  // byte of 0x80 or more by 24 would overflow it.
  const uint32_t bits = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Nodes the master lists as publishers of `topic`.
std::vector<std::string> publishersOf(const std::string& topic)
{
  // The master's getSystemState call takes the caller's node name as its one argument.
  XmlRpc::XmlRpcValue request, response, payload;
  request[0] = ros::this_node::getName();
  std::vector<std::string> nodes;
  // The final true waits for the master instead of failing at once; if the call still fails, the
  // empty list is returned.
  if (!ros::master::execute("getSystemState", request, response, payload, true)) return nodes;
  // payload[0] holds the publishers as pairs of [topic, [node names]]; the other two entries of
  // the payload, subscribers and services, are ignored.
  XmlRpc::XmlRpcValue& publishers = payload[0];
  for (int i = 0; i < publishers.size(); ++i)
    if (static_cast<std::string>(publishers[i][0]) == topic)
      for (int k = 0; k < publishers[i][1].size(); ++k) nodes.push_back(publishers[i][1][k]);
  return nodes;
}

bool contains(const std::vector<std::string>& items, const std::string& item)
{
  return std::find(items.begin(), items.end(), item) != items.end();
}
}  // namespace

// The calibration file and the private parameters are written before the node starts, because it
// reads them at startup.
TEST(PointViewerNode, CalibratedFilteredAndExtremeClouds)
{
  const std::string dir = radar_test_support::makeTempDir("point_viewer_node");
  // The fields are x, y, z in metres, then yaw, pitch and roll in degrees, so radar 3 is shifted
  // by 1 m along x.
  std::ofstream(dir + "/radar.conf") << "Radar4D_3=1,0,0,0,0,0\n";
  ros::param::set("/point_viewer_under_test/area_check_sw", std::string("on"));
  ros::param::set("/point_viewer_under_test/area_freq_check", 2);
  // The order is x min, x max, y min, y max.
  ros::param::set("/point_viewer_under_test/area_limit", std::vector<double>{0, 10, -5, 5});
  // _radar_num:=3 arrives as an integer, as when a user types it.
  radar_test_support::ChildProcess node(POINT_VIEWER_PROGRAM,
                                        {"__name:=point_viewer_under_test", "_radar_num:=3",
                                         "_calib_file_path:=radar.conf", "_radar_pcl_v_sw:=on", "_filter_v:=0.5",
                                         "_radar_pcl_extreme_sw:=on", "_z_p_lim:=10"},
                                        dir);

  ros::NodeHandle nh;
  std::map<std::string, sensor_msgs::PointCloud2> got;
  std::map<std::string, int> count;
  std::vector<ros::Subscriber> subs;
  // topic is copied into each callback so that every subscription writes to its own map entries.
  for (const std::string topic : {"Target_Radar_3", "Target_Radar_3_filtered", "Target_Radar_3_extreme"})
    subs.push_back(nh.subscribe<sensor_msgs::PointCloud2>(
        topic, 10, [&got, &count, topic](const sensor_msgs::PointCloud2ConstPtr& m) {
          // Only the first cloud on each topic is stored; the later frames published below only
          // raise the count, so the cloud checks concern the first frame.
          if (count[topic]++ == 0) got[topic] = *m;
        }));
  ros::Publisher pub = nh.advertise<radar_msgs::RadarTarget>("Radar_point_3", 10);

  // Both directions must be connected before publishing, or the frame could go out before the node
  // or the test listens and be lost.
  ASSERT_TRUE(waitUntil(
      [&] {
        bool linked = pub.getNumSubscribers() > 0;
        for (const ros::Subscriber& s : subs) linked = linked && s.getNumPublishers() > 0;
        return linked;
      },
      60, [] { ros::spinOnce(); }))
      << node.output();

  // Traced: point 0 (1,2,3) with v 1.0 becomes x 2 and passes the 0.5 velocity filter; point 1 is
  // dropped for its z; point 2 (2,0,0) with v 0.1 becomes x 3 and fails the filter.
  radar_msgs::RadarTarget m;
  m.header.stamp = ros::Time(1000, 0);
  m.targetNum = 3;
  m.x = {1, 0, 2};
  m.y = {2, 0, 0};
  m.z = {3, 20, 0};  // the second point lies above z_p_lim
  m.v = {1.0f, 0, 0.1f};
  m.elevation = {0, 0, 0};
  m.snr = {1, 1, 1};
  m.power = {1, 1, 1};
  m.valid_flg = {0, 0, 0};
  m.motion_state = {1, 0, 0};
  m.reserved_h = {0x00DF, 0, 0};
  pub.publish(m);

  // The map reaches three entries once each of the three topics has delivered one cloud.
  ASSERT_TRUE(waitUntil([&] { return got.size() == 3; }, 60, [] { ros::spinOnce(); })) << node.output();

  // Two more frames with points in the area: the first frame after start has
  // no previous stamp, the next reports 0/0, the third one frame per 0.5 s.
  radar_msgs::RadarTarget later = m;
  // 0.5 s after the first stamp, and the next is 0.5 s later again, so the expected rate is 1 /
  // 0.5 s = 2.
  later.header.stamp = ros::Time(1000, 500000000);
  pub.publish(later);
  later.header.stamp = ros::Time(1001, 0);
  pub.publish(later);
  // The exact line, colour escapes included, must appear.
  EXPECT_TRUE(node.waitForOutput("\e[0m\e[1;32m>>>\tRadar 3 udp frequency of the area is: 2.000000\n\e[0m", 60))
      << node.output();
  // The area check stays on because all three area parameters were valid.
  EXPECT_EQ(std::string::npos, node.output().find("area check off")) << node.output();

  const sensor_msgs::PointCloud2& all = got["Target_Radar_3"];
  EXPECT_EQ("car", all.header.frame_id);
  EXPECT_EQ(m.header.stamp, all.header.stamp);
  // Three points in, minus the one above z_p_lim, gives 2.
  ASSERT_EQ(2u, all.width);
  // Input x 1 plus the 1 m calibration offset gives 2; the second stored point is input point 2,
  // so 2 + 1 = 3.
  EXPECT_FLOAT_EQ(2.0f, floatAt(all, 0, 0));  // x moved by the calibration
  EXPECT_FLOAT_EQ(3.0f, floatAt(all, 1, 0));
  EXPECT_FLOAT_EQ(1.0f, floatAt(all, 0, 16)); // velocity
  // Only point 0 reaches the 0.5 m/s threshold.
  EXPECT_EQ(1u, got["Target_Radar_3_filtered"].width);
  ASSERT_EQ(1u, got["Target_Radar_3_extreme"].width);
  EXPECT_FLOAT_EQ(2.0f, floatAt(got["Target_Radar_3_extreme"], 0, 0));

  EXPECT_NE(std::string::npos, node.output().find("RD_3 PointCloud valid flag list: "));
  // No identity fallback is reported, so the Radar4D_3 line was accepted.
  EXPECT_EQ(std::string::npos, node.output().find("identity")) << node.output();
  node.stop();
  // The file goes first, because rmdir removes only an empty directory.
  std::remove((dir + "/radar.conf").c_str());
  rmdir(dir.c_str());
}

TEST(PointViewerNode, BadParametersAndCalibrationFilesAreReportedAndTheViewerRuns)
{
  const std::string dir = radar_test_support::makeTempDir("point_viewer_bad");
  std::string junk;
  // 4096 bytes of binary data, with NUL and other non-text bytes among them.
  for (int k = 0; k < 4096; ++k) junk += static_cast<char>(k * 37 % 256);
  std::ofstream(dir + "/junk.conf", std::ios::binary) << junk;
  // A megabyte-long number, then a line that still counts.
  std::ofstream(dir + "/long.conf") << "Radar4D_1=" << std::string(1 << 20, '9') << ",0,0,0,0,0\n"
                                    << "Radar4D_1=1,0,0,0,0,0\n";
  // The first line has three fields instead of six and the second holds nan; both are rejected,
  // leaving no usable line.
  std::ofstream(dir + "/fields.conf") << "Radar4D_1=1,2,3\nRadar4D_1=nan,0,0,0,0,0\n";

  // A list whose second item is text.
  XmlRpc::XmlRpcValue badLimits;
  badLimits[0] = 0;
  badLimits[1] = "ten";
  XmlRpc::XmlRpcValue goodLimits;
  goodLimits[0] = 0.0;
  goodLimits[1] = 10.0;
  goodLimits[2] = -5.0;
  goodLimits[3] = 5.0;
  XmlRpc::XmlRpcValue oneItem;
  // A list given where a single number belongs.
  oneItem[0] = 2;

  // args are added after the node name, params are set under the node's namespace before it
  // starts, every entry of lines must appear in the output, and configuration must be a substring
  // of it.
  struct Case
  {
    std::vector<std::string> args;
    std::map<std::string, XmlRpc::XmlRpcValue> params;
    std::vector<std::string> lines;  // "~" stands for the node's namespace
    std::string configuration;       // part of the configuration line
  };
  // Case n runs as node /point_viewer_bad_n, so the parameters of one case never reach another.
  const std::vector<Case> cases{
      // Nothing set: defaults, and no calibration file where it is looked for.
      {{},
       {},
       {"can not access default.conf\n",
        "RD_1 no valid calibration line for radar 1 in default.conf, using the identity calibration\n"},
       "calibration x 0 y 0 z 0 m, yaw 0 pitch 0 roll 0 rad; z from -60 to 60 m, |elevation| up to 360 deg; "
       "velocity filter off (0 m/s), validity filter off, extreme cloud off, area check off"},
      // Text, true/false and text for lists where numbers belong; binary junk as calibration.
      {{"_filter_v:=fast", "_elev_lim:=true", "_z_p_lim:=[1,2]", "_radar_pcl_v_sw:=1.5", "_calib_file_path:=junk.conf"},
       {{"valid_flg_list", XmlRpc::XmlRpcValue(3)},
        {"area_check_sw", XmlRpc::XmlRpcValue("on")},
        {"area_freq_check", XmlRpc::XmlRpcValue(2.5)},
        {"area_limit", XmlRpc::XmlRpcValue("0 10 -5 5")}},
       {"parameter ~/filter_v is not a number; using 0\n", "parameter ~/elev_lim is not a number; using 360\n",
        "parameter ~/z_p_lim is not a number; using 60\n", "parameter ~/radar_pcl_v_sw is not text; using \"off\"\n",
        "parameter ~/valid_flg_list is not a list of integers; using []\n",
        "parameter ~/area_freq_check is not an integer; treated as not set\n",
        "parameter ~/area_limit is not a list of numbers; treated as not set\n",
        "RD_1 area check off: parameter area_freq_check is not set\n",
        "RD_1 no valid calibration line for radar 1 in junk.conf, using the identity calibration\n"},
       "z from -60 to 60 m, |elevation| up to 360 deg; velocity filter off (0 m/s)"},
      // Lists where numbers belong and the reverse; a whole real for an integer is taken.
      {{"_calib_file_path:=long.conf"},
       {{"z_m_lim", oneItem},
        {"valid_flg_list", XmlRpc::XmlRpcValue(2.5)},
        {"area_check_sw", XmlRpc::XmlRpcValue("on")},
        {"area_freq_check", XmlRpc::XmlRpcValue(2.0)},
        {"area_limit", badLimits}},
       {"parameter ~/z_m_lim is not a number; using -60\n",
        "parameter ~/valid_flg_list is not a list of integers; using []\n",
        "parameter ~/area_limit is not a list of numbers; treated as not set\n",
        "RD_1 area check off: area_limit needs four values (x min, x max, y min, y max)\n",
        "Radar4D_1 parameter format abnormal\n"},
       "calibration x 1 y 0 z 0 m"},
      // Missing values and nan in the calibration file.
      {{"_calib_file_path:=fields.conf"},
       {{"area_check_sw", XmlRpc::XmlRpcValue("on")},
        {"area_freq_check", XmlRpc::XmlRpcValue(2.0)},
        {"area_limit", goodLimits}},
       {"Radar4D_1 parameter format abnormal\nRadar4D_1 parameter format abnormal\n",
        "RD_1 no valid calibration line for radar 1 in fields.conf, using the identity calibration\n"},
       "area check on"},
  };

  ros::NodeHandle nh;
  int clouds = 0;
  // With no _radar_num the node serves radar 1, as the first case's RD_1 lines show, so it listens
  // on Radar_point_1 and publishes Target_Radar_1.
  ros::Subscriber sub = nh.subscribe<sensor_msgs::PointCloud2>(
      "Target_Radar_1", 10, [&](const sensor_msgs::PointCloud2ConstPtr&) { ++clouds; });
  ros::Publisher pub = nh.advertise<radar_msgs::RadarTarget>("Radar_point_1", 10);
  radar_msgs::RadarTarget m;
  m.targetNum = 1;
  // A single point with every value 1, so the frame carries one valid point.
  m.x = m.y = m.z = m.v = m.elevation = m.snr = m.power = {1};
  m.valid_flg = m.motion_state = {0};

  for (std::size_t n = 0; n < cases.size(); ++n)
  {
    const Case& c = cases[n];
    const std::string ns = "/point_viewer_bad_" + std::to_string(n);
    // Parameters are set before the child starts, so the node sees them at startup.
    for (const auto& p : c.params) ros::param::set(ns + "/" + p.first, p.second);
    std::vector<std::string> args{"__name:=" + ns.substr(1)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    radar_test_support::ChildProcess node(POINT_VIEWER_PROGRAM, args, dir);

    // The output is read once, right after the configuration line appears, so every expected line
    // must have been printed by then.
    ASSERT_TRUE(node.waitForOutput("RD_1 point viewer: ", 60)) << node.output();
    const std::string output = node.output();
    for (std::string line : c.lines)
    {
      // Each search starts again from the front; this ends because the namespace put in place of
      // '~' contains no '~'.
      for (std::size_t at = line.find('~'); at != std::string::npos; at = line.find('~')) line.replace(at, 1, ns);
      EXPECT_NE(std::string::npos, output.find(line)) << "case " << n << ": " << line << "\n" << output;
    }
    EXPECT_NE(std::string::npos, output.find(c.configuration)) << "case " << n << "\n" << output;
    // No parameter is reported but those expected.
    std::size_t expected = 0;
    // A line counts as a parameter report when its first ten characters are "parameter ".
    for (const std::string& line : c.lines) expected += line.compare(0, 10, "parameter ") == 0 ? 1 : 0;
    EXPECT_EQ(expected, radar_test_support::parameterReports(output).size()) << "case " << n << "\n" << output;

    // Still serving: a frame in, a cloud out; Ctrl-C ends it cleanly.
    ros::spinOnce();
    // The spinOnce above runs any callback still queued from an earlier case, so the reset to 0
    // counts only clouds from this node.
    clouds = 0;
    EXPECT_TRUE(radar_test_support::publishUntil(pub, m, [&] { return clouds > 0; }, 60))
        << "case " << n << "\n" << node.output();
    // A clean stop means exit status 0.
    EXPECT_EQ(0, node.stop()) << "case " << n << "\n" << node.output();
  }
  // Removes the three calibration files together with the directory.
  EXPECT_EQ(0, std::system(("rm -rf " + dir).c_str()));
}

// The radar's frame on tf is its calibration entry; mounting_tf_sw "off"
// (or a value that is neither switch) keeps the viewer off /tf_static.
TEST(PointViewerNode, MountingFrameOnTfUnlessSwitchedOff)
{
  const std::string dir = radar_test_support::makeTempDir("point_viewer_tf");
  // Radar 4 sits at (2.5, -1, 0.5) m with a yaw of 90 degrees; radar 5's line is valid too, so
  // only the switch decides whether its frame is sent.
  std::ofstream(dir + "/radar.conf") << "Radar4D_4=2.5,-1,0.5,90,0,0\nRadar4D_5=1,1,1,0,0,0\n";
  tf2_ros::Buffer buffer;
  // The listener fills the buffer from its own thread, so the waits below need no spinOnce.
  tf2_ros::TransformListener listener(buffer);

  radar_test_support::ChildProcess on(POINT_VIEWER_PROGRAM,
                                      {"__name:=point_viewer_tf_on", "_radar_num:=4", "_calib_file_path:=radar.conf"},
                                      dir);
  radar_test_support::ChildProcess off(POINT_VIEWER_PROGRAM,
                                       {"__name:=point_viewer_tf_off", "_radar_num:=5", "_calib_file_path:=radar.conf",
                                        "_mounting_tf_sw:=off"},
                                       dir);
  // Runs with the same radar number as off but under another node name; "ON" tests that the switch
  // is case-sensitive.
  radar_test_support::ChildProcess odd(POINT_VIEWER_PROGRAM,
                                       {"__name:=point_viewer_tf_odd", "_radar_num:=5", "_calib_file_path:=radar.conf",
                                        "_mounting_tf_sw:=ON"},
                                       dir);

  std::string error;
  // Time(0) asks for the latest transform, waiting up to 60 s for it to arrive.
  ASSERT_TRUE(buffer.canTransform("car", "RD_4", ros::Time(0), ros::Duration(60), &error)) << error << on.output();
  const geometry_msgs::TransformStamped t = buffer.lookupTransform("car", "RD_4", ros::Time(0));
  EXPECT_DOUBLE_EQ(2.5, t.transform.translation.x);
  EXPECT_DOUBLE_EQ(-1.0, t.transform.translation.y);
  EXPECT_DOUBLE_EQ(0.5, t.transform.translation.z);
  double roll, pitch, yaw;
  tf2::Matrix3x3(tf2::Quaternion(t.transform.rotation.x, t.transform.rotation.y, t.transform.rotation.z,
                                 t.transform.rotation.w))
      .getRPY(roll, pitch, yaw);
  // A yaw of 90 degrees must come out as π/2 rad, which shows the angles are converted from
  // degrees.
  EXPECT_NEAR(M_PI / 2, yaw, 1e-6);
  EXPECT_NEAR(0.0, pitch, 1e-6);
  EXPECT_NEAR(0.0, roll, 1e-6);
  EXPECT_TRUE(on.waitForOutput("RD_4 point viewer: static transform car -> RD_4 on /tf_static\n", 60)) << on.output();

  // Both others are up once they report their configuration; their
  // advertisements precede it.
  ASSERT_TRUE(off.waitForOutput("RD_5 point viewer: ", 60)) << off.output();
  ASSERT_TRUE(odd.waitForOutput("RD_5 mounting_tf_sw is \"ON\", not \"on\" or \"off\"; frame RD_5 is not broadcast\n", 60))
      << odd.output();
  ASSERT_TRUE(waitUntil([] { return contains(publishersOf("/Target_Radar_5"), "/point_viewer_tf_odd") &&
                                    contains(publishersOf("/Target_Radar_5"), "/point_viewer_tf_off"); },
                        60))
      << off.output() << odd.output();
  const std::vector<std::string> staticPublishers = publishersOf("/tf_static");
  EXPECT_TRUE(contains(staticPublishers, "/point_viewer_tf_on"));
  EXPECT_FALSE(contains(staticPublishers, "/point_viewer_tf_off"));
  EXPECT_FALSE(contains(staticPublishers, "/point_viewer_tf_odd"));
  EXPECT_EQ(std::string::npos, off.output().find("static transform")) << off.output();
  // Neither radar-5 node put RD_5 on tf.
  EXPECT_FALSE(buffer._frameExists("RD_5"));

  for (radar_test_support::ChildProcess* node : {&on, &off, &odd}) EXPECT_EQ(0, node->stop()) << node->output();
  EXPECT_EQ(0, std::system(("rm -rf " + dir).c_str()));
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  // The master is started before ros::init, so every node in these tests registers with it.
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_point_viewer_node",
            ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  return result;
}
