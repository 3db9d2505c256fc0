// RadarTarget filling from point stores of both layouts (no master).
#include <gtest/gtest.h>

#include <vector>

#include "radar_driver/frame_encoder.h"
#include "radar_driver/point_messages.h"

using namespace radar_driver;
using radar_common::degreesToRadians;
using radar_common::MountingTransform;

namespace
{

// driverResetCount 6 differs from every record's reset count, so its use in the new layout shows.
PointFrameInfo info()
{
  PointFrameInfo i;
  i.frameId = 4711;
  i.stamp = ros::Time(12, 345);
  i.frameIdText = "RD_3";
  i.radarId = 3;
  i.driverResetCount = 6;
  return i;
}

TEST(PointMessages, OldLayoutColumns)
{
  std::vector<OldPointRecord> points(2);
  // The fields are in record order: x, y, z, v, azimuth, elevation, SNR, power, valid flag, reset
  // count, time-out count and the last 16-bit value. The scaled ones come out as hundredths, so x
  // -150 gives -1.5.
  points[0] = OldPointRecord{-150, 200, 30, -250, 1234, -567, 65535, 100, 1, 9, -3, 77};
  points[1] = OldPointRecord{1, 2, 3, 4, 5, 6, 7, 8, 0, 10, 11, 12};
  const std::vector<uint8_t> store = oldPointSection(points).payload;
  radar_msgs::RadarTarget m;
  // Columns left over from an earlier frame must be emptied when the old layout has nothing for
  // them.
  m.existance_probability = {1, 2};  // left over from an earlier frame
  m.reserved_o = {1.0f};
  // An all-zero transform leaves positions as decoded.
  fillRadarTargetOld(store.data(), 2, MountingTransform(0, 0, 0, 0, 0, 0), info(), m);

  EXPECT_EQ(m.header.seq, 4711u);
  EXPECT_EQ(m.header.stamp, ros::Time(12, 345));
  EXPECT_EQ(m.header.frame_id, "RD_3");
  EXPECT_EQ(m.radarID, 3u);
  EXPECT_EQ(m.frameCnt, 0u);
  // The old layout yields type 1 and polar state 0, and frameCnt stays 0.
  EXPECT_EQ(m.type, 1u);
  EXPECT_EQ(m.targetNum, 2u);
  EXPECT_EQ(m.polarState, 0u);
  EXPECT_EQ(m.x, (std::vector<float>{-1.5f, 0.01f}));
  EXPECT_EQ(m.y, (std::vector<float>{2.0f, 0.02f}));
  // Expected values are written as count × 0.01f, so they are the same float product as the
  // scaling.
  EXPECT_EQ(m.z, (std::vector<float>{30 * 0.01f, 3 * 0.01f}));
  EXPECT_EQ(m.v, (std::vector<float>{-250 * 0.01f, 4 * 0.01f}));
  EXPECT_EQ(m.azimuth, (std::vector<float>{1234 * 0.01f, 5 * 0.01f}));
  EXPECT_EQ(m.elevation, (std::vector<float>{-567 * 0.01f, 6 * 0.01f}));
  // SNR 65535 stays positive because the field is unsigned.
  EXPECT_EQ(m.snr[0], 65535 * 0.01f);
  EXPECT_EQ(m.power[1], 8 * 0.01f);
  EXPECT_EQ(m.valid_flg, (std::vector<uint16_t>{1, 0}));
  // The old record has no motion state, and every point gets 255.
  EXPECT_EQ(m.motion_state, (std::vector<uint16_t>{255, 255}));
  // The reset count comes from the records here, unlike in the new layout.
  EXPECT_EQ(m.reset_cnt, (std::vector<uint16_t>{9, 10}));
  EXPECT_EQ(m.odTimeoutCnt, (std::vector<int16_t>{-3, 11}));
  EXPECT_EQ(m.reserved_a, (std::vector<uint16_t>{77, 12}));
  EXPECT_TRUE(m.existance_probability.empty());
  EXPECT_TRUE(m.detection_class.empty());
  EXPECT_TRUE(m.reserved_b.empty() && m.reserved_c.empty() && m.reserved_d.empty() && m.reserved_e.empty());
  EXPECT_TRUE(m.reserved_f.empty() && m.reserved_g.empty() && m.reserved_h.empty() && m.reserved_i.empty());
  EXPECT_TRUE(m.reserved_j.empty() && m.reserved_k.empty() && m.reserved_l.empty() && m.reserved_m.empty());
  EXPECT_TRUE(m.reserved_n.empty() && m.reserved_o.empty());
}

TEST(PointMessages, NewLayoutColumns)
{
  std::vector<NewPointRecord> points(1);
  NewPointRecord& p = points[0];
  p.x = 1.25f;
  p.y = -2.5f;
  p.z = 0.75f;
  p.v = -3.0f;
  p.azimuth = -200;
  p.elevation = 150;
  p.snr = 65535;
  p.power = 4000;
  p.validFlag = 1;
  p.existenceProbability = 99;
  p.motionState = 1;
  p.detectionClass = 4;
  p.frameLostCount = 5;
  p.reservedB = 0xB0B0;
  // The flags word is kept whole in reserved_c and is also split into reserved_h, reserved_i and
  // reserved_j.
  p.flags = 0x1234;
  p.reservedD = 0xD0D0;
  p.reservedE = 0xE0E0;
  const std::vector<uint8_t> store = newPointSection(points).payload;
  radar_msgs::RadarTarget m;
  // A leftover value: the new layout has no time-out column and must empty it.
  m.odTimeoutCnt = {5};
  fillRadarTargetNew(store.data(), 1, MountingTransform(0, 0, 0, 0, 0, 0), info(), m);

  EXPECT_EQ(m.targetNum, 1u);
  EXPECT_EQ(m.x[0], 1.25f);
  EXPECT_EQ(m.y[0], -2.5f);
  EXPECT_EQ(m.z[0], 0.75f);
  EXPECT_EQ(m.v[0], -3.0f);
  EXPECT_EQ(m.azimuth[0], -200 * 0.01f);
  EXPECT_EQ(m.elevation[0], 150 * 0.01f);
  EXPECT_EQ(m.snr[0], 65535 * 0.01f);
  EXPECT_EQ(m.power[0], 4000 * 0.01f);
  EXPECT_EQ(m.valid_flg[0], 1);
  EXPECT_EQ(m.existance_probability[0], 99);
  EXPECT_EQ(m.motion_state[0], 1);
  EXPECT_EQ(m.detection_class[0], 4);
  EXPECT_EQ(m.reset_cnt[0], 6);  // the driver's reset counter, not the record
  // reserved_a carries the record's frame-lost count of 5.
  EXPECT_EQ(m.reserved_a[0], 5);
  EXPECT_EQ(m.reserved_b[0], 0xB0B0);
  EXPECT_EQ(m.reserved_c[0], 0x1234);
  EXPECT_EQ(m.reserved_d[0], 0xD0D0);
  EXPECT_EQ(m.reserved_e[0], 0xE0E0);
  // 0x1234 splits into 0x12 from the high byte, 3 from bits 4 to 7 and 1 from bits 2 and 3.
  EXPECT_EQ(m.reserved_h[0], 0x12);
  EXPECT_EQ(m.reserved_i[0], 3);
  EXPECT_EQ(m.reserved_j[0], 1);
  EXPECT_TRUE(m.odTimeoutCnt.empty());
  EXPECT_TRUE(m.reserved_f.empty() && m.reserved_g.empty());
  EXPECT_TRUE(m.reserved_k.empty() && m.reserved_l.empty() && m.reserved_m.empty() && m.reserved_n.empty() &&
              m.reserved_o.empty());
}

TEST(PointMessages, MountingTransformMovesPositionsOnly)
{
  std::vector<NewPointRecord> points(1);
  points[0].x = 1;
  points[0].v = 2;
  points[0].azimuth = 300;
  const std::vector<uint8_t> store = newPointSection(points).payload;
  radar_msgs::RadarTarget m;
  // A point at x 1, turned a quarter turn onto the y axis and shifted by (1, 2, 3), lands at (1,
  // 3, 3). Velocity 2 and azimuth 300, scaled to 3, are not moved.
  fillRadarTargetNew(store.data(), 1, MountingTransform(1, 2, 3, degreesToRadians(90), 0, 0), info(), m);
  EXPECT_NEAR(m.x[0], 1, 1e-6);
  EXPECT_NEAR(m.y[0], 3, 1e-6);
  EXPECT_NEAR(m.z[0], 3, 1e-6);
  EXPECT_EQ(m.v[0], 2);
  EXPECT_EQ(m.azimuth[0], 3);
}

}  // namespace
