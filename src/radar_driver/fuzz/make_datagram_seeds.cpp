// Writes the seed inputs of the driver's fuzz target into the directory given
// as the only argument (default: the current one).
#include <fstream>
#include <iostream>
#include <string>

#include "datagram_seeds.h"

int main(int argc, char** argv)
{
  const std::string dir = argc > 1 ? argv[1] : ".";
  bool ok = true;
  for (const radar_driver::fuzz::NamedInput& seed : radar_driver::fuzz::datagramSeeds())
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
