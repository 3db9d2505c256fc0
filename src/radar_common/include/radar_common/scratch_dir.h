// Where programs put files that only live for a moment (the fuzz targets'
// file per input): memory-backed /dev/shm when there is one, so that such a
// file costs no disk work, else the temporary directory.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace radar_common
{

inline std::string scratchDir()
{
  struct stat st{};
  return ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : P_tmpdir;
}

}  // namespace radar_common
