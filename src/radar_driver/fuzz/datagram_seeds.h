// Seed inputs of the driver's fuzz target (format in datagram_input.h), for
// the seed program and for tests that run the seeds through the node.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace radar_driver
{
namespace fuzz
{

struct NamedInput
{
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<NamedInput> datagramSeeds();

}  // namespace fuzz
}  // namespace radar_driver
