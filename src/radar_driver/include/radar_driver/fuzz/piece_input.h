// Bytes in memory handed to the capture file reader in pieces of changing
// sizes, never all at once, as a pipe hands them over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "radar_driver/capture_file.h"

namespace radar_driver
{
namespace fuzz
{

class PieceInput : public ByteInput
{
public:
  PieceInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  long read(uint8_t* out, size_t size) override
  {
    static const size_t kPieces[] = {1, 7, 24, 100, 1500, 3, 4096, 65536};
    const size_t piece = kPieces[reads_++ % (sizeof(kPieces) / sizeof(kPieces[0]))];
    const size_t n = std::min(std::min(size, piece), size_ - at_);
    if (n > 0) std::memcpy(out, data_ + at_, n);
    at_ += n;
    return static_cast<long>(n);
  }

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  size_t reads_ = 0;
};

}  // namespace fuzz
}  // namespace radar_driver
