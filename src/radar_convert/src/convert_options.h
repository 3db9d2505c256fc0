// Command line of radar_convert.
#pragma once

#include <string>
#include <vector>

#include "radar_driver/driver_parameters.h"

namespace radar_driver
{

struct ConvertOptions
{
  std::string capture;      // capture file, "-" for standard input
  std::string bagPath;      // empty: no bag
  std::string pcdDir;       // empty: no PCD files
  std::string topicNamespace;  // the driver's namespace: topics go to /NS/Radar_point_N, ...
  DriverParameters driver;  // radar_num, od_sw, hm_sw, ego_*, freq_check, time offsets, raw_frames, replay_filter

  // Point clouds: the point viewer's in the bag, the recorder's in PCD files.
  std::string calibFile;          // empty: identity, and no viewer clouds in the bag
  std::string calibReversedFile;  // the recorder's reverse calibration; empty: identity
  int calibIndex = -1;            // calibration entry 0 to 5; -1: the radar number
  float elevLimit = 360.0f, zMax = 60.0f, zMin = -60.0f;
  std::string velocitySwitch = "off", validitySwitch = "off", extremeSwitch = "off";
  float filterV = 0.0f;
  std::vector<int> validFlgList;

  bool quiet = false;  // no progress line
  bool help = false;
};

std::string convertHelpText(const std::string& program);

// Parses the arguments after the program name. False with a message in
// `error` on a bad option or value.
bool parseConvertOptions(const std::vector<std::string>& args, ConvertOptions& out, std::string& error);

// The calibration entry the options select: --calib-index, else the radar
// number when it is 0 to 5, else -1.
int calibrationIndex(const ConvertOptions& options);

}  // namespace radar_driver
