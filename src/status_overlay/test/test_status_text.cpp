// Overlay text composed from the receive statistics.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "status_text.h"

namespace
{
// Every field that appears in the text gets its own distinct value, so each expected line can only
// match its own field.
radar_msgs::RdInfo example()
{
  radar_msgs::RdInfo m;
  m.header.frame_id = "RD_1";
  m.comProtV_I = 1;
  m.comProtV_II = 2;
  m.frameID = 1001;
  m.cfarCount = 1002;
  m.targetNum = 1003;
  m.objNum = 1005;
  m.carSpeed = 12.345678f;
  m.carYawRate = -3.25f;
  m.gearState = 4;
  m.resetcnt = 1004;
  m.udpFrameLostCnt = 1010;
  m.RdFrameLostCnt = 1011;
  m.udpFreq = 9.87654f;
  m.timeSyncStatus = 0;
  m.velEstimate = 7.5f;
  m.gndK = 0.125f;
  m.gndB = -1.5f;
  m.pcl_time = 23.456789f;
  m.od_time = 34.567891f;
  // Not shown in the text.
  m.odTimeoutCnt = 77;
  m.frameLostCnt = 78;
  m.beforeAdcErrCnt = 79;
  m.afterAdcErrCnt = 80;
  return m;
}

// Splits on '\n' and drops the line ends. Text that is empty or ends with '\n' leaves start equal
// to the size. Any trailing piece without a line end fails the check and is not returned.
std::vector<std::string> lines(const std::string& text)
{
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "every line ends with a line end";
  return out;
}

// Most decimals are cut, not rounded. For example, 12.345678 becomes "12.34", 9.87654 becomes
// "9.87", and 23.456789 becomes "23.4". Some labels use ":\t" and others ": \t"; the spacing must
// match exactly.
const std::vector<std::string> kExampleLines = {
    "RD_1",
    "UDP Protocol : V1.2",
    "Frame id:\t1001",
    "Cfar number:\t1002",
    "PCL number:\t1003",
    "OD number:\t1005",
    "car speed:\t12.34 km/h",
    "car yaw rate:\t-3.25 deg/s",
    "car gear state:\tDrive",
    "Reset cnt:\t1004",
    "UDP frame lost cnt: \t1010",
    "RD Frame Lost Cnt: \t1011",
    "UDP freq: \t9.87",
    "Time Sync: \t0",
    "Estimated speed: \t7.50 km/h",
    "Ground K: \t0.125000",
    "Ground B: \t-1.500000",
    "PCL time: \t23.4 ms",
    "OD time: \t34.5 ms",
};
}  // namespace

TEST(StatusText, ExampleMessageLineByLine)
{
  StatusText status;
  // With timeSyncStatus 0 the time argument does not appear in the text, so there are 19 lines.
  EXPECT_EQ(kExampleLines, lines(status.update(example(), ros::Time(1001, 0))));
}

TEST(StatusText, TimeSyncOneAddsTheTimeDifference)
{
  radar_msgs::RdInfo m = example();
  m.timeSyncStatus = 1;
  m.header.stamp = ros::Time(1000, 250000000);
  StatusText status;
  const std::vector<std::string> got = lines(status.update(m, ros::Time(1001, 0)));
  ASSERT_EQ(20u, got.size());
  EXPECT_EQ("Time Sync: \t1", got[13]);
  // The difference is the header stamp minus the given time: 1000.25 - 1001 = -0.75. It is printed
  // with six decimals on an extra last line, index 19.
  EXPECT_EQ("Time diff: \t-0.750000 s", got[19]);

  // Stamps far apart in either direction.
  m.header.stamp = ros::Time(4294967295u, 0);
  // 4294967295 - 1 = 4294967294 and 0 - 4294967295 = -4294967295. Both lie outside the 32-bit
  // signed range, so they come out right only if the subtraction does not wrap.
  EXPECT_EQ("Time diff: \t4294967294.000000 s", lines(status.update(m, ros::Time(1, 0)))[19]);
  m.header.stamp = ros::Time(0, 0);
  EXPECT_EQ("Time diff: \t-4294967295.000000 s", lines(status.update(m, ros::Time(4294967295u, 0)))[19]);
}

TEST(StatusText, NumberFormatting)
{
  struct Case
  {
    const char* name;
    void (*change)(radar_msgs::RdInfo&);
    std::size_t line;
    std::string expected;
  };
  // Each case changes one field of the example and names the line index to check. The "-0.00" case
  // shows that the sign is kept. 1.99999999f is stored as exactly 2.0f, hence "2.0". The protocol
  // minor number prints as an integer, so 10 gives "V0.10".
  const Case cases[] = {
      {"negative reset count", [](radar_msgs::RdInfo& m) { m.resetcnt = -1; }, 9, "Reset cnt:\t-1"},
      {"small negative yaw rate", [](radar_msgs::RdInfo& m) { m.carYawRate = -0.001f; }, 7,
       "car yaw rate:\t-0.00 deg/s"},
      {"od time rounds to 2", [](radar_msgs::RdInfo& m) { m.od_time = 1.99999999f; }, 18, "OD time: \t2.0 ms"},
      {"pcl time cut, not rounded", [](radar_msgs::RdInfo& m) { m.pcl_time = 5.06f; }, 17, "PCL time: \t5.0 ms"},
      {"protocol 0.10", [](radar_msgs::RdInfo& m) { m.comProtV_I = 0; m.comProtV_II = 10; }, 1,
       "UDP Protocol : V0.10"},
      {"largest unsigned values", [](radar_msgs::RdInfo& m) { m.frameID = 4294967295u; }, 2,
       "Frame id:\t4294967295"},
      {"not a number stays readable",
       [](radar_msgs::RdInfo& m) { m.udpFreq = std::numeric_limits<float>::quiet_NaN(); }, 12, "UDP freq: \tnan"},
      {"infinity stays readable",
       [](radar_msgs::RdInfo& m) { m.carSpeed = -std::numeric_limits<float>::infinity(); }, 6,
       "car speed:\t-inf km/h"},
      {"huge value", [](radar_msgs::RdInfo& m) { m.velEstimate = 1e20f; }, 14,
       "Estimated speed: \t100000002004087734272.00 km/h"},
  };
  for (const Case& c : cases)
  {
    radar_msgs::RdInfo m = example();
    c.change(m);
    StatusText status;
    const std::vector<std::string> got = lines(status.update(m, ros::Time(0, 0)));
    // Every case keeps timeSyncStatus 0, so there is no time-diff line.
    ASSERT_EQ(19u, got.size()) << c.name;
    EXPECT_EQ(c.expected, got[c.line]) << c.name;
  }
}

TEST(StatusText, GearNameCarriesOverUnknownValues)
{
  StatusText first;
  radar_msgs::RdInfo m = example();
  m.gearState = 9;
  // An unknown gear on a fresh StatusText gives an empty name.
  EXPECT_EQ("car gear state:\t", lines(first.update(m, ros::Time(0, 0)))[8]);

  StatusText status;
  const char* names[] = {"None", "Park", "Reverse", "Neutral", "Drive", "Sports"};
  for (uint16_t g = 0; g < 6; ++g)
  {
    m.gearState = g;
    EXPECT_EQ(std::string("car gear state:\t") + names[g], lines(status.update(m, ros::Time(0, 0)))[8]);
  }
  m.gearState = 1;
  status.update(m, ros::Time(0, 0));
  m.gearState = 9;
  // After Park, the unknown value 9 keeps showing the last known name.
  EXPECT_EQ("car gear state:\tPark", lines(status.update(m, ros::Time(0, 0)))[8]);
}

TEST(StatusText, OtherSyncStatusKeepsTheText)
{
  radar_msgs::RdInfo m = example();
  m.timeSyncStatus = 2;
  StatusText status;
  // Status 2 on a fresh StatusText has no earlier text to keep, so it returns an empty string.
  EXPECT_EQ("", status.update(m, ros::Time(0, 0)));

  m.timeSyncStatus = 0;
  const std::string before = status.update(m, ros::Time(0, 0));
  m.timeSyncStatus = 2;
  m.frameID = 5;
  // Statuses other than 0 and 1 return the previous text unchanged, even though the frame id
  // changed.
  EXPECT_EQ(before, status.update(m, ros::Time(0, 0)));
  m.timeSyncStatus = 65535;
  EXPECT_EQ(before, status.update(m, ros::Time(0, 0)));
}

TEST(StatusText, OverlayIsCyanOnTransparent)
{
  jsk_rviz_plugins::OverlayText o;
  // fillOverlay copies the text and sets a cyan foreground at full alpha, a background with alpha
  // 0 and a text size of 10. The other checked fields stay at zero or empty.
  fillOverlay("abc", o);
  EXPECT_EQ(0, o.action);
  EXPECT_EQ(0, o.width);
  EXPECT_EQ(0, o.height);
  EXPECT_EQ(0, o.left);
  EXPECT_EQ(0, o.top);
  EXPECT_EQ(0, o.line_width);
  EXPECT_EQ("", o.font);
  EXPECT_FLOAT_EQ(10.0f, o.text_size);
  EXPECT_FLOAT_EQ(0.0f, o.fg_color.r);
  EXPECT_FLOAT_EQ(1.0f, o.fg_color.g);
  EXPECT_FLOAT_EQ(1.0f, o.fg_color.b);
  EXPECT_FLOAT_EQ(1.0f, o.fg_color.a);
  EXPECT_FLOAT_EQ(0.0f, o.bg_color.a);
  EXPECT_EQ("abc", o.text);
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
