/*
 * Classifies steps of a frame id counter that wraps at 16 bits, updating the caller's reset and
 * lost counters. It formats colored terminal reports for bad verdicts and tracks the udp frame
 * rate over a sliding window of arrival times.
 */
#include "radar_driver/frame_checks.h"

#include <cstdio>
#include <limits>

namespace radar_driver
{

namespace
{
bool wrapsTo(uint32_t current, uint32_t previous)
{
  // Counts steps from previous up past 0xFFFF round to current; previous 0xFFFD and current 2 make
  // 5 steps.
  return previous <= 0xFFFF && current < previous && 0x10000 - previous + current <= kMaxStepsAcrossWrap;
}
}  // namespace

FrameIdVerdict frameNumCheck(uint32_t current, uint32_t previous, uint32_t& resetCount, uint32_t& lostCount)
{
  if (current - previous == 1) return FrameIdVerdict::InOrder;
  if (current == 0 && previous == 0xFFFF) return FrameIdVerdict::Wrapped;
  // After the two good cases, any other jump to 0, or a backward step that is not a short wrap,
  // counts as a reset.
  if (current == 0 || (current < previous && !wrapsTo(current, previous)))
  {
    ++resetCount;
    return FrameIdVerdict::Reset;
  }
  if (current > previous + 1)
  {
    // e.g. previous 2 and current 5 add 2 lost frames.
    lostCount += current - previous - 1;
    return FrameIdVerdict::Lost;
  }
  if (current < previous)
  {
    lostCount += current - previous + 0xFFFE;
    return FrameIdVerdict::LostAcrossWrap;
  }
  return FrameIdVerdict::Repeated;
}

namespace
{
std::string format(const char* fmt, const std::string& radarNum, const char* text, uint32_t current,
                   uint32_t previous)
{
  char line[512];
  // Arguments follow kRed's %s%s%s%u%s%u%s order; anything past 511 characters is cut off.
  std::snprintf(line, sizeof(line), fmt, ">>>\tRadar ", radarNum.c_str(), text, current,
                ", previous Frame ID is: ", previous, "\n");
  return line;
}
}  // namespace

std::string frameIdReport(FrameIdVerdict verdict, const std::string& radarNum, uint32_t current, uint32_t previous)
{
  const char* const kRed = "\033[0m\033[1;31m%s%s%s%u%s%u%s\033[0m";
  switch (verdict)
  {
    case FrameIdVerdict::Reset:
      return "\033[0m\033[1;33m>>>\tRadar " + radarNum + " reset !!!\n\033[0m";
    case FrameIdVerdict::Lost:
    case FrameIdVerdict::LostAcrossWrap:
      return format(kRed, radarNum, " lost some frames!!!\t--\tCurrent Frame ID is: ", current, previous);
    case FrameIdVerdict::Repeated:
      return format(kRed, radarNum, " Frame ID repeats!!!\t--\tCurrent Frame ID is: ", current, previous);
    // InOrder and Wrapped give no report.
    default:
      return std::string();
  }
}

float FrameRateWindow::update(double t)
{
  times_.push_back(t);
  while (times_.size() > static_cast<size_t>(intervals_) + 1) times_.pop_front();
  const double entries = static_cast<double>(times_.size());
  rate_ = static_cast<float>((entries - 1.0) / (t - times_.front()));
  return rate_;
}

std::string lowRateReport(const std::string& radarNum, float rate)
{
  char number[64];
  std::snprintf(number, sizeof(number), "%f", rate);
  return "\033[0m\033[1;31m>>>\tRadar " + radarNum + " udp frequency is too low!!!\t--\tFrequency is: " +
         number + "\n\033[0m";
}

}  // namespace radar_driver
