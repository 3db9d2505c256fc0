// Writes the seed inputs of the converter's fuzz target into the directory given as
// the only argument (default: the current one).
#include "convert_seeds.h"
#include "radar_driver/fuzz/seed_files.h"

int main(int argc, char** argv)
{
  return radar_driver::fuzz::writeSeedFiles(argc, argv, radar_driver::fuzz::convertSeeds());
}
