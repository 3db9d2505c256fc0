/*
 * Turns a sliding deque of frame stamps into a rate: the gaps between the held stamps divided by
 * the time they span.
 */
#include "area_rate.h"

#include <algorithm>

AreaRate::AreaRate(int window) : window_(std::max(window, 1)) {}

float AreaRate::add(double stampSec)
{
  history_.push_back(stampSec);
  if (history_.size() >= static_cast<std::size_t>(window_) + 2) history_.pop_front();
  const double span = history_.back() - history_.front();
  return static_cast<float>(static_cast<double>(history_.size() - 1) / span);
}
