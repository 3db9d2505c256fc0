// A radar's mounting as a tf transform: it must move a point exactly where
// the viewer's calibration moves it.
#include <gtest/gtest.h>

#include <cmath>

#include <tf2/LinearMath/Matrix3x3.h>
#include <tf2/LinearMath/Quaternion.h>
#include <tf2/LinearMath/Transform.h>

#include <radar_common/mounting_transform.h>

#include "point_viewer/mounting_frame.h"

using radar_common::degreesToRadians;

namespace
{
RadarCalibConfig_ entry(float x, float y, float z, float yawDeg, float pitchDeg, float rollDeg)
{
  RadarCalibConfig_ c;
  c.valid = true;
  c.x = x;
  c.y = y;
  c.z = z;
  c.yaw = degreesToRadians(yawDeg);
  c.pitch = degreesToRadians(pitchDeg);
  c.roll = degreesToRadians(rollDeg);
  return c;
}

tf2::Transform asTransform(const geometry_msgs::TransformStamped& t)
{
  const geometry_msgs::Quaternion& q = t.transform.rotation;
  const geometry_msgs::Vector3& v = t.transform.translation;
  return tf2::Transform(tf2::Quaternion(q.x, q.y, q.z, q.w), tf2::Vector3(v.x, v.y, v.z));
}

// Mountings of the example files and every kind of turn, with the roll and
// pitch a mounting bracket can have.
const RadarCalibConfig_ kMountings[] = {
    entry(0, 0, 0, 0, 0, 0),
    entry(3.9f, 0, 0.6f, 0, 0, 0),
    entry(3.5f, 0.9f, 0.6f, 45, 0, 0),
    entry(-1.0f, -0.9f, 0.7f, -135, 0, 0),
    entry(0, 0, 0, 180, 0, 0),
    entry(0, 0, 0, 0, 90, 0),
    entry(0, 0, 0, 0, 0, 90),
    entry(1.25f, -0.5f, 1.1f, 30, 2, -1),
    entry(-2, 3, -0.25f, -100, -4.5f, 7),
    entry(0.5f, 0.5f, 0.5f, 170, 60, -120),
};
const float kPoints[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {25.5f, -3.25f, 1.75f}, {-80, 40, -2}};
}  // namespace

TEST(MountingFrame, CarriesPointsWhereTheCalibrationMovesThem)
{
  for (const RadarCalibConfig_& c : kMountings)
  {
    const geometry_msgs::TransformStamped t = mountingFrame(c, "car", "RD_4", ros::Time(12, 34));
    EXPECT_EQ("car", t.header.frame_id);
    EXPECT_EQ("RD_4", t.child_frame_id);
    EXPECT_EQ(ros::Time(12, 34), t.header.stamp);
    const geometry_msgs::Quaternion& q = t.transform.rotation;
    EXPECT_NEAR(1.0, q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1e-12);

    const tf2::Transform carFromRadar = asTransform(t);
    const radar_common::MountingTransform calibration(c.x, c.y, c.z, c.yaw, c.pitch, c.roll);
    for (const auto& p : kPoints)
    {
      float x = p[0], y = p[1], z = p[2];
      calibration.apply(x, y, z);
      const tf2::Vector3 moved = carFromRadar * tf2::Vector3(p[0], p[1], p[2]);
      // The calibration works in single precision: a few units of the last
      // place of the largest coordinate.
      const double tolerance = 1e-6 * (1 + std::fabs(p[0]) + std::fabs(p[1]) + std::fabs(p[2]));
      EXPECT_NEAR(x, moved.x(), tolerance) << "yaw " << c.yaw << " pitch " << c.pitch << " roll " << c.roll;
      EXPECT_NEAR(y, moved.y(), tolerance) << "yaw " << c.yaw << " pitch " << c.pitch << " roll " << c.roll;
      EXPECT_NEAR(z, moved.z(), tolerance) << "yaw " << c.yaw << " pitch " << c.pitch << " roll " << c.roll;
    }
  }
}

// In tf's own terms: the translation is the entry's, and roll, pitch and yaw
// read back from the rotation are the entry's with pitch negated (the
// calibration lifts the x axis for a positive pitch).
TEST(MountingFrame, AnglesReadBackInTfConvention)
{
  const RadarCalibConfig_ c = entry(3.5f, -0.9f, 0.6f, 30, 2, -1);
  const geometry_msgs::TransformStamped t = mountingFrame(c, "car", "RD_0", ros::Time(0));
  EXPECT_DOUBLE_EQ(c.x, t.transform.translation.x);
  EXPECT_DOUBLE_EQ(c.y, t.transform.translation.y);
  EXPECT_DOUBLE_EQ(c.z, t.transform.translation.z);
  const geometry_msgs::Quaternion& q = t.transform.rotation;
  double roll, pitch, yaw;
  tf2::Matrix3x3(tf2::Quaternion(q.x, q.y, q.z, q.w)).getRPY(roll, pitch, yaw);
  EXPECT_NEAR(c.roll, roll, 1e-6);
  EXPECT_NEAR(-c.pitch, pitch, 1e-6);
  EXPECT_NEAR(c.yaw, yaw, 1e-6);
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
