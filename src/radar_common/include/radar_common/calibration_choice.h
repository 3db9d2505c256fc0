// Picks this radar's entry from a calibration set.
#pragma once

#include <string>

#include "radar_common/radar_calibration.h"

// Stores the entry for `radarNum` (a decimal number 0 to 5) in `out` and
// returns true. Otherwise `out` is the identity calibration, `problem` says
// why, and the result is false.
bool selectCalibration(const RadarCalibConfigSet_& set, const std::string& radarNum, RadarCalibConfig_& out,
                       std::string& problem);
