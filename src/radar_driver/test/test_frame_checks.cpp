// Frame ID continuity and frame rate checks.
#include <gtest/gtest.h>

#include <cmath>

#include "radar_driver/frame_checks.h"

using namespace radar_driver;

namespace
{

TEST(FrameNumCheck, Table)
{
  // For each case: the previous and current frame IDs, the expected verdict, and how much the
  // reset and lost counters must grow.
  struct Case
  {
    uint32_t previous, current;
    FrameIdVerdict verdict;
    uint32_t resets, lost;
  };
  // By these cases, a loss across the wrap counts (0x10000 - previous) + current - 2 lost frames,
  // e.g. 0xFFF0 to 5 gives 16 + 5 - 2 = 19. Only 0xFFFF to 0 is a plain wrap; 0xFFFE to 0 and 500
  // to 0 are resets. A step back of more than kMaxStepsAcrossWrap steps counts as a reset.
  const Case cases[] = {
      {7, 8, FrameIdVerdict::InOrder, 0, 0},
      {8, 9, FrameIdVerdict::InOrder, 0, 0},
      {7, 10, FrameIdVerdict::Lost, 0, 2},
      {0xFFFF, 0, FrameIdVerdict::Wrapped, 0, 0},
      {0xFFF0, 5, FrameIdVerdict::LostAcrossWrap, 0, 19},
      {500, 0, FrameIdVerdict::Reset, 1, 0},
      {0, 1, FrameIdVerdict::InOrder, 0, 0},
      {12, 12, FrameIdVerdict::Repeated, 0, 0},
      {0xFFFE, 0, FrameIdVerdict::Reset, 1, 0},
      // A step back that the counter cannot have wrapped to is a restart,
      // not tens of thousands of lost frames.
      {4974, 1, FrameIdVerdict::Reset, 1, 0},
      {4974, 1234, FrameIdVerdict::Reset, 1, 0},
      {3, 2, FrameIdVerdict::Reset, 1, 0},
      {40000, 100, FrameIdVerdict::Reset, 1, 0},
      {0x12345, 7, FrameIdVerdict::Reset, 1, 0},  // no 16-bit ID
      // Wraps: from near 0xFFFF to near 0, within kMaxStepsAcrossWrap steps.
      {0xFFFF, 1, FrameIdVerdict::LostAcrossWrap, 0, 0},
      {0x10000 - kMaxStepsAcrossWrap + 1, 1, FrameIdVerdict::LostAcrossWrap, 0, kMaxStepsAcrossWrap - 2},
      {0x10000 - kMaxStepsAcrossWrap, 1, FrameIdVerdict::Reset, 1, 0},
      {0xFFFF, kMaxStepsAcrossWrap, FrameIdVerdict::Reset, 1, 0},
  };
  for (const Case& c : cases)
  {
    // The counters start away from zero so that the test proves they are added to, not
    // overwritten.
    uint32_t resets = 100, lost = 1000;
    EXPECT_EQ(frameNumCheck(c.current, c.previous, resets, lost), c.verdict) << c.previous << " -> " << c.current;
    EXPECT_EQ(resets, 100 + c.resets) << c.previous << " -> " << c.current;
    EXPECT_EQ(lost, 1000 + c.lost) << c.previous << " -> " << c.current;
  }
}

TEST(FrameNumCheck, ReportsAsText)
{
  // Verdicts that need no report (in order, plain wrap) give an empty string. Reset is printed in
  // yellow and loss or repeat in red, using ANSI escape sequences.
  EXPECT_EQ(frameIdReport(FrameIdVerdict::InOrder, "1", 8, 7), "");
  EXPECT_EQ(frameIdReport(FrameIdVerdict::Wrapped, "1", 0, 0xFFFF), "");
  EXPECT_EQ(frameIdReport(FrameIdVerdict::Reset, "3", 0, 500), "\033[0m\033[1;33m>>>\tRadar 3 reset !!!\n\033[0m");
  EXPECT_EQ(frameIdReport(FrameIdVerdict::Lost, "1", 10, 7),
            "\033[0m\033[1;31m>>>\tRadar 1 lost some frames!!!\t--\tCurrent Frame ID is: 10, previous Frame ID is: "
            "7\n\033[0m");
  EXPECT_EQ(frameIdReport(FrameIdVerdict::LostAcrossWrap, "1", 5, 65520),
            "\033[0m\033[1;31m>>>\tRadar 1 lost some frames!!!\t--\tCurrent Frame ID is: 5, previous Frame ID is: "
            "65520\n\033[0m");
  EXPECT_EQ(frameIdReport(FrameIdVerdict::Repeated, "12", 12, 12),
            "\033[0m\033[1;31m>>>\tRadar 12 Frame ID repeats!!!\t--\tCurrent Frame ID is: 12, previous Frame ID is: "
            "12\n\033[0m");
}

TEST(FrameRateWindow, RateOverWindow)
{
  // A window of 10 intervals holds at most 11 times. The first update has a single time, so the
  // rate is 0/0, which is NaN and not counted as too low.
  FrameRateWindow window(10, 15.0);
  // First call: one time in the window, 0/0.
  EXPECT_TRUE(std::isnan(window.update(100.0)));
  EXPECT_FALSE(window.tooLow());
  for (int i = 1; i <= 30; ++i)
  {
    // Times 0.1 apart give 10 Hz, below the limit of 15, from the second update on.
    const float rate = window.update(100.0 + 0.1 * i);
    EXPECT_NEAR(rate, 10.0f, 1e-3f) << i;
    EXPECT_TRUE(window.tooLow());
    EXPECT_LE(window.size(), 11u);
  }
  EXPECT_EQ(window.size(), 11u);
}

TEST(FrameRateWindow, FastEnoughIsNotLow)
{
  FrameRateWindow window(4, 15.0);
  // Ten times 0.05 apart. The window of 4 keeps the last five (0.25 to 0.45), giving 20 Hz, which
  // is not low.
  for (int i = 0; i < 10; ++i) window.update(0.05 * i);
  EXPECT_NEAR(window.rate(), 20.0f, 1e-3f);
  EXPECT_FALSE(window.tooLow());
  // A pause brings the rate of the window down: 4 intervals over 1.15 s.
  window.update(0.45 + 1.0);
  EXPECT_NEAR(window.rate(), 4.0 / 1.15, 1e-3);
  EXPECT_TRUE(window.tooLow());
}

TEST(FrameRateWindow, ReportAsText)
{
  // The rate is printed with six decimals.
  EXPECT_EQ(lowRateReport("2", 10.0f),
            "\033[0m\033[1;31m>>>\tRadar 2 udp frequency is too low!!!\t--\tFrequency is: 10.000000\n\033[0m");
}

}  // namespace
