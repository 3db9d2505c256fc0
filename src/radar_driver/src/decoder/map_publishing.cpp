// Occupied grid, range-Doppler heat map and CFAR sections.
#include <radar_msgs/OccupiedGrid.h>

#include "radar_driver/frame_decoder.h"
#include "radar_driver/sections/grid.h"
#include "radar_driver/sections/heat_map.h"

namespace radar_driver
{

void FrameDecoder::pubOccupiedGrid(const uint8_t* section)
{
  const sections::GridHeader header = sections::readGridHeader(section, kGridHeaderSize);
  const uint32_t cells = sections::limitGridCells(header.cellCount);
  if (cells < header.cellCount)
    throttle_.report("grid-cells", "frame %u: occupied grid of %u cells exceeds the %u-cell store; the first %u "
                     "are published", frameHeader_.frameId, header.cellCount, sections::kMaxGridCells, cells);
  publishMade(sections::makeOccupiedGrid(
      header, sections::readGridCells(section + kGridHeaderSize, cells * kGridCellSize, cells), messageHead()));
}

void FrameDecoder::handleHeatMapSection(const SectionBytes& section)
{
  sections::HeatMapBinHeader bins;
  if (section.header.length >= sections::kHeatMapBinHeaderSize)
    bins = sections::readHeatMapBinHeader(section.data, sections::kHeatMapBinHeaderSize);
  const uint64_t available =
      section.available > sections::kHeatMapBinHeaderSize ? section.available - sections::kHeatMapBinHeaderSize : 0;
  const sections::HeatMapPlan plan = sections::planHeatMap(section.header.length, bins, available);
  if (!plan.problem.empty())
    throttle_.report("heat-map", "frame %u: %s", frameHeader_.frameId, plan.problem.c_str());
  if (!plan.keep) return;
  parseAlgorithmfxnRadarDspProcessOpRangeDopplerHeatMap(bins, section.data + sections::kHeatMapBinHeaderSize,
                                                        static_cast<size_t>(plan.mapBytes));
  if (params_.hm_sw == 1) sink_.publishShared(heatMaps_.current());
}

// The map's cells go from the frame straight into the message, which keeps
// them until the next heat map section.
void FrameDecoder::parseAlgorithmfxnRadarDspProcessOpRangeDopplerHeatMap(const sections::HeatMapBinHeader& bins,
                                                                         const uint8_t* map, size_t length)
{
  sections::applyHeatMap(*heatMaps_.takeLast(sections::keepForHeatMap), bins, map, length, frameHeader_.frameId,
                         handlingTime());
}

void FrameDecoder::handleCfarSection(const SectionBytes& section)
{
  const sections::CfarPlan plan = sections::planCfar(section.header.length, section.available);
  if (!plan.problem.empty()) throttle_.report("cfar", "frame %u: %s", frameHeader_.frameId, plan.problem.c_str());
  parseAlgorithmfxnRadarCfarObj(section.data, static_cast<size_t>(plan.words * 2));
  if (params_.hm_sw == 1) sink_.publishShared(heatMaps_.current());
}

// `length` has been checked against the frame by planCfar.
void FrameDecoder::parseAlgorithmfxnRadarCfarObj(const uint8_t* words, size_t length)
{
  sections::applyCfar(*heatMaps_.takeLast(sections::keepForCfar), words, length / 2, frameHeader_.cfarCount);
}

}  // namespace radar_driver
