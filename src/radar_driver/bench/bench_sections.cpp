// Decode-and-fill cost of the largest object, heat map, grid and RF status
// sections, each against memcpy of the same bytes in the same run.
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "radar_driver/section_encoders.h"

#include <radar_test_support/best_time.h>

using namespace radar_driver;
using namespace radar_driver::sections;

namespace
{
// Every timed body adds one value of its result here; being volatile, the writes keep the decoding
// from being optimised away.
volatile float sink = 0;

// Times memcpy of the bytes in 15 rounds of 200 and the decode in 15 rounds of 20, then prints
// size, both times and their ratio; decode must itself read from the buffer it is reported
// against.
template <typename F>
void report(const char* what, const std::vector<uint8_t>& bytes, F&& decode)
{
  std::vector<uint8_t> copy(bytes.size());
  const double copyUs = bestMicroseconds(15, 200, [&] {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    sink = sink + copy[copy.size() / 2];
  });
  const double decodeUs = bestMicroseconds(15, 20, decode);
  std::printf("%-34s %8zu bytes  decode %9.1f us  memcpy %7.2f us  ratio %6.0f\n", what, bytes.size(), decodeUs,
              copyUs, decodeUs / copyUs);
}

}  // namespace

// Builds each section at its largest size with the section encoders and reports its decode against
// a copy of the same bytes.
int main()
{
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  MessageHead head;
  head.frameIdText = "RD_1";

  std::vector<ObjectRecord> objects(kMaxObjects);
  for (size_t i = 0; i < objects.size(); ++i)
  {
    objects[i].objectId = static_cast<uint32_t>(i);
    objects[i].yawDegrees = static_cast<float>(i);
  }
  const std::vector<uint8_t> objectBytes = objectSection(objects).payload;
  report("256 objects -> OdArray", objectBytes, [&] {
    // Records are read with a cap of kMaxObjects, and the last object's orientation is used so the
    // whole array is built.
    sink = sink + static_cast<float>(makeOdArray(readObjectRecords(objectBytes.data(), objectBytes.size(), kMaxObjects),
                                                 head).odArray.back().pose.orientation.z);
  });
  report("256 objects -> TrackingObj", objectBytes, [&] {
    sink = sink + makeTrackingObj(readObjectRecords(objectBytes.data(), objectBytes.size(), kMaxObjects), head)
                      .position_x.back();
  });

  HeatMapBinHeader bins;
  bins.width = 256;
  bins.height = 256;
  // kHeatMapMaxCells values of 1.5 behind a 256 x 256 bin header.
  const std::vector<float> cells(kHeatMapMaxCells, 1.5f);
  const std::vector<uint8_t> mapBytes = heatMapSection(bins, cells).payload;
  radar_msgs::FloatVecType heatMap;
  report("heat map 256 x 256 -> FloatVecType", mapBytes, [&] {
    // The payload begins with the bin header, so only the bytes after kHeatMapBinHeaderSize are
    // handed over as cells.
    applyHeatMap(heatMap, bins, mapBytes.data() + kHeatMapBinHeaderSize, mapBytes.size() - kHeatMapBinHeaderSize, 1,
                 ros::Time());
    sink = sink + heatMap.data.back();
  });

  std::vector<GridCell> gridCells(kMaxGridCells);
  for (size_t i = 0; i < gridCells.size(); ++i) gridCells[i].x = static_cast<float>(i);
  GridHeader grid;
  grid.cellCount = kMaxGridCells;
  const std::vector<uint8_t> gridBytes = gridSection(grid, gridCells).payload;
  report("grid 10000 cells -> OccupiedGrid", gridBytes, [&] {
    // The payload is split at kGridHeaderSize into the header and the cells, with the cell count
    // capped at kMaxGridCells.
    sink = sink + makeOccupiedGrid(readGridHeader(gridBytes.data(), kGridHeaderSize),
                                   readGridCells(gridBytes.data() + kGridHeaderSize,
                                                 gridBytes.size() - kGridHeaderSize, kMaxGridCells),
                                   head).grid_x.back();
  });

  RfStatusRecord rf;
  // Bytes run 0 to 250 and start again, so no two neighbouring bytes are equal.
  for (size_t k = 0; k < rf.size(); ++k) rf[k] = static_cast<uint8_t>(k % 251);
  // The RF status record's raw bytes are used directly, without building a section payload.
  const std::vector<uint8_t> rfBytes(rf.begin(), rf.end());
  report("RF status -> RfStatus", rfBytes, [&] {
    sink = sink + makeRfStatus(rfBytes.data(), rfBytes.size(), head).reportTimingErrorData.reserved;
  });
  return 0;
}
