// Seed inputs of the capture file fuzz target (a capture file as it is) and
// of the converter fuzz target (convert_input.h), written with the capture
// writer and the frame encoder.
#pragma once

#include <vector>

#include "datagram_seeds.h"

namespace radar_driver
{
namespace fuzz
{

// Every format in both byte orders with every link type, IPv4 with and
// without options, IPv6 and VLAN tags; several interfaces and sections;
// records that are no radar datagram; cut, oversized and broken records.
std::vector<NamedInput> captureSeeds();

// Capture files of the datagram seeds' frames and faults and of maximal
// frames, behind the converter's settings bytes.
std::vector<NamedInput> convertSeeds();

}  // namespace fuzz
}  // namespace radar_driver
