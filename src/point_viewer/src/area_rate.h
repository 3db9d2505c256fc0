// Rate of frames that had points in the watched area, over a sliding window.
#pragma once

#include <deque>

class AreaRate
{
public:
  // `window` frames of rate; the history keeps window + 1 stamps. At least 1.
  explicit AreaRate(int window = 1);

  // Adds a counted frame (stamp in s) and returns the rate over the history,
  // (entries - 1) / (newest - oldest); not a number while only one is held.
  float add(double stampSec);

  std::size_t size() const { return history_.size(); }

private:
  std::deque<double> history_;
  int window_;
};
