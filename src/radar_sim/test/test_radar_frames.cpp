// Every radar frame on tf: the point viewer places "RD_N" in "car" with its
// calibration, and a point of the driver's RadarTarget carried through that
// transform lands on the point the viewer publishes in "car", whether or not
// the driver moved its points by an ego transform first.
#include <gtest/gtest.h>

#include <ros/ros.h>
#include <radar_msgs/RadarTarget.h>
#include <radar_test_support/processes.h>
#include <sensor_msgs/PointCloud2.h>
#include <tf2/LinearMath/Matrix3x3.h>
#include <tf2/LinearMath/Quaternion.h>
#include <tf2/LinearMath/Transform.h>
#include <tf2_ros/buffer.h>
#include <tf2_ros/transform_listener.h>

#include <radar_test_support/socket_driver.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

using radar_test_support::ChildProcess;
using radar_test_support::waitUntil;

namespace
{
float floatAt(const sensor_msgs::PointCloud2& cloud, std::size_t point, std::size_t offset)
{
  float value;
  std::memcpy(&value, cloud.data.data() + point * cloud.point_step + offset, sizeof value);
  return value;
}

const double kDegree = M_PI / 180.0;
}  // namespace

TEST(RadarFrames, DriverPointsThroughTfLandOnTheViewersCloud)
{
  const struct
  {
    const char* radar;
    double mount[6];  // calibration line: x, y, z m, yaw, pitch, roll deg
    double ego[6];    // driver: ego_x .. ego_z m, ego_yaw .. ego_roll deg
  } cases[] = {
      {"2", {3.5, 0.9, 0.6, 45, 2, -1}, {0, 0, 0, 0, 0, 0}},
      // The driver moves its points first; "RD_3" is then the frame its
      // ego transform leads to, and the calibration is stacked on it.
      {"3", {-1.0, -0.9, 0.7, -135, 0, 1.5}, {1.0, -0.5, 0.2, 10, 3, -2}},
  };

  const std::string dir = radar_test_support::makeTempDir("radar_frames");
  const std::string calib = dir + "/mounting.conf";
  {
    std::ofstream out(calib);
    for (const auto& c : cases)
    {
      out << "Radar4D_" << c.radar << "=";
      for (int k = 0; k < 6; ++k) out << c.mount[k] << (k < 5 ? "," : "\n");
    }
  }

  ros::NodeHandle nh;
  tf2_ros::Buffer buffer;
  tf2_ros::TransformListener listener(buffer);

  for (const auto& c : cases)
  {
    const std::string n = c.radar;
    std::mutex mutex;
    std::map<ros::Time, radar_msgs::RadarTarget> targets;
    std::map<ros::Time, sensor_msgs::PointCloud2> clouds;
    ros::Subscriber targetSub = nh.subscribe<radar_msgs::RadarTarget>(
        "Radar_point_" + n, 100, [&](const radar_msgs::RadarTarget::ConstPtr& m) {
          std::lock_guard<std::mutex> lock(mutex);
          targets[m->header.stamp] = *m;
        });
    ros::Subscriber cloudSub = nh.subscribe<sensor_msgs::PointCloud2>(
        "Target_Radar_" + n, 100, [&](const sensor_msgs::PointCloud2::ConstPtr& m) {
          std::lock_guard<std::mutex> lock(mutex);
          clouds[m->header.stamp] = *m;
        });

    ChildProcess viewer(POINT_VIEWER_PROGRAM,
                        {"__name:=show_RadarTargets_" + n, "_radar_num:=" + n, "_calib_file_path:=" + calib});
    SocketDriver::Params ego{{"ego_x", c.ego[0]},   {"ego_y", c.ego[1]},     {"ego_z", c.ego[2]},
                             {"ego_yaw", c.ego[3]}, {"ego_pitch", c.ego[4]}, {"ego_roll", c.ego[5]}};
    SocketDriver socketDriver(DRIVER_PROGRAM, "radar_driver_" + n, n, ego);
    ChildProcess& driver = socketDriver.process();
    ASSERT_TRUE(socketDriver.receiving()) << driver.output();
    ASSERT_TRUE(waitUntil([&] { return targetSub.getNumPublishers() > 0 && cloudSub.getNumPublishers() > 0; }, 60,
                          [] { ros::spinOnce(); }))
        << viewer.output();
    ASSERT_TRUE(viewer.waitForOutput("RD_" + n + " point viewer: static transform car -> RD_" + n, 60))
        << viewer.output();

    ChildProcess sim(SIM_PROGRAM, {"--port", std::to_string(socketDriver.port()), "--rate", "20", "--frames", "10"});
    EXPECT_EQ(0, sim.waitExit(120)) << sim.output();
    // A frame both the driver's message and the viewer's cloud of have arrived.
    ros::Time stamp;
    ASSERT_TRUE(waitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(mutex);
          for (const auto& t : targets)
            if (clouds.count(t.first) && t.second.targetNum > 0) stamp = t.first;
          return !stamp.isZero();
        },
        60, [] { ros::spinOnce(); }))
        << driver.output() << viewer.output();

    // The lookup is the calibration line: translation, and the angles in tf's
    // convention (pitch turns the other way round).
    std::string error;
    ASSERT_TRUE(buffer.canTransform("car", "RD_" + n, ros::Time(0), ros::Duration(60), &error)) << error;
    const geometry_msgs::TransformStamped t = buffer.lookupTransform("car", "RD_" + n, ros::Time(0));
    EXPECT_NEAR(c.mount[0], t.transform.translation.x, 1e-6);
    EXPECT_NEAR(c.mount[1], t.transform.translation.y, 1e-6);
    EXPECT_NEAR(c.mount[2], t.transform.translation.z, 1e-6);
    const tf2::Quaternion q(t.transform.rotation.x, t.transform.rotation.y, t.transform.rotation.z,
                            t.transform.rotation.w);
    double roll, pitch, yaw;
    tf2::Matrix3x3(q).getRPY(roll, pitch, yaw);
    EXPECT_NEAR(c.mount[3] * kDegree, yaw, 1e-6);
    EXPECT_NEAR(-c.mount[4] * kDegree, pitch, 1e-6);
    EXPECT_NEAR(c.mount[5] * kDegree, roll, 1e-6);

    // Every point of the frame, through tf, on the viewer's point.
    const tf2::Transform carFromRadar(
        q, tf2::Vector3(t.transform.translation.x, t.transform.translation.y, t.transform.translation.z));
    std::lock_guard<std::mutex> lock(mutex);
    const radar_msgs::RadarTarget& target = targets[stamp];
    const sensor_msgs::PointCloud2& cloud = clouds[stamp];
    EXPECT_EQ("RD_" + n, target.header.frame_id);
    EXPECT_EQ("car", cloud.header.frame_id);
    ASSERT_EQ(target.targetNum, cloud.width);
    for (std::size_t i = 0; i < target.targetNum; ++i)
    {
      const tf2::Vector3 p = carFromRadar * tf2::Vector3(target.x[i], target.y[i], target.z[i]);
      const double tolerance = 1e-5 * (1 + std::fabs(p.x()) + std::fabs(p.y()) + std::fabs(p.z()));
      ASSERT_NEAR(p.x(), floatAt(cloud, i, 0), tolerance) << "radar " << n << " point " << i;
      ASSERT_NEAR(p.y(), floatAt(cloud, i, 4), tolerance) << "radar " << n << " point " << i;
      ASSERT_NEAR(p.z(), floatAt(cloud, i, 8), tolerance) << "radar " << n << " point " << i;
    }
    driver.stop();
    viewer.stop();
  }
  std::remove(calib.c_str());
  rmdir(dir.c_str());
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_radar_frames", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  return result;
}
