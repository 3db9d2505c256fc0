/*
 * Picks one radar's mounting calibration from a parsed set. The radar number text must be one to
 * three digits with a value below kRadarCalibCount, and the entry it names must have been marked
 * valid.
 */
#include "radar_common/calibration_choice.h"

#include "radar_common/radar_number.h"

bool selectCalibration(const RadarCalibConfigSet_& set, const std::string& radarNum, RadarCalibConfig_& out,
                       std::string& problem)
{
  // out is reset first, so on either failure the caller holds a zeroed, invalid entry instead of
  // stale values.
  out = RadarCalibConfig_();
  int index = 0;
  if (!radar_common::calibrationIndexOf(radarNum, static_cast<int>(kRadarCalibCount), index))
  {
    problem = "radar number \"" + radarNum + "\" is not a number from 0 to 5";
    return false;
  }
  if (!set.entries[index].valid)
  {
    problem = "no valid calibration line for radar " + std::to_string(index);
    return false;
  }
  out = set.entries[index];
  return true;
}
