// Appends little-endian values to a byte vector; the encoders' building block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "radar_driver/byte_order.h"

namespace radar_driver
{

// Collects output in one growing vector; every appender returns the writer so calls chain, e.g.
// u16(1).u8(2) appends 01 00 02.
class ByteWriter
{
public:
  ByteWriter& u8(uint8_t v)
  {
    bytes_.push_back(v);
    return *this;
  }
  ByteWriter& u16(uint16_t v)
  {
    uint8_t b[2];
    storeU16(b, v);
    return raw(b, 2);
  }
  // Keeps the two's-complement bit pattern, so -2 is written as FE FF.
  ByteWriter& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
  ByteWriter& u32(uint32_t v)
  {
    uint8_t b[4];
    storeU32(b, v);
    return raw(b, 4);
  }
  ByteWriter& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  ByteWriter& f32(float v)
  {
    uint8_t b[4];
    storeF32(b, v);
    return raw(b, 4);
  }
  // Appends the first n bytes at `data` unchanged; with n zero nothing is added.
  ByteWriter& raw(const void* data, size_t n)
  {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
    return *this;
  }
  ByteWriter& raw(const std::vector<uint8_t>& data) { return raw(data.data(), data.size()); }
  ByteWriter& zeros(size_t n)
  {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }

  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // Moves the bytes out, leaving the writer's vector in a valid but unspecified state, so clear it
  // before writing again.
  std::vector<uint8_t> take() { return std::move(bytes_); }

private:
  std::vector<uint8_t> bytes_;
};

}  // namespace radar_driver
