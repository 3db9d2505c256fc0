// Rate limit for console complaints about bad input: a kind of complaint is
// printed at most once per interval, with the number of repeats held back.
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <string>

namespace radar_driver
{

class ConsoleThrottle
{
public:
  explicit ConsoleThrottle(std::string prefix, double intervalSec = 5.0)
    : prefix_(std::move(prefix)), interval_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(intervalSec)))
  {
  }

  void setPrefix(const std::string& prefix) { prefix_ = prefix; }

  // printf-style; `key` groups complaints of one kind. The line is written to
  // standard output after the prefix, with an end of line.
  void report(const std::string& key, const char* format, ...) __attribute__((format(printf, 3, 4)));

private:
  struct Entry
  {
    std::chrono::steady_clock::time_point last;
    uint64_t held = 0;
  };
  std::string prefix_;
  std::chrono::steady_clock::duration interval_;
  std::map<std::string, Entry> entries_;
};

}  // namespace radar_driver
