/*
 * Remembers which radars have ever delivered and when each warning was last given; due() is the
 * shared throttle, where a negative time means never reported, so a first report always goes out.
 */
#include "pcd_recorder/absence_reports.h"

void AbsenceReports::noteDelivered(const bool (&delivered)[kRadarCount])
{
  for (int i = 0; i < kRadarCount; ++i) seen_[i] = seen_[i] || delivered[i];
}

bool AbsenceReports::due(double& last, double nowSec) const
{
  // With interval 10: reported at 0, silent at 9.9, reported again at 10.
  if (last >= 0 && nowSec - last < interval_) return false;
  last = nowSec;
  return true;
}

bool AbsenceReports::reportLostFrames(const bool (&delivered)[kRadarCount], double nowSec)
{
  for (int i = 0; i < kRadarCount; ++i)
    if (seen_[i] && !delivered[i])
    {
      lastLost_ = nowSec;
      return true;
    }
  return due(lastLost_, nowSec);
}

bool AbsenceReports::reportNoData(int radar, double nowSec)
{
  if (radar < 0 || radar >= kRadarCount) return true;
  if (seen_[radar]) return true;
  return due(lastNoData_[radar], nowSec);
}
