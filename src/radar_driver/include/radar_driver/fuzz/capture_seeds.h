// Seed inputs of the capture file fuzz target (a capture file as it is),
// written with the capture writer and the frame encoder, and the pieces other
// capture file seeds are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "radar_driver/capture_bytes.h"
#include "radar_driver/fuzz/datagram_seeds.h"

namespace radar_driver
{
namespace fuzz
{

// Every format in both byte orders with every link type, IPv4 with and
// without options, IPv6 and VLAN tags; several interfaces and sections;
// records that are no radar datagram; cut, oversized and broken records.
std::vector<NamedInput> captureSeeds();

// Every capture format and every link type the capture writer knows.
constexpr size_t kFormatCount = 5;
constexpr size_t kLinkCount = 6;
extern const CaptureFormat kFormats[kFormatCount];
extern const LinkKind kLinks[kLinkCount];

// 1.7e9 s plus `step` tenths of a millisecond.
CaptureTime at(uint32_t step);

// Endpoints of a datagram in IPv6.
UdpEndpoints ipv6();

}  // namespace fuzz
}  // namespace radar_driver
