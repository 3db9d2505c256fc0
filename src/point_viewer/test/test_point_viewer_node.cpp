// The point viewer program against a private master: a RadarTarget in, the
// calibrated clouds out.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <fstream>
#include <map>
#include <string>

#include <radar_msgs/RadarTarget.h>
#include <radar_test_support/processes.h>
#include <sensor_msgs/PointCloud2.h>

using radar_test_support::waitUntil;

namespace
{
float floatAt(const sensor_msgs::PointCloud2& cloud, std::size_t point, std::size_t offset)
{
  const uint8_t* p = cloud.data.data() + point * cloud.point_step + offset;
  const uint32_t bits = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
}  // namespace

TEST(PointViewerNode, CalibratedFilteredAndExtremeClouds)
{
  const std::string dir = radar_test_support::makeTempDir("point_viewer_node");
  std::ofstream(dir + "/radar.conf") << "Radar4D_3=1,0,0,0,0,0\n";
  ros::param::set("/point_viewer_under_test/area_check_sw", std::string("on"));
  ros::param::set("/point_viewer_under_test/area_freq_check", 2);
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
  for (const std::string topic : {"Target_Radar_3", "Target_Radar_3_filtered", "Target_Radar_3_extreme"})
    subs.push_back(nh.subscribe<sensor_msgs::PointCloud2>(
        topic, 10, [&got, &count, topic](const sensor_msgs::PointCloud2ConstPtr& m) {
          if (count[topic]++ == 0) got[topic] = *m;
        }));
  ros::Publisher pub = nh.advertise<radar_msgs::RadarTarget>("Radar_point_3", 10);

  ASSERT_TRUE(waitUntil(
      [&] {
        bool linked = pub.getNumSubscribers() > 0;
        for (const ros::Subscriber& s : subs) linked = linked && s.getNumPublishers() > 0;
        return linked;
      },
      60, [] { ros::spinOnce(); }))
      << node.output();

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

  ASSERT_TRUE(waitUntil([&] { return got.size() == 3; }, 60, [] { ros::spinOnce(); })) << node.output();

  // Two more frames with points in the area: the first frame after start has
  // no previous stamp, the next reports 0/0, the third one frame per 0.5 s.
  radar_msgs::RadarTarget later = m;
  later.header.stamp = ros::Time(1000, 500000000);
  pub.publish(later);
  later.header.stamp = ros::Time(1001, 0);
  pub.publish(later);
  EXPECT_TRUE(node.waitForOutput("\e[0m\e[1;32m>>>\tRadar 3 udp frequency of the area is: 2.000000\n\e[0m", 60))
      << node.output();
  EXPECT_EQ(std::string::npos, node.output().find("area check off")) << node.output();

  const sensor_msgs::PointCloud2& all = got["Target_Radar_3"];
  EXPECT_EQ("car", all.header.frame_id);
  EXPECT_EQ(m.header.stamp, all.header.stamp);
  ASSERT_EQ(2u, all.width);
  EXPECT_FLOAT_EQ(2.0f, floatAt(all, 0, 0));  // x moved by the calibration
  EXPECT_FLOAT_EQ(3.0f, floatAt(all, 1, 0));
  EXPECT_FLOAT_EQ(1.0f, floatAt(all, 0, 16)); // velocity
  EXPECT_EQ(1u, got["Target_Radar_3_filtered"].width);
  ASSERT_EQ(1u, got["Target_Radar_3_extreme"].width);
  EXPECT_FLOAT_EQ(2.0f, floatAt(got["Target_Radar_3_extreme"], 0, 0));

  EXPECT_NE(std::string::npos, node.output().find("RD_3 PointCloud valid flag list: "));
  EXPECT_EQ(std::string::npos, node.output().find("identity")) << node.output();
  node.stop();
  std::remove((dir + "/radar.conf").c_str());
  rmdir(dir.c_str());
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_point_viewer_node",
            ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  return result;
}
