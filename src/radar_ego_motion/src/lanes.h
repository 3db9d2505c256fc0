// Four points at a time. Lanes holds four floats in one vector register
// (a GCC and Clang extension): arithmetic and comparisons work lane by lane,
// a comparison gives a LaneMask of -1 (true) or 0 per lane, and a scalar
// operand stands for four equal lanes. The per-point loops run on groups
// of four; a column whose length is not a multiple of four ends in a group
// filled up with a given value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace radar_ego_motion
{

constexpr std::size_t kLanes = 4;
using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int32_t __attribute__((vector_size(16)));

// The last values of a column, `count` < kLanes of them, then `pad`.
Lanes loadLast(const float* values, std::size_t count, float pad);

// The values of `column` (of `n`) from `i` on; past its end, `pad`.
inline Lanes load(const float* column, std::size_t i, std::size_t n, float pad)
{
  if (__builtin_expect(i + kLanes > n, 0)) return loadLast(column + i, n - i, pad);
  Lanes lanes;
  std::memcpy(&lanes, column + i, sizeof lanes);
  return lanes;
}

inline Lanes lanesOf(float x) { return Lanes{x, x, x, x}; }

// 1 where `mask` holds, else 0: a weight to multiply with.
inline Lanes ones(LaneMask mask) { return mask ? Lanes{1, 1, 1, 1} : Lanes{0, 0, 0, 0}; }

// The sign bit cleared.
inline Lanes abs(Lanes x) { return reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(x) & 0x7fffffff); }
inline Lanes min(Lanes a, Lanes b) { return a < b ? a : b; }
inline Lanes max(Lanes a, Lanes b) { return a > b ? a : b; }
inline float sum(Lanes x) { return (x[0] + x[1]) + (x[2] + x[3]); }

}  // namespace radar_ego_motion
