// The body of every seed program: writes the named inputs into the directory
// given as the only argument (default: the current one).
#pragma once

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "radar_driver/fuzz/datagram_seeds.h"

namespace radar_driver
{
namespace fuzz
{

inline int writeSeedFiles(int argc, char** argv, const std::vector<NamedInput>& seeds)
{
  const std::string dir = argc > 1 ? argv[1] : ".";
  bool ok = true;
  for (const NamedInput& seed : seeds)
  {
    std::ofstream out(dir + "/" + seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
    ok = ok && static_cast<bool>(out);
  }
  if (!ok)
  {
    std::cerr << "cannot write the seed files into " << dir << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace fuzz
}  // namespace radar_driver
