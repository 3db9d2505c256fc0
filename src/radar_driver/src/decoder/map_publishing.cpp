// Occupied grid, range-Doppler heat map and CFAR sections.
#include <radar_msgs/OccupiedGrid.h>

#include "radar_driver/section_publisher.h"
#include "radar_driver/sections/grid.h"

namespace radar_driver
{

// Cells beyond kMaxGridCells are dropped with a throttled report. The first `cells` cells are read
// right after the grid header.
void SectionPublisher::pubOccupiedGrid(const uint8_t* section, const sections::MessageHead& head)
{
  const sections::GridHeader header = sections::readGridHeader(section, kGridHeaderSize);
  const uint32_t cells = sections::limitGridCells(header.cellCount);
  if (cells < header.cellCount)
    throttle_.report("grid-cells", "frame %u: occupied grid of %u cells exceeds the %u-cell store; the first %u "
                     "are published", head.frameId, header.cellCount, sections::kMaxGridCells, cells);
  publishMade(sections::makeOccupiedGrid(
      header, sections::readGridCells(section + kGridHeaderSize, cells * kGridCellSize, cells), head));
}

void SectionPublisher::handleHeatMapSection(const SectionBytes& section, const sections::MessageHead& head,
                                            HandlingTime& time)
{
  sections::HeatMapBinHeader bins;
  // A section shorter than the bin header leaves the bins at their default values.
  if (section.header.length >= sections::kHeatMapBinHeaderSize)
    bins = sections::readHeatMapBinHeader(section.data, sections::kHeatMapBinHeaderSize);
  // This counts the bytes after the bin header, or zero when there are none, so the subtraction
  // cannot wrap.
  const uint64_t available =
      section.available > sections::kHeatMapBinHeaderSize ? section.available - sections::kHeatMapBinHeaderSize : 0;
  // planHeatMap decides from the declared length, the bins and the available bytes whether to keep
  // the map and how many bytes to read. It also describes any problem it finds.
  const sections::HeatMapPlan plan = sections::planHeatMap(section.header.length, bins, available);
  if (!plan.problem.empty()) throttle_.report("heat-map", "frame %u: %s", head.frameId, plan.problem.c_str());
  // A reported problem alone does not stop decoding. Only keep decides that.
  if (!plan.keep) return;
  parseAlgorithmfxnRadarDspProcessOpRangeDopplerHeatMap(bins, section.data + sections::kHeatMapBinHeaderSize,
                                                        static_cast<size_t>(plan.mapBytes), head.frameId, time.get());
  // The map is decoded even when hm_sw is not 1, but it is published only when hm_sw is 1.
  if (params_.hm_sw == 1) sink_.publishShared(heatMaps_.current());
}

void SectionPublisher::parseAlgorithmfxnRadarDspProcessOpRangeDopplerHeatMap(const sections::HeatMapBinHeader& bins,
                                                                             const uint8_t* map, size_t length,
                                                                             uint32_t frameId, const ros::Time& stamp)
{
  sections::applyHeatMap(*heatMaps_.takeLast(sections::keepForHeatMap), bins, map, length, frameId, stamp);
}

void SectionPublisher::handleCfarSection(const SectionBytes& section, uint32_t cfarCount,
                                         const sections::MessageHead& head)
{
  // planCfar bounds the word count by both the declared length and the bytes left in the frame.
  const sections::CfarPlan plan = sections::planCfar(section.header.length, section.available);
  if (!plan.problem.empty()) throttle_.report("cfar", "frame %u: %s", head.frameId, plan.problem.c_str());
  // The words are 16 bits each, so the bytes are words times 2. For example, 10 words give 20
  // bytes, and parseAlgorithmfxnRadarCfarObj divides by 2 to get 10 again.
  parseAlgorithmfxnRadarCfarObj(section.data, static_cast<size_t>(plan.words * 2), cfarCount);
  // CFAR results are published in the same heat-map message, under the same hm_sw switch.
  if (params_.hm_sw == 1) sink_.publishShared(heatMaps_.current());
}

// `length` has been checked against the frame by planCfar.
void SectionPublisher::parseAlgorithmfxnRadarCfarObj(const uint8_t* words, size_t length, uint32_t cfarCount)
{
  sections::applyCfar(*heatMaps_.takeLast(sections::keepForCfar), words, length / 2, cfarCount);
}

}  // namespace radar_driver
