// Occupied grid, range-Doppler heat map and CFAR sections.
#include <radar_msgs/OccupiedGrid.h>

#include "radar_driver/receive_udp_data.h"

using namespace radar_driver;

// Reads the grid header, limits the cell count to the store and reports when it had to cut it.
// Then it copies that many cells after the header and publishes the grid.
void ReceiveUDPData::handleGridSection(int offset, const SectionHeader&)
{
  parseOccupiedGridHd(offset, static_cast<int>(kGridHeaderSize));
  const sections::GridHeader header = sections::readGridHeader(gridHeaderStore_, sizeof(gridHeaderStore_));
  gridCellCount_ = sections::limitGridCells(header.cellCount);
  if (gridCellCount_ < header.cellCount)
    throttle_.report("grid-cells", "frame %u: occupied grid of %u cells exceeds the %u-cell store; the first %u "
                     "are published", frameHeader_.frameId, header.cellCount, sections::kMaxGridCells, gridCellCount_);
  parseOccupiedGridData(offset + static_cast<int>(kGridHeaderSize), static_cast<int>(gridCellCount_ * kGridCellSize));
  pubOccupiedGrid();
}

void ReceiveUDPData::parseOccupiedGridHd(int offset, int length)
{
  copyFromFrame(offset, static_cast<uint64_t>(length), gridHeaderStore_, sizeof(gridHeaderStore_), "grid header");
}

void ReceiveUDPData::parseOccupiedGridData(int offset, int length)
{
  copyFromFrame(offset, static_cast<uint64_t>(length), gridCellStore_, sizeof(gridCellStore_), "grid cells");
}

void ReceiveUDPData::pubOccupiedGrid()
{
  // The header is read again from its store instead of being passed in from handleGridSection.
  const sections::GridHeader header = sections::readGridHeader(gridHeaderStore_, sizeof(gridHeaderStore_));
  publishMade(sections::makeOccupiedGrid(
      header, sections::readGridCells(gridCellStore_, sizeof(gridCellStore_), gridCellCount_), messageHead()));
}

// The bin header is read only when the section is long enough to hold it; otherwise bins keeps its
// default. The map is always taken to start after the bin header. The bytes available run from
// there to the frame end, or are 0 past it, and planHeatMap decides whether to keep the map and
// how many bytes to use.
void ReceiveUDPData::handleHeatMapSection(int offset, const SectionHeader& section)
{
  sections::HeatMapBinHeader bins;
  if (section.length >= sections::kHeatMapBinHeaderSize)
  {
    parseAlgorithmfxnRadarBinNum(offset, static_cast<int>(sections::kHeatMapBinHeaderSize));
    bins = sections::readHeatMapBinHeader(heatMapBinHeader_, sizeof(heatMapBinHeader_));
  }
  const int mapOffset = offset + static_cast<int>(sections::kHeatMapBinHeaderSize);
  const uint64_t available = assembler_.frameSize() > static_cast<size_t>(mapOffset)
                                 ? assembler_.frameSize() - static_cast<size_t>(mapOffset)
                                 : 0;
  const sections::HeatMapPlan plan = sections::planHeatMap(section.length, bins, available);
  if (!plan.problem.empty())
    throttle_.report("heat-map", "frame %u: %s", frameHeader_.frameId, plan.problem.c_str());
  if (!plan.keep) return;
  parseAlgorithmfxnRadarDspProcessOpRangeDopplerHeatMap(mapOffset, static_cast<int>(plan.mapBytes));
  // The message is updated whatever hm_sw is, but is published only when hm_sw is 1.
  if (params_.hm_sw == 1) sink_->publishShared(heatMaps_.current());
}

void ReceiveUDPData::parseAlgorithmfxnRadarBinNum(int offset, int length)
{
  copyFromFrame(offset, static_cast<uint64_t>(length), heatMapBinHeader_, sizeof(heatMapBinHeader_),
                "heat map bin header");
}

void ReceiveUDPData::parseAlgorithmfxnRadarDspProcessOpRangeDopplerHeatMap(int offset, int length)
{
  // When the copy fails the heat map message is left as it was.
  if (!copyFromFrame(offset, static_cast<uint64_t>(length), heatMapStaging_, sizeof(heatMapStaging_), "heat map"))
    return;
  const sections::HeatMapBinHeader bins = sections::readHeatMapBinHeader(heatMapBinHeader_, sizeof(heatMapBinHeader_));
  sections::applyHeatMap(*heatMaps_.takeLast(sections::keepForHeatMap), bins, heatMapStaging_, static_cast<size_t>(length), frameHeader_.frameId,
                         handlingTime());
}

void ReceiveUDPData::handleCfarSection(int offset, const SectionHeader& section)
{
  const size_t frameSize = assembler_.frameSize();
  const uint64_t available = frameSize > static_cast<size_t>(offset) ? frameSize - static_cast<size_t>(offset) : 0;
  // planCfar limits the word count to the section and the bytes left in the frame.
  const sections::CfarPlan plan = sections::planCfar(section.length, available);
  if (!plan.problem.empty()) throttle_.report("cfar", "frame %u: %s", frameHeader_.frameId, plan.problem.c_str());
  // Each word is two bytes, so the byte length is twice the word count.
  parseAlgorithmfxnRadarCfarObj(offset, static_cast<int>(plan.words * 2));
  // The CFAR words go into the heat map message, so it is that message that is published.
  if (params_.hm_sw == 1) sink_->publishShared(heatMaps_.current());
}

// `length` has been checked against the frame by planCfar; the words are read
// in place, straight into the message.
void ReceiveUDPData::parseAlgorithmfxnRadarCfarObj(int offset, int length)
{
  // Reads the words in place from the assembled frame, without a staging copy.
  sections::applyCfar(*heatMaps_.takeLast(sections::keepForCfar), assembler_.frame() + offset, static_cast<size_t>(length) / 2,
                      frameHeader_.cfarCount);
}
