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
#include <type_traits>

namespace radar_ego_motion
{

constexpr std::size_t kLanes = 4;
using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int32_t __attribute__((vector_size(16)));
using LaneIndex = uint32_t __attribute__((vector_size(16)));
// Code that goes through the lanes one by one writes all four out.
static_assert(sizeof(Lanes) == kLanes * sizeof(float), "four lanes");

// The point count of a group that is known to be full.
using FullGroup = std::integral_constant<std::size_t, kLanes>;

// Calls body(i, count) for the groups of four of n points, i = 0, 4, ...,
// with `count` the points in the group: a FullGroup for all but a shorter
// last group, whose loads then need no test.
template <typename Body>
inline void forEachGroup(std::size_t n, Body&& body)
{
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) body(i, FullGroup());
  if (i < n) body(i, n - i);
}

// Four values from `at`: all of a full group, else the `count` there and
// then `pad`.
inline Lanes load(const float* at, FullGroup, float)
{
  Lanes lanes;
  std::memcpy(&lanes, at, sizeof lanes);
  return lanes;
}
Lanes load(const float* at, std::size_t count, float pad);

inline void store(float* to, Lanes lanes) { std::memcpy(to, &lanes, sizeof lanes); }

inline Lanes lanesOf(float x) { return Lanes{x, x, x, x}; }
inline LaneMask lanesOf(int32_t x) { return LaneMask{x, x, x, x}; }

// 1 where `mask` holds, else 0: a weight to multiply with.
inline Lanes ones(LaneMask mask) { return mask ? Lanes{1, 1, 1, 1} : Lanes{0, 0, 0, 0}; }

// The sign bit cleared.
inline Lanes abs(Lanes x) { return reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(x) & 0x7fffffff); }
inline Lanes min(Lanes a, Lanes b) { return a < b ? a : b; }
inline float sum(Lanes x) { return (x[0] + x[1]) + (x[2] + x[3]); }

}  // namespace radar_ego_motion
