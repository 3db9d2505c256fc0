// Seed inputs of the driver's fuzz target (format in datagram_input.h), for
// the seed program and for tests that run the seeds through the node.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "radar_driver/frame_encoder.h"

namespace radar_driver
{
namespace fuzz
{

struct NamedInput
{
  std::string name;
  std::vector<uint8_t> bytes;
};

// A datagram sequence of the seeds, with the settings byte it is fuzzed with.
struct DatagramRun
{
  std::string name;
  uint8_t settings;
  std::vector<Datagram> datagrams;
};

// Small frames of both layouts with every section kind, and the same with
// packet faults.
std::vector<DatagramRun> datagramRuns();
// Each run as an input of the datagram target (datagram_input.h).
std::vector<NamedInput> datagramSeeds();

}  // namespace fuzz
}  // namespace radar_driver
