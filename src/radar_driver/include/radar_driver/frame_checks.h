// Frame ID continuity and frame rate checks, and the console reports they
// print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace radar_driver
{

enum class FrameIdVerdict
{
  InOrder,
  Wrapped,
  Reset,
  Lost,
  LostAcrossWrap,
  Repeated
};

// A step back of the frame ID is a wrap of the 16-bit counter only when the
// counter, running on from the previous ID through 0xFFFF and 0, reaches the
// current ID within this many steps (so the previous ID lies near 0xFFFF
// and the current one near 0, and fewer frames than this were lost). Any
// other step back is a restart of the radar (or of a replayed capture).
constexpr uint32_t kMaxStepsAcrossWrap = 1024;

// Compares two frame IDs (a 16-bit counter carried in 32 bits) and updates
// the reset and lost counters: a restart counts as a reset, a wrap with
// missing IDs as lost frames.
FrameIdVerdict frameNumCheck(uint32_t current, uint32_t previous, uint32_t& resetCount, uint32_t& lostCount);

// The coloured console line for a verdict; empty for InOrder and Wrapped.
std::string frameIdReport(FrameIdVerdict verdict, const std::string& radarNum, uint32_t current,
                          uint32_t previous);

// Frame rate over the last `intervals` frame intervals.
class FrameRateWindow
{
public:
  FrameRateWindow(unsigned intervals, double lowestRate) : intervals_(intervals), lowestRate_(lowestRate) {}

  // Adds a frame time (seconds) and returns the measured rate; NaN while the
  // window holds a single time.
  float update(double t);

  float rate() const { return rate_; }
  bool tooLow() const { return lowestRate_ > rate_; }
  size_t size() const { return times_.size(); }

private:
  unsigned intervals_;
  double lowestRate_;
  std::deque<double> times_;
  float rate_ = 0.0f;
};

std::string lowRateReport(const std::string& radarNum, float rate);

}  // namespace radar_driver
