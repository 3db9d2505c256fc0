// Input of the converter's fuzz target: the driver's settings byte (as in
// datagram_input.h; its host time step is unused, the capture times stamp
// the datagrams), the converter's settings byte, then a capture file.
#pragma once

#include <cstdint>
#include <vector>

namespace radar_driver
{
namespace fuzz
{

constexpr size_t kConvertHeader = 2;

// Bits of the converter's settings byte.
enum : uint8_t
{
  kBag = 1 << 0,        // a bag, written by the bag writer's thread
  kClouds = 1 << 1,     // the point viewer's clouds into the bag, every switch on, a mounting calibration
  kPcd = 1 << 2,        // a PCD file per frame, with a reverse and a forward calibration
  kRawFrames = 1 << 3,  // raw_frames 1: every assembled frame into the bag as well
  kFilter = 1 << 4,     // the capture filter "udp port 9504"
  kStreamed = 1 << 5,   // the file read in pieces, as from a pipe, instead of in one piece from memory
  kNamespace = 1 << 6   // topics under a namespace
};

inline std::vector<uint8_t> encodeConvertInput(uint8_t driverSettings, uint8_t convertSettings,
                                               const std::vector<uint8_t>& capture)
{
  std::vector<uint8_t> out{driverSettings, convertSettings};
  out.insert(out.end(), capture.begin(), capture.end());
  return out;
}

}  // namespace fuzz
}  // namespace radar_driver
