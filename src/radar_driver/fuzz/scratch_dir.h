// Where the fuzz targets put the files an input goes through: memory-backed
// /dev/shm when there is one, so that writing a file per input costs no disk
// work, else the temporary directory.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace radar_driver
{
namespace fuzz
{

inline std::string scratchDir()
{
  struct stat st{};
  return ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : P_tmpdir;
}

}  // namespace fuzz
}  // namespace radar_driver
