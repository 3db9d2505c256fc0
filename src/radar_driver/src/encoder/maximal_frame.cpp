/*
 * Builds a frame in which every section is filled to its maximum count, as a worst-case input for
 * encoding and decoding. Points, objects, grid cells, heat-map bins, CFAR values and RF bytes are
 * all derived from the index and the frame ID, so consecutive frames differ but can be reproduced
 * exactly. The point records and the system section follow the chosen layout. The status sections
 * use mostly default records with a few fields set.
 */
#include "radar_driver/maximal_frame.h"

#include <vector>

#include "radar_driver/section_encoders.h"

namespace radar_driver
{
namespace
{

using namespace sections;

Section pointSection(uint32_t frameId, FrameLayout layout)
{
  if (layout == FrameLayout::Old)
  {
    std::vector<OldPointRecord> points(kMaxPoints);
    for (uint32_t i = 0; i < kMaxPoints; ++i)
    {
      OldPointRecord& p = points[i];
      // Each field cycles through a range set by its modulus. For example, y runs from -2000 to
      // 1999 and repeats every 4000 points. snr and power wrap at 16 bits.
      p.x = static_cast<int16_t>(i % 20000);
      p.y = static_cast<int16_t>(static_cast<int32_t>(i % 4000) - 2000);
      p.z = static_cast<int16_t>(frameId % 300);
      p.v = static_cast<int16_t>(static_cast<int32_t>(i % 6000) - 3000);
      p.azimuth = static_cast<int16_t>(static_cast<int32_t>(i % 12000) - 6000);
      p.elevation = static_cast<int16_t>(static_cast<int32_t>(i % 3000) - 1500);
      p.snr = static_cast<uint16_t>(i * 7);
      p.power = static_cast<uint16_t>(i * 13 + frameId);
      p.validFlag = 1;
    }
    return oldPointSection(points);
  }
  std::vector<NewPointRecord> points(kMaxPoints);
  for (uint32_t i = 0; i < kMaxPoints; ++i)
  {
    NewPointRecord& p = points[i];
    p.x = 0.01f * static_cast<float>(i);
    p.y = -0.02f * static_cast<float>(i % 4000);
    // Only z and power depend on the frame ID, so consecutive frames differ in those fields.
    p.z = 0.001f * static_cast<float>(frameId % 3000);
    p.v = static_cast<float>(i % 40) - 20.0f;
    p.azimuth = static_cast<int16_t>(static_cast<int32_t>(i % 12000) - 6000);
    p.elevation = static_cast<int16_t>(static_cast<int32_t>(i % 3000) - 1500);
    p.snr = static_cast<uint16_t>(i * 7);
    p.power = static_cast<uint16_t>(i * 13 + frameId);
    p.validFlag = 1;
    p.existenceProbability = static_cast<uint8_t>(i % 101);
    p.motionState = static_cast<uint8_t>(i % 3);
    p.detectionClass = static_cast<uint8_t>(i % 7);
    p.flags = static_cast<uint16_t>(i);
  }
  return newPointSection(points);
}

std::vector<ObjectRecord> objects(uint32_t frameId)
{
  std::vector<ObjectRecord> out(kMaxObjects);
  for (uint32_t i = 0; i < kMaxObjects; ++i)
  {
    ObjectRecord& o = out[i];
    // Object IDs start at 1, not 0.
    o.objectId = i + 1;
    o.age = static_cast<uint16_t>(frameId + i);
    o.position[0] = static_cast<float>(i);
    o.position[1] = static_cast<float>(i % 16) - 8.0f;
    o.velocity[0] = 0.5f * static_cast<float>(i % 30);
    o.yawDegrees = static_cast<float>(i % 360);
    o.type = static_cast<uint8_t>(i % 7);
    o.length = 4.5f;
    o.width = 1.8f;
    o.height = 1.5f;
  }
  return out;
}

}  // namespace

FrameDescription maximalFrame(uint32_t frameId, FrameLayout layout)
{
  FrameDescription frame;
  frame.setLayout(layout);
  // The packet frame number keeps only the low 16 bits of frameId, while the header's frameId
  // keeps the full value.
  frame.frameNumber = static_cast<uint16_t>(frameId);
  frame.header.frameId = frameId;
  frame.header.pointCount = kMaxPoints;
  frame.header.objectCount = kMaxObjects;
  frame.header.cfarCount = kMaximalCfarObjects;
  // Frames are 0.1 s apart in radar time. For example, frameId 23 adds 2 s and 300,000,000 ns to
  // the base.
  frame.header.radarTimeS = 1700000000u + frameId / 10;
  frame.header.radarTimeNs = (frameId % 10) * 100000000u;
  frame.header.timeSyncStatus = 1;

  frame.sections.push_back(pointSection(frameId, layout));
  frame.sections.push_back(objectSection(objects(frameId)));

  GridHeader grid;
  grid.cellCount = kMaxGridCells;
  grid.cellLengthX = 0.5f;
  grid.cellLengthY = 0.5f;
  std::vector<GridCell> cells(kMaxGridCells);
  for (uint32_t i = 0; i < kMaxGridCells; ++i)
  {
    cells[i].x = 0.5f * static_cast<float>(i % 100);
    // Grid cells are laid out 100 to a row, 0.5 apart. For example, cell 250 has x = 0.5 * 50 = 25
    // and y = 0.5 * 2 - 25 = -24.
    cells[i].y = 0.5f * static_cast<float>(i / 100) - 25.0f;
  }
  frame.sections.push_back(gridSection(grid, cells));

  HeatMapBinHeader bins;
  bins.width = 256;
  bins.height = 256;
  std::vector<float> heat(kHeatMapMaxCells);
  for (size_t i = 0; i < heat.size(); ++i) heat[i] = static_cast<float>((i + frameId) % 97);
  frame.sections.push_back(heatMapSection(bins, heat));

  // Two values are made for each CFAR object.
  std::vector<uint16_t> cfar(2 * kMaximalCfarObjects);
  for (size_t i = 0; i < cfar.size(); ++i) cfar[i] = static_cast<uint16_t>(i * 3);
  frame.sections.push_back(cfarSection(cfar));

  // The old layout carries a system section built from default info and state records, while the
  // new layout uses a default SystemStateNew.
  if (layout == FrameLayout::Old)
  {
    radar_msgs::SystemInfo info;
    frame.sections.push_back(systemSectionOld(info, SystemStateRecord()));
  }
  else
  {
    radar_msgs::SystemStateNew state;
    frame.sections.push_back(systemSectionNew(state));
  }
  ProcessStatusRecord process;
  process.carSpeed = 12.5f;
  process.velEstimate = 12.4f;
  frame.sections.push_back(processStatusSection(process));
  AlarmRecord alarm;
  alarm.alarmNum = 1;
  frame.sections.push_back(alarmStatusSection(alarm));
  frame.sections.push_back(installInfoSection(InstallRecord()));
  RfStatusRecord rf{};
  // RF bytes count 0 to 250 and then start again at 0.
  for (size_t k = 0; k < rf.size(); ++k) rf[k] = static_cast<uint8_t>(k % 251);
  frame.sections.push_back(rfStatusSection(rf));
  return frame;
}

}  // namespace radar_driver
