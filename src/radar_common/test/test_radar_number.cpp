// Readings of the radar number and the topic names built from it.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "radar_common/radar_number.h"
#include "radar_common/radar_topics.h"

namespace
{

TEST(RadarNumber, Readings)
{
  // The cases show that radarIdOf takes the last character minus '0' even for a letter, and gives
  // 0 for empty text. radarNumberValue reads a leading decimal with an optional blank or sign and
  // clamps to the int range. calibrationIndexOf accepts "005" but refuses "0005", " 3" and "+3".
  struct Case
  {
    std::string text;
    int id;           // last character as a digit
    int value;        // leading decimal number, clamped
    int index;        // calibration entry of six, -1 for none
  };
  const std::vector<Case> cases{
      {"1", 1, 1, 1},
      {"0", 0, 0, 0},
      {"5", 5, 5, 5},
      {"6", 6, 6, -1},
      {"12", 2, 12, -1},
      {"005", 5, 5, 5},
      {"0005", 5, 5, -1},
      {"", 0, 0, -1},
      {"front", 't' - '0', 0, -1},
      {"3a", 'a' - '0', 3, -1},
      {" 3", 3, 3, -1},
      {"+3", 3, 3, -1},
      {"-1", 1, -1, -1},
      {"99999999999", 9, INT_MAX, -1},
      {"-99999999999", 9, INT_MIN, -1},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(c.id, radar_common::radarIdOf(c.text)) << '"' << c.text << '"';
    EXPECT_EQ(c.value, radar_common::radarNumberValue(c.text.c_str())) << '"' << c.text << '"';
    // The index is preset to -1, so a refusal must leave it untouched for the check that follows.
    int index = -1;
    // Six is the number of calibration entries, so "6" and "12" fall outside it.
    EXPECT_EQ(c.index >= 0, radar_common::calibrationIndexOf(c.text, 6, index)) << '"' << c.text << '"';
    EXPECT_EQ(c.index, index) << '"' << c.text << '"';
  }
}

TEST(RadarNumber, SystemTopicsEndWithTheirSuffix)
{
  EXPECT_EQ("Radar_point_12_system_info", radar_common::systemInfoTopic("12"));
  EXPECT_EQ("Radar_point_12_system_state", radar_common::systemStateTopic("12"));
  // The third name differs from the second only in the case of "System_State".
  EXPECT_EQ("Radar_point_12_System_State", radar_common::systemStateNewTopic("12"));
}

TEST(RadarNumFitsTopic, NamesThatCannotEndATopicAreReported)
{
  struct Case
  {
    std::string radarNum;
    bool fits;
  };
  // Letters, digits, underscore, slash and empty text fit. A hyphen, blank, dot, tilde or
  // non-ASCII byte does not.
  const Case cases[] = {{"3", true},           {"10", true},          {"front_left", true}, {"", true},
                        {"a/b", true},         {"front-left", false}, {"front left", false}, {"3.5", false},
                        {"3 ", false},         {"~3", false},         {"\xc3\xa9", false}};
  for (const Case& c : cases)
  {
    testing::internal::CaptureStdout();
    const bool fits = radar_common::radarNumFitsTopic(c.radarNum, "Radar_point_" + c.radarNum);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.fits, fits) << c.radarNum;
    if (c.fits)
    {
      EXPECT_EQ("", console) << c.radarNum;
      continue;
    }
    // Only the start and end of the message are fixed, since the reason in parentheses varies. The
    // ASSERT_GT requires a non-empty reason and keeps both substr calls in range.
    const std::string start = "radar_num \"" + c.radarNum + "\" cannot be part of a topic name (";
    const std::string end = "); stopping\n";
    ASSERT_GT(console.size(), start.size() + end.size()) << console;
    EXPECT_EQ(start, console.substr(0, start.size())) << console;
    EXPECT_EQ(end, console.substr(console.size() - end.size())) << console;
  }
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
