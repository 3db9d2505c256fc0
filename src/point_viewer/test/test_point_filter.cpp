// Per-message point viewer work: limits, filter switches, extreme flags,
// area count, calibration choice and the published cloud layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "area_rate.h"
#include "radar_common/calibration_choice.h"
#include "point_viewer/cloud_message.h"
#include "point_viewer/point_filter.h"

namespace
{
// One input point; makeMessage derives snr, power and motion_state from the point's index.
struct Pt
{
  float x, y, z, v, elevation;
  uint16_t validFlg;
  int16_t extremeFlag;
};

// Builds a message whose targetNum matches the point count; with withReservedH false, reserved_h
// stays empty, as in old-layout messages.
radar_msgs::RadarTarget makeMessage(const std::vector<Pt>& points, bool withReservedH = true)
{
  radar_msgs::RadarTarget m;
  m.targetNum = static_cast<uint32_t>(points.size());
  for (std::size_t i = 0; i < points.size(); ++i)
  {
    const Pt& p = points[i];
    m.x.push_back(p.x);
    m.y.push_back(p.y);
    m.z.push_back(p.z);
    m.v.push_back(p.v);
    m.elevation.push_back(p.elevation);
    // snr, power and motion_state grow with the index so points can be told apart: point 1 gets
    // snr 11, power 21 and motion_state 1.
    m.snr.push_back(10.0f + i);
    m.power.push_back(20.0f + i);
    m.valid_flg.push_back(p.validFlg);
    m.motion_state.push_back(static_cast<uint16_t>(i % 2));
    if (withReservedH) m.reserved_h.push_back(p.extremeFlag);
  }
  return m;
}

// Collects the x values; with default settings the tests expect them unchanged, so x names each
// point.
std::vector<float> xs(const RadarCloud& cloud)
{
  std::vector<float> out;
  for (const PointXYZVSPFM& p : cloud) out.push_back(p.x);
  return out;
}
}  // namespace

TEST(PointFilter, CalibrationMovesPointsAndKeepsMeasurements)
{
  PointFilterSettings s;
  s.calibration.x = 1.0f;
  s.calibration.yaw = static_cast<float>(M_PI / 2);
  // A yaw of 90 degrees turns (2, 0) into (0, 2), and the x translation of 1 then gives (1, 2),
  // while z stays 0.5.
  const radar_msgs::RadarTarget m = makeMessage({{2, 0, 0.5f, -1.5f, 3, 7, 0}, {0, 0, 0, 0.25f, 0, 1, 0}});
  RadarClouds out;
  buildRadarClouds(m, s, out);

  ASSERT_EQ(2u, out.all.size());
  EXPECT_NEAR(1.0f, out.all[0].x, 1e-6);
  EXPECT_NEAR(2.0f, out.all[0].y, 1e-6);
  EXPECT_FLOAT_EQ(0.5f, out.all[0].z);
  EXPECT_FLOAT_EQ(-1.5f, out.all[0].velocity);
  EXPECT_FLOAT_EQ(10.0f, out.all[0].snr);
  EXPECT_FLOAT_EQ(20.0f, out.all[0].power);
  EXPECT_EQ(7, out.all[0].valid_flg);
  EXPECT_EQ(0, out.all[0].motion_state);
  EXPECT_EQ(1, out.all[1].motion_state);
  EXPECT_FLOAT_EQ(21.0f, out.all[1].power);
}

TEST(PointFilter, HeightAndElevationLimitsAtTheirBoundaries)
{
  // The NaN cases check that comparisons failing on NaN reject the point.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case
  {
    const char* name;
    float z, elevation, elevLimit;
    bool kept;
  };
  // The limits are inclusive: exactly 60 m, or an elevation equal to the limit, is kept, while
  // 0.01 beyond is not.
  const Case cases[] = {
      {"z at the upper limit", 60.0f, 0, 360, true},
      {"z above the upper limit", 60.01f, 0, 360, false},
      {"z at the lower limit", -60.0f, 0, 360, true},
      {"z below the lower limit", -60.01f, 0, 360, false},
      {"elevation at minus the limit", 0, -10.0f, 10, true},
      {"elevation at the limit", 0, 10.0f, 10, true},
      {"elevation beyond the limit", 0, 10.5f, 10, false},
      {"z not a number", nan, 0, 360, false},
      {"elevation not a number", 0, nan, 360, false},
  };
  for (const Case& c : cases)
  {
    PointFilterSettings s;
    s.elevLimit = c.elevLimit;
    RadarClouds out;
    buildRadarClouds(makeMessage({{1, 1, c.z, 0, c.elevation, 0, 0}}), s, out);
    EXPECT_EQ(c.kept ? 1u : 0u, out.all.size()) << c.name;
  }
}

TEST(PointFilter, FilteredCloudBySwitchTable)
{
  // Points: x marks the point; v and valid_flg drive the filter.
  const std::vector<Pt> points = {
      {1, 0, 0, -0.6f, 0, 0, 0},  // fast, flag 0
      {2, 0, 0, 0.5f, 0, 0, 0},   // at the threshold (not fast), flag 0
      {3, 0, 0, 0.7f, 0, 3, 0},   // fast, flag 3
      {4, 0, 0, 0.0f, 0, 3, 0},   // slow, flag 3
      {5, 0, 99, 2.0f, 0, 0, 0},  // fast, flag 0, but above the height limit
  };
  struct Case
  {
    const char* v;
    const char* vld;
    std::vector<int> list;
    std::vector<float> filteredX;
  };
  // With filterV 0.5, fast means |v| above 0.5, so -0.6 and 0.7 pass and 0.5 does not. Point 5
  // never reaches a filtered cloud because the height limit drops it first.
  const Case cases[] = {
      {"on", "off", {}, {1, 3}},
      {"off", "on", {3}, {3, 4}},
      {"off", "on", {0, 0}, {1, 1, 2, 2}},  // duplicated entry: added twice
      {"on", "on", {0, 3}, {1, 3}},
      {"on", "on", {0, 0}, {1, 1}},
      {"ON", "off", {}, {}},
      {"on", "ON", {0}, {}},
      {"off", "off", {0}, {}},
      {"", "on", {0}, {}},
  };
  // In the case "on"/"on" with {0, 0}, point 1 is fast and listed twice, so it gets two copies;
  // point 3 is fast but flag 3 is not listed. Mixed-case or empty switches give an empty filtered
  // cloud.
  for (const Case& c : cases)
  {
    PointFilterSettings s;
    s.velocitySwitch = c.v;
    s.validitySwitch = c.vld;
    s.validFlgList = c.list;
    s.filterV = 0.5f;
    RadarClouds out;
    buildRadarClouds(makeMessage(points), s, out);
    EXPECT_EQ(c.filteredX, xs(out.filtered)) << "v=" << c.v << " vld=" << c.vld;
    // The full cloud does not depend on the switches: it holds points 1 to 4, and point 5 is
    // dropped by height.
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4}), xs(out.all));
  }
}

TEST(PointFilter, ExtremeCloudByLowByteOfTheFlag)
{
  // Only the low byte counts: 0x01FB is extreme, 0x00FE is not, and -1 has the low byte 0xFF.
  const std::vector<Pt> points = {
      {1, 0, 0, 0, 0, 0, 0x00DF}, {2, 0, 0, 0, 0, 0, 0x01FB}, {3, 0, 0, 0, 0, 0, 0x00FF},
      {4, 0, 0, 0, 0, 0, 0x00FE}, {5, 0, 0, 0, 0, 0, -1 /* 0xFFFF */}, {6, 0, 0, 0, 0, 0, 0x0000},
      {7, 0, 99, 0, 0, 0, 0x00DF},  // dropped by the height limit
  };
  PointFilterSettings s;
  s.extremeSwitch = "on";
  RadarClouds out;
  buildRadarClouds(makeMessage(points), s, out);
  EXPECT_EQ((std::vector<float>{1, 2, 3, 5}), xs(out.extreme));

  // Switch matching is case-sensitive, so "On" turns off the extreme cloud, and the reused out is
  // cleared before it is filled.
  s.extremeSwitch = "On";
  buildRadarClouds(makeMessage(points), s, out);
  EXPECT_TRUE(out.extreme.empty());

  // Old-layout messages carry no extreme flags at all.
  s.extremeSwitch = "on";
  buildRadarClouds(makeMessage(points, false), s, out);
  EXPECT_TRUE(out.extreme.empty());
  // Without flags the extreme cloud stays empty, yet the six points within the limits still go to
  // the full cloud.
  EXPECT_EQ(6u, out.all.size());
}

TEST(PointFilter, AreaCountIncludesDroppedPointsAndIsStrict)
{
  PointFilterSettings s;
  s.areaCheck = true;
  // The area covers x in (0, 10) and y in (-2, 2) and is open at every edge.
  const float area[4] = {0, 10, -2, 2};
  std::copy(area, area + 4, s.areaLimit);
  const std::vector<Pt> points = {
      {5, 0, 0, 0, 0, 0, 0},    // inside
      {5, 1, 99, 0, 0, 0, 0},   // inside, dropped by the height limit
      {0, 0, 0, 0, 0, 0, 0},    // on the x min edge
      {5, 2, 0, 0, 0, 0, 0},    // on the y max edge
      {11, 0, 0, 0, 0, 0, 0},   // outside
  };
  RadarClouds out;
  buildRadarClouds(makeMessage(points), s, out);
  // Two points are counted: the one inside and the inside one dropped by height; the edge points
  // and the outside one are not.
  EXPECT_EQ(2, out.areaCount);
  EXPECT_EQ(4u, out.all.size());

  s.areaCheck = false;
  buildRadarClouds(makeMessage(points), s, out);
  // With areaCheck off, the count is reset to 0 and never increased.
  EXPECT_EQ(0, out.areaCount);
}

TEST(PointFilter, ShortArraysLimitThePointsRead)
{
  radar_msgs::RadarTarget m = makeMessage({{1, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0, 0}});
  // pointsRead is the minimum of targetNum 5 and every array size, which here is snr's 2.
  m.targetNum = 5;      // announces more than it holds
  m.snr.resize(2);      // one column shorter still
  PointFilterSettings s;
  RadarClouds out;
  buildRadarClouds(m, s, out);
  EXPECT_EQ(2u, out.pointsRead);
  EXPECT_EQ((std::vector<float>{1, 2}), xs(out.all));

  // Now targetNum 1 is below every array size, so only point 1 is read.
  m.targetNum = 1;      // fewer announced than held: the count rules
  buildRadarClouds(m, s, out);
  EXPECT_EQ((std::vector<float>{1}), xs(out.all));
}

TEST(PointCloudMessage, LayoutOfThePublishedCloud)
{
  PointFilterSettings s;
  RadarClouds out;
  buildRadarClouds(makeMessage({{1, 2, 3, -4, 0, 0x1234, 0}, {5, 6, 7, 8, 0, 9, 0}}), s, out);
  sensor_msgs::PointCloud2 msg;
  const ros::Time stamp(1234, 5678);
  fillCloudMessage(out.all, "car", stamp, msg);

  EXPECT_EQ("car", msg.header.frame_id);
  EXPECT_EQ(stamp, msg.header.stamp);
  EXPECT_EQ(0u, msg.header.seq);
  EXPECT_EQ(1u, msg.height);
  EXPECT_EQ(2u, msg.width);
  // The point type is 32 bytes: x, y, z and a padding float take 16, then three floats and two
  // uint16 values fill the other 16.
  EXPECT_EQ(32u, msg.point_step);
  EXPECT_EQ(64u, msg.row_step);
  EXPECT_EQ(64u, msg.data.size());
  EXPECT_FALSE(msg.is_bigendian);
  EXPECT_TRUE(msg.is_dense);

  struct Field
  {
    const char* name;
    uint32_t offset;
    uint8_t datatype;
  };
  // In PointCloud2 field codes, datatype 7 is FLOAT32 and 4 is UINT16; offset 12 is the padding
  // float, which has no field.
  const Field fields[] = {{"x", 0, 7},      {"y", 4, 7},         {"z", 8, 7},
                          {"velocity", 16, 7}, {"snr", 20, 7},   {"power", 24, 7},
                          {"valid_flg", 28, 4}, {"motion_state", 30, 4}};
  ASSERT_EQ(8u, msg.fields.size());
  for (std::size_t i = 0; i < 8; ++i)
  {
    EXPECT_EQ(fields[i].name, msg.fields[i].name);
    EXPECT_EQ(fields[i].offset, msg.fields[i].offset) << fields[i].name;
    EXPECT_EQ(fields[i].datatype, msg.fields[i].datatype) << fields[i].name;
    EXPECT_EQ(1u, msg.fields[i].count) << fields[i].name;
  }

  // Second point, read back from the bytes little-endian.
  const uint8_t* p = msg.data.data() + 32;
  float velocity;
  std::memcpy(&velocity, p + 16, 4);
  EXPECT_FLOAT_EQ(8.0f, velocity);
  EXPECT_EQ(9, p[28] | (p[29] << 8));
  // The first point's valid_flg of 0x1234, read back in little-endian byte order.
  EXPECT_EQ(0x1234, msg.data[28] | (msg.data[29] << 8));
}

TEST(PointCloudMessage, EmptyMessageGivesEmptyClouds)
{
  PointFilterSettings s;
  s.velocitySwitch = "on";
  s.extremeSwitch = "on";
  RadarClouds out;
  // The first call leaves points in all three clouds, so the second call shows that they are
  // cleared and not added to.
  buildRadarClouds(makeMessage({{1, 0, 0, 9, 0, 0, 0xDF}}), s, out);  // leaves points behind
  buildRadarClouds(makeMessage({}), s, out);
  for (const RadarCloud* cloud : {&out.all, &out.filtered, &out.extreme})
  {
    sensor_msgs::PointCloud2 msg;
    fillCloudMessage(*cloud, "car", ros::Time(1, 0), msg);
    // An empty cloud still publishes one row with the full field layout and no data.
    EXPECT_EQ(0u, msg.width);
    EXPECT_EQ(1u, msg.height);
    EXPECT_EQ(32u, msg.point_step);
    EXPECT_EQ(8u, msg.fields.size());
    EXPECT_TRUE(msg.data.empty());
  }
}

TEST(CalibrationChoice, RadarNumberSelectsTheEntry)
{
  RadarCalibConfigSet_ set;
  // Entries are indexed by radar number, and only 2 and 5 are valid.
  set.entries[2].valid = true;
  set.entries[2].x = 3.5f;
  set.entries[5].valid = true;
  set.entries[5].roll = 0.25f;
  struct Case
  {
    std::string radarNum;
    bool chosen;
    float x, roll;
  };
  // Leading zeros are accepted, so "02" selects 2; missing, negative, non-numeric, trailing-text,
  // empty and too-large numbers are all refused.
  const Case cases[] = {
      {"2", true, 3.5f, 0}, {"5", true, 0, 0.25f}, {"02", true, 3.5f, 0},
      {"1", false, 0, 0},   // no line for radar 1
      {"6", false, 0, 0},   {"-1", false, 0, 0}, {"front", false, 0, 0}, {"", false, 0, 0},
      {"2a", false, 0, 0},  {"99999999999", false, 0, 0},
  };
  for (const Case& c : cases)
  {
    RadarCalibConfig_ out;
    // Preset to 42 so that a refused choice can be seen to reset out to zero values.
    out.x = 42.0f;
    std::string problem;
    EXPECT_EQ(c.chosen, selectCalibration(set, c.radarNum, out, problem)) << c.radarNum;
    EXPECT_EQ(c.chosen, problem.empty()) << c.radarNum << ": " << problem;
    EXPECT_FLOAT_EQ(c.x, out.x) << c.radarNum;
    EXPECT_FLOAT_EQ(c.roll, out.roll) << c.radarNum;
  }
}

TEST(AreaRate, HistorySlidesOverWindowPlusOne)
{
  AreaRate rate(2);
  // A window of 2 keeps up to three stamps, and the rate is the number of gaps divided by the
  // span.
  EXPECT_TRUE(std::isnan(rate.add(10.0)));  // one entry: 0 / 0
  EXPECT_FLOAT_EQ(2.0f, rate.add(10.5));    // 1 / 0.5
  EXPECT_FLOAT_EQ(2.0f, rate.add(11.0));    // 2 / 1.0
  EXPECT_EQ(3u, rate.size());
  // A fourth stamp brings the history to window + 2 entries, so the oldest is dropped.
  EXPECT_FLOAT_EQ(0.8f, rate.add(13.0));    // 10.0 dropped: 2 / (13.0 - 10.5)
  EXPECT_EQ(3u, rate.size());
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
