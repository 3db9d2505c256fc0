/*
 * Decodes heat-map and CFAR sections into one FloatVecType message. planHeatMap and planCfar check
 * a section's declared length against the expected map size and the bytes left in the frame
 * buffer. They return how much to read and an optional problem text. applyHeatMap and applyCfar
 * then fill the message from that many bytes. keepForHeatMap copies the CFAR fields, and
 * keepForCfar the heat-map fields, from one message to another.
 */
#include <radar_driver/sections/heat_map.h>

#include <radar_driver/byte_order.h>
#include <radar_driver/sections/wire_io.h>

#include <algorithm>

namespace radar_driver
{
namespace sections
{

HeatMapBinHeader readHeatMapBinHeader(const uint8_t* data, size_t size)
{
  HeatMapBinHeader bins;
  heatMapBinHeaderLayout(WireReader(data, size), bins);
  return bins;
}

HeatMapPlan planHeatMap(uint32_t sectionLength, const HeatMapBinHeader& bins, uint64_t available)
{
  HeatMapPlan plan;
  // A section too short for the bin header keeps nothing.
  if (sectionLength < kHeatMapBinHeaderSize)
  {
    plan.problem = "heat map section of " + std::to_string(sectionLength) +
                   " bytes is shorter than its 8-byte bin header; section dropped";
    return plan;
  }
  // The product is taken in 64 bits so width times height cannot wrap.
  const uint64_t cells = static_cast<uint64_t>(bins.width) * bins.height;
  if (cells > kHeatMapMaxCells)
  {
    plan.problem = "heat map of " + std::to_string(bins.width) + " x " + std::to_string(bins.height) +
                   " cells exceeds the " + std::to_string(kHeatMapMaxCells) + "-cell staging area; section dropped";
    return plan;
  }
  plan.keep = true;
  // The map is whatever follows the bin header, at four bytes per cell.
  plan.mapBytes = sectionLength - kHeatMapBinHeaderSize;
  // For example, a 10 x 10 map carrying 500 map bytes is cut to 400 with a warning.
  if (plan.mapBytes > cells * 4)
  {
    plan.problem = "heat map section carries " + std::to_string(plan.mapBytes) + " bytes for " +
                   std::to_string(bins.width) + " x " + std::to_string(bins.height) +
                   " cells; bytes beyond the map ignored";
    plan.mapBytes = cells * 4;
  }
  // This cut comes last, so the frame-buffer limit wins, and `problem` then holds only this
  // message.
  if (plan.mapBytes > available)
  {
    plan.problem = "heat map section runs past the end of the frame buffer; map cut";
    plan.mapBytes = available;
  }
  return plan;
}

void applyHeatMap(radar_msgs::FloatVecType& msg, const HeatMapBinHeader& bins, const uint8_t* map,
                  size_t mapBytes, uint32_t frameId, const ros::Time& stamp)
{
  msg.header.stamp = stamp;
  msg.width = bins.width;
  msg.height = bins.height;
  msg.frameID = frameId;
  const size_t cells = static_cast<size_t>(bins.width) * bins.height;
  msg.data.resize(cells);
  // Never reads more than the map's cells need; cells without data are zero-filled below.
  const size_t bytes = std::min(mapBytes, cells * 4);
  loadF32Array(map, bytes / 4, msg.data.data());
  std::fill(msg.data.begin() + static_cast<std::ptrdiff_t>(bytes / 4), msg.data.end(), 0.0f);
  // A trailing partial cell keeps the bytes that arrived, in wire order.
  const size_t rest = bytes % 4;
  if (rest != 0)
  {
    uint8_t tail[4] = {0, 0, 0, 0};
    std::copy(map + bytes - rest, map + bytes, tail);
    // For example, 10 bytes give two whole cells, and the last two bytes, padded with zeros, form
    // the third cell.
    WireReader(tail, sizeof tail).field(0, msg.data[bytes / 4]);
  }
}

void keepForHeatMap(const radar_msgs::FloatVecType& from, radar_msgs::FloatVecType& to)
{
  to.header = from.header;
  to.cfarCount = from.cfarCount;
  to.cfarObj = from.cfarObj;
}

void keepForCfar(const radar_msgs::FloatVecType& from, radar_msgs::FloatVecType& to)
{
  to.header = from.header;
  to.width = from.width;
  to.height = from.height;
  to.frameID = from.frameID;
  to.data = from.data;
}

CfarPlan planCfar(uint32_t sectionLength, uint64_t available)
{
  CfarPlan plan;
  uint64_t bytes = sectionLength;
  if (bytes > available)
  {
    plan.problem = "CFAR section of " + std::to_string(sectionLength) +
                   " bytes runs past the end of the frame buffer; list cut";
    bytes = available;
  }
  else if (bytes % 2 != 0)
  {
    // An odd length only warns; the halving below drops the last byte.
    plan.problem = "CFAR section length " + std::to_string(sectionLength) + " is odd; last byte ignored";
  }
  // For example, a 9-byte section gives 4 words.
  plan.words = bytes / 2;
  return plan;
}

void applyCfar(radar_msgs::FloatVecType& msg, const uint8_t* bytes, size_t words, uint32_t cfarCount)
{
  // The previous list is discarded and replaced by `words` zeros before filling.
  msg.cfarObj.assign(words, 0);
  const WireReader reader(bytes, words * 2);
  for (size_t i = 0; i < words; ++i) reader.field(2 * i, msg.cfarObj[i]);
  // cfarCount is passed in by the caller rather than taken from `words`.
  msg.cfarCount = cfarCount;
}

}  // namespace sections
}  // namespace radar_driver
