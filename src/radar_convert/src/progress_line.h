// The converter's progress line on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace radar_driver
{

// "1234 frames, 45% of 274.0 MB, 812 frames/s, 0:12 left"; without a known
// size (a pipe) "1234 frames, 123.4 MB read, 812 frames/s".
std::string progressText(uint64_t frames, uint64_t bytesRead, int64_t totalBytes, double seconds);

// Redraws the line on standard error at most four times a second, and only
// when standard error is a terminal.
class ProgressLine
{
public:
  ProgressLine(bool enabled, int64_t totalBytes);
  void update(uint64_t frames, uint64_t bytesRead);
  // Removes the line before the closing summary.
  void clear();

private:
  bool enabled_;
  int64_t total_;
  std::chrono::steady_clock::time_point start_, last_;
  bool shown_ = false;
};

}  // namespace radar_driver
