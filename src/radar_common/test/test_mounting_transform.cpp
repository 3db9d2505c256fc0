// The radar mounting transform: rotation order, translation last, single
// precision, and the precomputed form giving the same bits as the one-off.
#include <gtest/gtest.h>

#include <cmath>

#include "radar_common/mounting_transform.h"

using radar_common::degreesToRadians;
using radar_common::MountingTransform;
using radar_common::tf;

namespace
{

TEST(MountingTransform, RotationOrderAndTranslation)
{
  // A quarter turn in single precision.
  const float h = static_cast<float>(M_PI / 2);
  struct Case
  {
    const char* name;
    float in[3];
    float mounting[6];  // dx, dy, dz, yaw, pitch, roll
    float out[3];
  };
  // Each case is a point, a mounting and the expected point, with a 1e-5 tolerance for the
  // rounding of cos(pi/2) in float.
  const Case cases[] = {
      {"identity", {1, 2, 3}, {0, 0, 0, 0, 0, 0}, {1, 2, 3}},
      {"translation only", {1, 2, 3}, {10, 20, 30, 0, 0, 0}, {11, 22, 33}},
      {"yaw turns x towards y", {1, 0, 5}, {0, 0, 0, h, 0, 0}, {0, 1, 5}},
      {"yaw turns y towards -x", {0, 1, 5}, {0, 0, 0, h, 0, 0}, {-1, 0, 5}},
      {"pitch lifts x", {1, 0, 0}, {0, 0, 0, 0, h, 0}, {0, 0, 1}},
      {"roll turns y towards z", {0, 1, 0}, {0, 0, 0, 0, 0, h}, {0, 0, 1}},
      // roll first, then yaw: y -> z stays z under yaw
      {"roll before yaw", {0, 1, 0}, {0, 0, 0, h, 0, h}, {0, 0, 1}},
      // pitch first, then yaw: x -> z stays z under yaw
      {"pitch before yaw", {1, 0, 0}, {0, 0, 0, h, h, 0}, {0, 0, 1}},
      {"yaw of a half turn", {2, 3, 4}, {0, 0, 0, 2 * h, 0, 0}, {-2, -3, 4}},
      {"rotation before translation", {1, 0, 0}, {5, 0, 0, h, 0, 0}, {5, 1, 0}},
      {"rotation before translation, all axes", {1, 0, 0}, {10, 20, 30, h, 0, 0}, {10, 21, 30}},
  };
  for (const Case& c : cases)
  {
    float x = c.in[0], y = c.in[1], z = c.in[2];
    tf(x, y, z, c.mounting[0], c.mounting[1], c.mounting[2], c.mounting[3], c.mounting[4], c.mounting[5]);
    EXPECT_NEAR(c.out[0], x, 1e-5) << c.name;
    EXPECT_NEAR(c.out[1], y, 1e-5) << c.name;
    EXPECT_NEAR(c.out[2], z, 1e-5) << c.name;
  }
}

TEST(MountingTransform, RightAnglesGivenInDegrees)
{
  struct Case
  {
    float yaw, pitch, roll;
    float x, y, z;
    float ex, ey, ez;
  };
  // The same quarter and half turns given in degrees through degreesToRadians, with the tighter
  // tolerance of 1e-6. A yaw of -90 turns x towards -y.
  const Case cases[] = {
      {90, 0, 0, 1, 0, 5, 0, 1, 5},
      {90, 0, 0, 0, 1, 5, -1, 0, 5},
      {0, 90, 0, 1, 0, 0, 0, 0, 1},
      {0, 0, 90, 0, 1, 0, 0, 0, 1},
      {180, 0, 0, 2, 3, 4, -2, -3, 4},
      {-90, 0, 0, 1, 0, 0, 0, -1, 0},
  };
  for (const Case& c : cases)
  {
    float x = c.x, y = c.y, z = c.z;
    tf(x, y, z, 0, 0, 0, degreesToRadians(c.yaw), degreesToRadians(c.pitch), degreesToRadians(c.roll));
    EXPECT_NEAR(x, c.ex, 1e-6) << c.yaw << "/" << c.pitch << "/" << c.roll;
    EXPECT_NEAR(y, c.ey, 1e-6) << c.yaw << "/" << c.pitch << "/" << c.roll;
    EXPECT_NEAR(z, c.ez, 1e-6) << c.yaw << "/" << c.pitch << "/" << c.roll;
  }
}

TEST(MountingTransform, IdentityIsExact)
{
  // With every angle 0 and no translation the point must come back unchanged to the bit, including
  // a z as small as 3e-7.
  float x = 1.2345f, y = -987.5f, z = 3.0e-7f;
  tf(x, y, z, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(x, 1.2345f);
  EXPECT_EQ(y, -987.5f);
  EXPECT_EQ(z, 3.0e-7f);
}

TEST(MountingTransform, YawOf180DegreesIsPiInSinglePrecision)
{
  // 180 divided by 180 and times pi in double, rounded once, must equal pi rounded to float.
  EXPECT_EQ(degreesToRadians(180.0f), static_cast<float>(M_PI));
}

// The driver applies one precomputed mounting to every point of a frame; the
// other nodes call tf per point. Both must give the same bits.
TEST(MountingTransform, PrecomputedAndOneOffAgreeBitForBit)
{
  struct Mounting
  {
    float dx, dy, dz, yaw, pitch, roll;
  };
  // A zero mounting and two with mixed signs and fractional angles.
  const Mounting mountings[] = {
      {0, 0, 0, 0, 0, 0},
      {3.5f, -0.8f, 0.6f, degreesToRadians(30), degreesToRadians(2), degreesToRadians(-1)},
      {-1.25f, 0.75f, 1.1f, degreesToRadians(-135), degreesToRadians(-4.5f), degreesToRadians(7)},
  };
  // A component of 1e6 makes any difference in the order of float operations show up in the
  // result.
  const float points[][3] = {{0, 0, 0}, {1, 2, 3}, {150.25f, -37.5f, 4.75f}, {-0.001f, 1e6f, -2}};
  for (const Mounting& m : mountings)
  {
    const MountingTransform once(m.dx, m.dy, m.dz, m.yaw, m.pitch, m.roll);
    for (const auto& p : points)
    {
      float ax = p[0], ay = p[1], az = p[2];
      float bx = p[0], by = p[1], bz = p[2];
      once.apply(ax, ay, az);
      tf(bx, by, bz, m.dx, m.dy, m.dz, m.yaw, m.pitch, m.roll);
      // EXPECT_EQ rather than EXPECT_NEAR, because both forms must give the same bits.
      EXPECT_EQ(ax, bx) << m.yaw << " " << p[0];
      EXPECT_EQ(ay, by) << m.yaw << " " << p[1];
      EXPECT_EQ(az, bz) << m.yaw << " " << p[2];
    }
  }
}

// The tf frame of a radar is published from the matrix form; it must be the
// very rotation the points are moved by.
TEST(MountingTransform, MatrixFormAgreesWithApplyBitForBit)
{
  // The last mounting turns a quarter about every axis.
  const float mountings[][6] = {
      {0, 0, 0, 0, 0, 0},
      {3.5f, -0.8f, 0.6f, degreesToRadians(30), degreesToRadians(2), degreesToRadians(-1)},
      {-1.25f, 0.75f, 1.1f, degreesToRadians(-135), degreesToRadians(-4.5f), degreesToRadians(7)},
      {0, 0, 0, degreesToRadians(90), degreesToRadians(90), degreesToRadians(90)},
  };
  // The unit points make the output the matrix columns plus the translation.
  const float points[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {150.25f, -37.5f, 4.75f}};
  for (const auto& m : mountings)
  {
    const MountingTransform mounting(m[0], m[1], m[2], m[3], m[4], m[5]);
    EXPECT_EQ(m[0], mounting.translationX());
    EXPECT_EQ(m[1], mounting.translationY());
    EXPECT_EQ(m[2], mounting.translationZ());
    float r[3][3];
    mounting.rotationMatrix(r);
    for (const auto& p : points)
    {
      float x = p[0], y = p[1], z = p[2];
      mounting.apply(x, y, z);
      const float out[3] = {x, y, z};
      const float t[3] = {m[0], m[1], m[2]};
      // Each output coordinate must equal that row of r times the point plus the translation,
      // summed in this order in float, exactly.
      for (int row = 0; row < 3; ++row)
        EXPECT_EQ(out[row], r[row][0] * p[0] + r[row][1] * p[1] + r[row][2] * p[2] + t[row])
            << "yaw " << m[3] << " row " << row << " point " << p[0] << " " << p[1] << " " << p[2];
    }
  }
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
