// The calibration reader on arbitrary file contents: any input is read to its
// end, inside the reader's buffers, and only finite values are taken. The
// bytes reach the reader's line loop through a stream over memory; the path
// checks before it are the unit test's.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "radar_common/radar_calibration.h"

namespace
{
bool finite(const RadarCalibConfig_& c)
{
  return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && std::isfinite(c.yaw) &&
         std::isfinite(c.pitch) && std::isfinite(c.roll);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0) return 0;  // no line to read
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!file) std::abort();
  RadarCalibConfigSet_ set;
  const int result = readRadarCalibrationLines(file, &set);
  std::fclose(file);
  if (result != 0) std::abort();
  for (const RadarCalibConfig_& entry : set.entries)
    if (entry.valid && !finite(entry)) std::abort();
  return 0;
}
