// Seed inputs of the converter's fuzz target (convert_input.h): capture
// files of the datagram seeds' frames and faults and of maximal frames,
// behind the converter's settings bytes.
#pragma once

#include <vector>

#include "radar_driver/fuzz/datagram_seeds.h"

namespace radar_driver
{
namespace fuzz
{

std::vector<NamedInput> convertSeeds();

}  // namespace fuzz
}  // namespace radar_driver
