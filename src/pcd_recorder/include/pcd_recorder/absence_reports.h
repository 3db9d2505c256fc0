// Which warnings about missing radars a recorder cycle prints. A radar that
// delivered before and misses a cycle points at lost frames: it is reported
// every cycle. A radar that never delivered anything is absent rather than
// losing frames: it is reported at its first cycle, then at most once per
// interval, so that it does not flood the console.
#pragma once

#include <cstddef>

class AbsenceReports
{
public:
  static constexpr int kRadarCount = 6;

  explicit AbsenceReports(double intervalSec = 10.0) : interval_(intervalSec) {}

  // The radars whose queue holds a frame in this cycle.
  void noteDelivered(const bool (&delivered)[kRadarCount]);

  // Whether to warn "Lost radar frames" for a cycle in which fewer radars
  // delivered than expected: always while a radar that delivered before is
  // missing, otherwise (only never-seen radars are missing) throttled.
  bool reportLostFrames(const bool (&delivered)[kRadarCount], double nowSec);

  // Whether to warn "No data received from RD_radar" for a radar missing in
  // this cycle.
  bool reportNoData(int radar, double nowSec);

private:
  bool due(double& last, double nowSec) const;

  double interval_;
  bool seen_[kRadarCount] = {};
  double lastNoData_[kRadarCount] = {-1, -1, -1, -1, -1, -1};
  double lastLost_ = -1;
};
