/*
 * Prints a prefixed console line for each key at most once per interval. Reports that arrive
 * inside the interval are only counted, and that count is added to the next line that is printed
 * for the key.
 */
#include "radar_driver/console_throttle.h"

#include <cstdio>

namespace radar_driver
{

void ConsoleThrottle::report(const std::string& key, const char* format, ...)
{
  const auto now = std::chrono::steady_clock::now();
  auto found = entries_.find(key);
  if (found != entries_.end() && now - found->second.last < interval_)
  {
    ++found->second.held;
    return;
  }
  Entry& entry = entries_[key];
  char text[512];
  va_list args;
  va_start(args, format);
  // Text longer than 511 characters is cut off by vsnprintf, which always leaves room for the
  // terminator.
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (entry.held > 0)
    std::printf("%s%s (%llu more like this held back)\n", prefix_.c_str(), text,
                static_cast<unsigned long long>(entry.held));
  else
    std::printf("%s%s\n", prefix_.c_str(), text);
  std::fflush(stdout);
  // The time is reset only when a line is actually printed, so a steady flood of reports gives one
  // line per interval.
  entry.last = now;
  entry.held = 0;
}

}  // namespace radar_driver
