// Reverse calibration, stitched point records, frame checks and file names.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <radar_common/mounting_transform.h>

#include "pcd_recorder/point_stitching.h"
#include "pcd_recorder/reverse_transform.h"

namespace
{
// Degrees to radians, used by entry().
const float kDeg = 0.017453292f;

// Calibration entry from degrees; valid is set so the entry counts as present.
RadarCalibConfig_ entry(float x, float y, float z, float yawDeg, float pitchDeg, float rollDeg)
{
  RadarCalibConfig_ e;
  e.valid = true;
  e.x = x;
  e.y = y;
  e.z = z;
  e.yaw = yawDeg * kDeg;
  e.pitch = pitchDeg * kDeg;
  e.roll = rollDeg * kDeg;
  return e;
}

struct Xyz
{
  float x, y, z;
};

Xyz reversed(Xyz p, const RadarCalibConfig_& e)
{
  // Applies the reverse calibration to the point in place.
  tfv(p.x, p.y, p.z, e.x, e.y, e.z, e.yaw, e.pitch, e.roll);
  return p;
}

Xyz forward(Xyz p, const RadarCalibConfig_& e)
{
  radar_common::tf(p.x, p.y, p.z, e.x, e.y, e.z, e.yaw, e.pitch, e.roll);
  return p;
}

// Frame with n complete points; header frame and radar number are left empty.
radar_msgs::RadarTarget frame(double stamp, std::size_t n)
{
  radar_msgs::RadarTarget f;
  f.header.stamp.fromSec(stamp);
  f.targetNum = static_cast<uint32_t>(n);
  for (std::size_t k = 0; k < n; ++k)
  {
    f.x.push_back(3.0f + k);
    f.y.push_back(4.0f - 2.0f * k);
    f.z.push_back(0.5f * k);
    f.v.push_back(-1.0f * k);
    f.snr.push_back(10.0f + k);
    f.power.push_back(40.0f + k);
    f.motion_state.push_back(static_cast<uint16_t>(k % 2));
  }
  return f;
}
}  // namespace

TEST(ReverseCalibration, ForwardAfterReverseGivesThePointBack)
{
  const std::vector<RadarCalibConfig_> entries{
      entry(0, 0, 0, 0, 0, 0),        entry(3.5f, -1.2f, 0.6f, 0, 0, 0), entry(0, 0, 0, 90, 0, 0),
      entry(0, 0, 0, 0, 30, 0),       entry(0, 0, 0, 0, 0, -45),         entry(3.5f, 0, 0.6f, 180, 0, 0),
      entry(-2, 1, 0.3f, 37, -12, 5), entry(1, 2, 3, -135, 80, 170)};
  const std::vector<Xyz> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {12.5f, -3.25f, 1.75f}, {-80, 40, -2}};
  for (std::size_t e = 0; e < entries.size(); ++e)
  {
    for (const Xyz& p : points)
    {
      const Xyz back = forward(reversed(p, entries[e]), entries[e]);
      // Tolerance grows with the point's size: for (-80, 40, -2) it is 1e-5 times 128, about
      // 1.3e-3.
      const float tol = 1e-5f * (1.0f + std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) + 5.0f);
      EXPECT_NEAR(back.x, p.x, tol) << "entry " << e;
      EXPECT_NEAR(back.y, p.y, tol) << "entry " << e;
      EXPECT_NEAR(back.z, p.z, tol) << "entry " << e;
    }
  }
}

TEST(ReverseCalibration, UndoesKnownMountings)
{
  struct Case
  {
    RadarCalibConfig_ mounting;
    Xyz vehicle;  // where the mounting puts the radar's point
    Xyz radar;    // the point in the radar's own frame
  };
  const std::vector<Case> cases{
      // zero angles: exactly the subtraction
      {entry(3.5f, -1.25f, 0.5f, 0, 0, 0), {4.0f, 2.0f, 1.0f}, {0.5f, 3.25f, 0.5f}},
      // yaw 90 turns radar x into vehicle y
      {entry(1, 2, 3, 90, 0, 0), {1, 3, 3}, {1, 0, 0}},
      // pitch p lifts radar x: (1, 0, 0) goes to (cos p, 0, sin p)
      {entry(0, 0, 0, 0, 30, 0), {0.8660254f, 0, 0.5f}, {1, 0, 0}},
      // roll 90 turns radar y into vehicle z
      {entry(0, 0, 0, 0, 0, 90), {0, 0, 1}, {0, 1, 0}},
  };
  for (std::size_t k = 0; k < cases.size(); ++k)
  {
    const Xyz got = reversed(cases[k].vehicle, cases[k].mounting);
    EXPECT_NEAR(got.x, cases[k].radar.x, 1e-5f) << "case " << k;
    EXPECT_NEAR(got.y, cases[k].radar.y, 1e-5f) << "case " << k;
    EXPECT_NEAR(got.z, cases[k].radar.z, 1e-5f) << "case " << k;
  }
}

TEST(StitchedPoint, DistanceAndAnglesFollowFromPosition)
{
  struct Case
  {
    Xyz p;
    float r, azimuth, elevation;
  };
  const std::vector<Case> cases{
      {{3, 4, 0}, 5, 53.130102f, 0},
      {{10, 0, 10}, 10, 0, 45},
      {{-3, 4, 1}, 5, -53.130102f, -18.434949f},  // behind the radar: plain arc tangent
      {{0, 2, 1}, 2, 90, 90},
      {{0, -2, -1}, 2, -90, -90},
  };
  for (const Case& c : cases)
  {
    const RD_DATA d = makeRdData(c.p.x, c.p.y, c.p.z, 1.5f, 20.0f, 30.0f, 1, 4, 12.25);
    EXPECT_FLOAT_EQ(d.r_xoy, c.r);
    EXPECT_NEAR(d.azimuth, c.azimuth, 1e-4f);
    EXPECT_NEAR(d.elevation, c.elevation, 1e-4f);
    EXPECT_EQ(d.x, c.p.x);
    EXPECT_EQ(d.v, 1.5f);
    EXPECT_EQ(d.snr, 20.0f);
    EXPECT_EQ(d.power, 30.0f);
    EXPECT_EQ(d.motion_state, 1u);
    EXPECT_EQ(d.radarId, 4u);
    EXPECT_EQ(d.timestamp, 12.25);
  }
  // At the origin both ratios are 0/0, so both angles are NaN.
  const RD_DATA origin = makeRdData(0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(std::isnan(origin.azimuth));
  EXPECT_TRUE(std::isnan(origin.elevation));
}

TEST(StitchRadarFrame, MatchingCalibrationsLeaveThePointsAndFillBothOutputs)
{
  const radar_msgs::RadarTarget f = frame(12.25, 3);
  const RadarCalibConfig_ mounting = entry(3.5f, -1.0f, 0.6f, 30, 5, -3);
  pcl::PointCloud<pcl::PointXYZI> cloud;
  std::vector<RD_DATA> points;
  // Identical forward and reverse entries cancel, so the points keep their coordinates; the return
  // value is the number of points added.
  ASSERT_EQ(stitchRadarFrame(f, 2, mounting, mounting, &cloud, &points), 3u);
  ASSERT_EQ(cloud.size(), 3u);
  ASSERT_EQ(points.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k)
  {
    EXPECT_NEAR(points[k].x, f.x[k], 1e-4f);
    EXPECT_NEAR(points[k].y, f.y[k], 1e-4f);
    EXPECT_NEAR(points[k].z, f.z[k], 1e-4f);
    EXPECT_EQ(cloud[k].x, points[k].x);
    // The cloud's intensity is the snr.
    EXPECT_EQ(cloud[k].intensity, f.snr[k]);
    EXPECT_EQ(points[k].v, f.v[k]);
    EXPECT_EQ(points[k].power, f.power[k]);
    EXPECT_EQ(points[k].motion_state, f.motion_state[k]);
    EXPECT_EQ(points[k].radarId, 2u);
    EXPECT_DOUBLE_EQ(points[k].timestamp, 12.25);
  }
}

TEST(StitchRadarFrame, ReverseThenForwardMovesIntoTheVehicleFrame)
{
  radar_msgs::RadarTarget f = frame(1.0, 1);
  f.x[0] = 5.0f;
  f.y[0] = 1.0f;
  f.z[0] = 2.0f;
  // The radar's message was already shifted by (4, 1, 2); the vehicle mounting is (1, 2, 3) turned by 90 degrees.
  std::vector<RD_DATA> points;
  // Reverse (4, 1, 2) takes (5, 1, 2) to (1, 0, 0); forward yaw 90 makes it (0, 1, 0) and the
  // shift (1, 2, 3) gives (1, 3, 3). A null cloud is accepted.
  stitchRadarFrame(f, 0, entry(4, 1, 2, 0, 0, 0), entry(1, 2, 3, 90, 0, 0), nullptr, &points);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_NEAR(points[0].x, 1.0f, 1e-5f);
  EXPECT_NEAR(points[0].y, 3.0f, 1e-5f);
  EXPECT_NEAR(points[0].z, 3.0f, 1e-5f);
}

TEST(StitchRadarFrame, ReadsNoArrayPastItsEnd)
{
  radar_msgs::RadarTarget f = frame(1.0, 4);
  f.power.resize(2);
  std::vector<RD_DATA> points;
  // With power cut to two entries only two points are complete, although targetNum says 4.
  EXPECT_EQ(completePointCount(f), 2u);
  EXPECT_EQ(stitchRadarFrame(f, 0, RadarCalibConfig_(), RadarCalibConfig_(), nullptr, &points), 2u);
  EXPECT_EQ(points.size(), 2u);

  f = frame(1.0, 4);
  f.targetNum = 0;
  EXPECT_EQ(stitchRadarFrame(f, 0, RadarCalibConfig_(), RadarCalibConfig_(), nullptr, &points), 0u);
  // targetNum 0 adds nothing, and the earlier two points remain: stitching appends to the vector
  // rather than clearing it.
  EXPECT_EQ(points.size(), 2u);
}

TEST(FrameCheck, ResultAndWarningPerLook)
{
  struct Case
  {
    int filled, expected;
    bool secondLook, ready;
    const char* warning;
  };
  // Each row is filled queues, expected radars, whether it is the second look, and the expected
  // readiness and warning.
  const std::vector<Case> cases{
      {0, 2, false, false, nullptr},
      {0, 2, true, true, "No Radar data received!!!"},
      {2, 2, false, true, nullptr},
      {1, 2, false, false, nullptr},
      {1, 2, true, false, nullptr},
      {6, 6, true, true, nullptr},
      {3, 2, false, true, "Abnormal condition!!!"},
  };
  for (const Case& c : cases)
  {
    const FrameCheck r = checkFrameQueues(c.filled, c.expected, c.secondLook);
    EXPECT_EQ(r.ready, c.ready) << c.filled << "/" << c.expected << " look " << c.secondLook;
    EXPECT_STREQ(r.warning, c.warning) << c.filled << "/" << c.expected << " look " << c.secondLook;
  }
}

TEST(PcdFilePath, StampWithSixDecimals)
{
  EXPECT_EQ(pcdFilePath("/data/rec", 12.25), "/data/rec/12.250000.pcd");
  // The stamp is rounded to six decimals and a leading "~" is kept as it is.
  EXPECT_EQ(pcdFilePath("~/data", 1700000000.1234567), "~/data/1700000000.123457.pcd");
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
