// Little-endian loads and stores for the radar's wire data. Callers check
// that the bytes exist before calling; these only assemble the values.
#pragma once

#include <cstdint>
#include <cstring>

namespace radar_driver
{

inline uint8_t loadU8(const uint8_t* p) { return p[0]; }

inline uint16_t loadU16(const uint8_t* p)
{
  return static_cast<uint16_t>(static_cast<uint16_t>(p[0]) | (static_cast<uint16_t>(p[1]) << 8));
}

inline int16_t loadI16(const uint8_t* p) { return static_cast<int16_t>(loadU16(p)); }

inline uint32_t loadU32(const uint8_t* p)
{
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline float loadF32(const uint8_t* p)
{
  const uint32_t bits = loadU32(p);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

inline void storeU16(uint8_t* p, uint16_t v)
{
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void storeU32(uint8_t* p, uint32_t v)
{
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline void storeF32(uint8_t* p, float v)
{
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof(bits));
  storeU32(p, bits);
}

// Big-endian (network order) loads, for IP and UDP headers.
inline uint16_t loadU16BE(const uint8_t* p)
{
  return static_cast<uint16_t>((static_cast<uint16_t>(p[0]) << 8) | p[1]);
}

inline uint32_t loadU32BE(const uint8_t* p)
{
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace radar_driver
