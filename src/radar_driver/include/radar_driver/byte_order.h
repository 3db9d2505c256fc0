// Little-endian loads and stores for the radar's wire data. Callers check
// that the bytes exist before calling; these only assemble the values.
#pragma once

#include <cstddef>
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

// `count` consecutive little-endian floats; on a little-endian host the bytes
// already are the values.
inline void loadF32Array(const uint8_t* p, size_t count, float* out)
{
  if (count == 0) return;  // `out` may then be null, which memcpy must not get
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(out, p, count * sizeof(float));
#else
  for (size_t i = 0; i < count; ++i) out[i] = loadF32(p + 4 * i);
#endif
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

// Big-endian (network order) loads and stores, for IP and UDP headers.
inline uint16_t loadU16BE(const uint8_t* p)
{
  return static_cast<uint16_t>((static_cast<uint16_t>(p[0]) << 8) | p[1]);
}

inline uint32_t loadU32BE(const uint8_t* p)
{
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void storeU16BE(uint8_t* p, uint16_t v)
{
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

}  // namespace radar_driver
