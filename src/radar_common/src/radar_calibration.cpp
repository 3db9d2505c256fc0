/*
 * Reads radar mounting calibration from a file or an open stream, one line at a time. Each line
 * with "Radar4D_" and no '#' needs a radar number, '=' and six finite comma-separated numbers. The
 * first three numbers are stored as they are, and the three angles are converted from degrees to
 * radians. A good line marks its entry valid and replaces any earlier line for the same radar. A
 * bad line is reported and skipped, and entries no line names keep what the caller put there.
 */
#include "radar_common/radar_calibration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "radar_common/radar_number.h"
#include "radar_common/units.h"

namespace
{
const char kKey[] = "Radar4D_";
using radar_common::kRadiansPerDegreeF;

bool allFinite(const float* values, int count)
{
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

void parseLine(const char* line, RadarCalibConfigSet_* set)
{
  // A '#' anywhere drops the line, not only at its start.
  if (std::strchr(line, '#')) return;
  const char* key = std::strstr(line, kKey);
  if (!key) return;

  const char* afterKey = key + sizeof(kKey) - 1;
  // The number is read from the text right after the key, clamped to the int range, so
  // "Radar4D_3=..." gives 3.
  const int n = radar_common::radarNumberValue(afterKey);
  const char* equals = std::strchr(afterKey, '=');

  float v[6];
  // All six numbers must be read and finite. "Radar4D_1=1,2,3,90,0,0" gives x 1, y 2, z 3 and a
  // yaw of 90 degrees, about 1.5708 rad.
  const bool numbersRead =
      equals && std::sscanf(equals + 1, "%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6 &&
      allFinite(v, 6);
  // A number outside 0 to 5, a missing '=' or a bad number list is reported and the set is left
  // unchanged.
  if (n < 0 || n >= static_cast<int>(kRadarCalibCount) || !numbersRead)
  {
    printf("Radar4D_%d parameter format abnormal\n", n);
    return;
  }

  RadarCalibConfig_& entry = set->entries[n];
  entry.valid = true;
  entry.x = v[0];
  entry.y = v[1];
  entry.z = v[2];
  // The angles are scaled in single precision by kRadiansPerDegreeF.
  entry.yaw = v[3] * kRadiansPerDegreeF;
  entry.pitch = v[4] * kRadiansPerDegreeF;
  entry.roll = v[5] * kRadiansPerDegreeF;
}
}  // namespace

int readRadarCalibrationConfig(const char* path, RadarCalibConfigSet_* set)
{
  if (!path || !set)
  {
    puts("please pass correct parameters!");
    return -1;
  }
  // access checks readability for the real user ID, and the stat below rejects directories and
  // devices.
  if (access(path, R_OK) != 0)
  {
    printf("can not access %s\n", path);
    return -1;
  }
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode))
  {
    puts("error mode");
    return -1;
  }
  FILE* file = fopen(path, "r");
  if (!file)
  {
    printf("read %s failed\n", path);
    return -1;
  }

  const int result = readRadarCalibrationLines(file, set);
  // The file is closed whatever the parsing gave.
  fclose(file);
  return result;
}

int readRadarCalibrationLines(FILE* file, RadarCalibConfigSet_* set)
{
  if (!file || !set)
  {
    puts("please pass correct parameters!");
    return -1;
  }
  char* line = nullptr;
  size_t capacity = 0;
  while (getline(&line, &capacity, file) != -1) parseLine(line, set);
  free(line);
  // Returns 0 even when no line was valid, so callers have to check the valid flags.
  return 0;
}
