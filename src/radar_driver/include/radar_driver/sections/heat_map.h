// Range-Doppler heat map section (type 4) and CFAR object section (type 7).
// Both write into one persistent FloatVecType: each section replaces only
// its own part, so a message always carries the other part as last set.
#pragma once

#include <radar_msgs/FloatVecType.h>
#include <ros/time.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace radar_driver
{
namespace sections
{

constexpr size_t kHeatMapBinHeaderSize = 8;
constexpr size_t kHeatMapStagingSize = 262144;
constexpr size_t kHeatMapMaxCells = kHeatMapStagingSize / 4;

struct HeatMapBinHeader
{
  uint32_t width = 0;
  uint32_t height = 0;
};

template <typename Io, typename Header>
void heatMapBinHeaderLayout(const Io& io, Header& h)
{
  io.field(0, h.width);
  io.field(4, h.height);
}

HeatMapBinHeader readHeatMapBinHeader(const uint8_t* data, size_t size);

// What to take from a heat-map section. `available` is the number of bytes
// after the bin header that lie inside the frame buffer.
struct HeatMapPlan
{
  bool keep = false;        // false: the section is dropped, the message untouched
  uint64_t mapBytes = 0;    // bytes to copy into the map (within staging area and data)
  std::string problem;      // empty when the section is taken as sent
};

HeatMapPlan planHeatMap(uint32_t sectionLength, const HeatMapBinHeader& bins, uint64_t available);

// Sets stamp, width, height and frameID and replaces `data` by
// width x height cells: the first `mapBytes` bytes of `map`, the rest zero.
void applyHeatMap(radar_msgs::FloatVecType& msg, const HeatMapBinHeader& bins, const uint8_t* map,
                  size_t mapBytes, uint32_t frameId, const ros::Time& stamp);

// What to take from a CFAR section: whole 16-bit words of the section's
// bytes that lie inside the frame buffer.
struct CfarPlan
{
  uint64_t words = 0;
  std::string problem;
};

CfarPlan planCfar(uint32_t sectionLength, uint64_t available);

// What a message taking the place of `from` must hold before applyHeatMap:
// the fields it leaves as they are (header, CFAR list).
void keepForHeatMap(const radar_msgs::FloatVecType& from, radar_msgs::FloatVecType& to);

// The same before applyCfar: all but the CFAR list.
void keepForCfar(const radar_msgs::FloatVecType& from, radar_msgs::FloatVecType& to);

// Replaces cfarObj by `words` little-endian words from `bytes`, sets cfarCount.
void applyCfar(radar_msgs::FloatVecType& msg, const uint8_t* bytes, size_t words, uint32_t cfarCount);

}  // namespace sections
}  // namespace radar_driver
