// Timing helper of the benchmark programs.
#pragma once

#include <algorithm>
#include <chrono>

// Runs `work` `repeats` times per round and returns the fastest round's
// microseconds per call: the least disturbed by other load on the machine.
template <typename F>
double bestMicroseconds(int rounds, int repeats, F&& work)
{
  using Clock = std::chrono::steady_clock;
  double best = 1e300;
  for (int r = 0; r < rounds; ++r)
  {
    const auto start = Clock::now();
    for (int i = 0; i < repeats; ++i) work();
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats;
    best = std::min(best, us);
  }
  return best;
}
