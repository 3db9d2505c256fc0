// The calibration reader on arbitrary file contents: any readable file is
// read to its end, inside the reader's buffers, and only finite values are
// taken.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "radar_common/radar_calibration.h"

namespace
{
// The reader takes a path, so every input goes through this process's file.
const std::string kPath = std::string(P_tmpdir) + "/radar_common_fuzz_calibration." + std::to_string(getpid());

struct RemoveAtExit
{
  ~RemoveAtExit() { std::remove(kPath.c_str()); }
} removeAtExit;

bool finite(const RadarCalibConfig_& c)
{
  return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && std::isfinite(c.yaw) &&
         std::isfinite(c.pitch) && std::isfinite(c.roll);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::ofstream(kPath, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  RadarCalibConfigSet_ set;
  if (readRadarCalibrationConfig(kPath.c_str(), &set) != 0) std::abort();
  for (const RadarCalibConfig_& entry : set.entries)
    if (entry.valid && !finite(entry)) std::abort();
  return 0;
}
