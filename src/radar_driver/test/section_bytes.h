// Byte fixtures for section records: little-endian values written at
// explicit offsets, independent of the decoders' own layout tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace section_test
{

// Zero-filled buffer of fixed size whose setters write little-endian values at given offsets and
// return *this, so a fixture is built as one chain. Every byte goes through at(), so a write past
// the end throws std::out_of_range rather than growing the buffer.
class Bytes
{
public:
  explicit Bytes(size_t size) : data_(size, 0) {}

  Bytes& u8(size_t offset, uint8_t v) { return put(offset, v, 1); }
  Bytes& u16(size_t offset, uint16_t v) { return put(offset, v, 2); }
  Bytes& u32(size_t offset, uint32_t v) { return put(offset, v, 4); }
  Bytes& i16(size_t offset, int16_t v) { return put(offset, static_cast<uint16_t>(v), 2); }
  Bytes& i32(size_t offset, int32_t v) { return put(offset, static_cast<uint32_t>(v), 4); }
  // The float's bit pattern is copied into an integer and written like u32, so on an IEEE host
  // 1.0f lands as 00 00 80 3F.
  Bytes& f32(size_t offset, float v)
  {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return put(offset, bits, 4);
  }
  // Copies exactly n bytes with no terminator or padding; the caller keeps offset + n within size.
  Bytes& text(size_t offset, const char* s, size_t n)
  {
    std::memcpy(&data_.at(offset), s, n);
    return *this;
  }

  const uint8_t* data() const { return data_.data(); }
  uint8_t* data() { return data_.data(); }
  size_t size() const { return data_.size(); }
  const std::vector<uint8_t>& vector() const { return data_; }

private:
  // Byte i takes bits 8i to 8i+7, so u16(0, 0x1234) writes 34 12, and i16 of -2, cast to 0xFFFE,
  // writes FE FF.
  Bytes& put(size_t offset, uint64_t v, size_t width)
  {
    for (size_t i = 0; i < width; ++i) data_.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }

  std::vector<uint8_t> data_;
};

}  // namespace section_test
