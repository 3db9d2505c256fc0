/*
 * Formats and draws the converter's progress line. progressText builds the text from the frame and
 * byte counts and the elapsed seconds, and estimates the time left from the share of bytes read.
 * ProgressLine keeps the start time and the time of the last drawing. update redraws at most every
 * 250 ms, and clear erases the line only if update has drawn it.
 */
#include "progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace radar_driver
{

std::string progressText(uint64_t frames, uint64_t bytesRead, int64_t totalBytes, double seconds)
{
  char text[160];
  // Zero elapsed seconds gives a rate of 0 rather than a division by zero.
  const double rate = seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
  if (totalBytes > 0)
  {
    const double done = static_cast<double>(bytesRead) / static_cast<double>(totalBytes);
    // The time left assumes the byte rate so far holds. With 137 of 274 MB read in 10 s, done is
    // 0.5 and left is 10 · 0.5 / 0.5 = 10 s. With nothing read yet it is 0.
    const double left = done > 0 && seconds > 0 ? seconds * (1 - done) / done : 0.0;
    // Rounded to whole seconds, then split into minutes and seconds: 75.6 s becomes 76 and shows
    // as 1:16.
    const long secondsLeft = static_cast<long>(left + 0.5);
    std::snprintf(text, sizeof(text), "%llu frames, %.0f%% of %.1f MB, %.0f frames/s, %ld:%02ld left",
                  static_cast<unsigned long long>(frames), 100.0 * done, static_cast<double>(totalBytes) / 1e6, rate,
                  secondsLeft / 60, secondsLeft % 60);
  }
  else
  {
    // A total of zero or less, as for a pipe, leaves no percentage or estimate, only the bytes
    // read.
    std::snprintf(text, sizeof(text), "%llu frames, %.1f MB read, %.0f frames/s",
                  static_cast<unsigned long long>(frames), static_cast<double>(bytesRead) / 1e6, rate);
  }
  return text;
}

// The line stays off when not asked for or when standard error is not a terminal, so logs and
// redirected output get no carriage-return text.
ProgressLine::ProgressLine(bool enabled, int64_t totalBytes)
  : enabled_(enabled && ::isatty(STDERR_FILENO) == 1),
    total_(totalBytes),
    start_(std::chrono::steady_clock::now()),
    last_(start_)
{
}

void ProgressLine::update(uint64_t frames, uint64_t bytesRead)
{
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // Calls closer than 250 ms to the last drawing return without output, however often the caller
  // asks.
  if (now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // "\r\033[K" goes to column zero and erases the line before drawing. The closing "\r" leaves the
  // cursor at the start, so the next redraw or clear overwrites it.
  std::fprintf(stderr, "\r\033[Kradar_convert: %s\r", progressText(frames, bytesRead, total_, seconds).c_str());
  std::fflush(stderr);
  shown_ = true;
}

void ProgressLine::clear()
{
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace radar_driver
