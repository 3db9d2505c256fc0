// Field access for fixed-size little-endian section records.
//
// A record layout is written once as a template over an "io" object that
// visits every field at its byte offset; WireReader fills a struct from the
// bytes, WireWriter turns the struct back into bytes. Decoder and encoder
// thus share one description of each record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "radar_driver/byte_order.h"

namespace radar_driver
{
namespace sections
{
namespace detail
{
template <size_t N>
struct UnsignedOfSize;
template <>
struct UnsignedOfSize<1> { using type = uint8_t; };
template <>
struct UnsignedOfSize<2> { using type = uint16_t; };
template <>
struct UnsignedOfSize<4> { using type = uint32_t; };

inline void loadBits(const uint8_t* p, uint8_t& bits) { bits = loadU8(p); }
inline void loadBits(const uint8_t* p, uint16_t& bits) { bits = loadU16(p); }
inline void loadBits(const uint8_t* p, uint32_t& bits) { bits = loadU32(p); }
inline void storeBits(uint8_t* p, uint8_t bits) { p[0] = bits; }
inline void storeBits(uint8_t* p, uint16_t bits) { storeU16(p, bits); }
inline void storeBits(uint8_t* p, uint32_t bits) { storeU32(p, bits); }

inline bool fits(size_t size, size_t offset, size_t width) { return offset <= size && width <= size - offset; }
}  // namespace detail

// Reads fields from a record of `size` bytes. Fields that would reach past
// the record are left untouched, so a short record cannot be over-read.
class WireReader
{
public:
  WireReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // An integer or IEEE 754 float of the member's own width (1, 2 or 4 bytes).
  template <typename T>
  void field(size_t offset, T& value) const
  {
    load(offset, value);
  }

  // A value of wire type W converted into the member type T.
  template <typename W, typename T>
  void as(size_t offset, T& value) const
  {
    W raw{};
    if (load(offset, raw)) value = static_cast<T>(raw);
  }

  // Raw bytes copied unchanged into a fixed array (text fields, blocks).
  template <typename Array>
  void bytes(size_t offset, Array& array) const
  {
    const size_t n = sizeof(array[0]) * array.size();
    if (detail::fits(size_, offset, n)) std::memcpy(&array[0], data_ + offset, n);
  }

private:
  template <typename T>
  bool load(size_t offset, T& value) const
  {
    static_assert(std::is_arithmetic<T>::value, "wire fields are numbers");
    using Bits = typename detail::UnsignedOfSize<sizeof(T)>::type;
    if (!detail::fits(size_, offset, sizeof(T))) return false;
    Bits bits;
    detail::loadBits(data_ + offset, bits);
    std::memcpy(&value, &bits, sizeof(T));
    return true;
  }

  const uint8_t* data_;
  size_t size_;
};

// Reads fields from a record the caller has already checked to be whole, so
// nothing is checked per field: for records decoded by the thousand, where
// the per-field checks would cost more than the loads.
class WholeRecordReader
{
public:
  explicit WholeRecordReader(const uint8_t* data) : data_(data) {}

  template <typename T>
  void field(size_t offset, T& value) const
  {
    static_assert(std::is_arithmetic<T>::value, "wire fields are numbers");
    using Bits = typename detail::UnsignedOfSize<sizeof(T)>::type;
    Bits bits;
    detail::loadBits(data_ + offset, bits);
    std::memcpy(&value, &bits, sizeof(T));
  }

private:
  const uint8_t* data_;
};

// Writes fields into a record of `size` bytes; the inverse of WireReader.
class WireWriter
{
public:
  WireWriter(uint8_t* data, size_t size) : data_(data), size_(size) {}

  template <typename T>
  void field(size_t offset, const T& value) const
  {
    store(offset, value);
  }

  template <typename W, typename T>
  void as(size_t offset, const T& value) const
  {
    store(offset, static_cast<W>(value));
  }

  template <typename Array>
  void bytes(size_t offset, const Array& array) const
  {
    const size_t n = sizeof(array[0]) * array.size();
    if (detail::fits(size_, offset, n)) std::memcpy(data_ + offset, &array[0], n);
  }

private:
  template <typename T>
  void store(size_t offset, const T& value) const
  {
    static_assert(std::is_arithmetic<T>::value, "wire fields are numbers");
    using Bits = typename detail::UnsignedOfSize<sizeof(T)>::type;
    if (!detail::fits(size_, offset, sizeof(T))) return;
    Bits bits;
    std::memcpy(&bits, &value, sizeof(T));
    detail::storeBits(data_ + offset, bits);
  }

  uint8_t* data_;
  size_t size_;
};

}  // namespace sections
}  // namespace radar_driver
