#include "radar_common/calibration_choice.h"

#include <cctype>

namespace
{
// Decimal radar number in the range of the calibration set, whole string.
bool radarIndex(const std::string& text, int& index)
{
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (const char ch : text)
  {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
    value = value * 10 + (ch - '0');
  }
  if (value >= static_cast<int>(kRadarCalibCount)) return false;
  index = value;
  return true;
}
}  // namespace

bool selectCalibration(const RadarCalibConfigSet_& set, const std::string& radarNum, RadarCalibConfig_& out,
                       std::string& problem)
{
  out = RadarCalibConfig_();
  int index = 0;
  if (!radarIndex(radarNum, index))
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
