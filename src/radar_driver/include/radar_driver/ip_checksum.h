// The Internet checksum (RFC 1071): the one's complement of the one's
// complement sum of 16-bit big-endian words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace radar_driver
{

// Adds `size` bytes to a running sum, an odd last byte as the high half of a
// word; the sum is neither folded nor complemented yet.
inline uint32_t checksumAdd(uint32_t sum, const uint8_t* p, size_t size)
{
  for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
  if (size % 2 != 0) sum += static_cast<uint32_t>(p[size - 1] << 8);
  return sum;
}

inline uint16_t checksumFinish(uint32_t sum)
{
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

}  // namespace radar_driver
