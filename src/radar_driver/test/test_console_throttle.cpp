// Throttled console complaints.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "radar_driver/console_throttle.h"

using radar_driver::ConsoleThrottle;

namespace
{

TEST(ConsoleThrottle, OneLinePerKindAndIntervalWithHeldBackCount)
{
  // Prefix "RD_7 " and an interval of 0.2 s: the four later "a" reports are held back, "b" is a
  // kind of its own, and after 300 ms the next "a" is printed with the held-back count of 4.
  ConsoleThrottle throttle("RD_7 ", 0.2);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 5; ++i) throttle.report("a", "bad thing %d", i);
  throttle.report("b", "other thing");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  throttle.report("a", "bad thing %d", 9);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "RD_7 bad thing 0\n"
            "RD_7 other thing\n"
            "RD_7 bad thing 9 (4 more like this held back)\n");
}

TEST(ConsoleThrottle, LongLinesAreCut)
{
  ConsoleThrottle throttle("");
  const std::string longText(2000, 'x');
  testing::internal::CaptureStdout();
  throttle.report("k", "%s", longText.c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  // A 2000-character message is printed as its first 511 characters and a newline.
  EXPECT_EQ(out, std::string(511, 'x') + "\n");
}

}  // namespace
