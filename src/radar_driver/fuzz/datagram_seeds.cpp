// Seed inputs of the driver's fuzz target, written with the frame encoder:
// runs of small frames of both layouts with every section kind, each kind
// alone, and the same runs with packets dropped, reordered, duplicated,
// truncated or interleaved with another frame.
#include "radar_driver/fuzz/datagram_seeds.h"

#include <functional>
#include <utility>

#include "radar_driver/fuzz/datagram_input.h"
#include "radar_driver/section_encoders.h"

using namespace radar_driver;
using namespace radar_driver::sections;

namespace
{
// Payload bytes per datagram: small, so that even small frames span packets.
const size_t kPayload = 300;

// Three records per frame: integer fields for the old layout, floats for the new, with the frame
// id stored in each record so consecutive frames differ; the middle record has a negative speed.
Section points(FrameLayout layout, uint32_t frameId)
{
  if (layout == FrameLayout::Old)
  {
    std::vector<OldPointRecord> p(3);
    for (size_t i = 0; i < p.size(); ++i)
    {
      p[i].x = static_cast<int16_t>(1000 + 250 * i);
      p[i].y = static_cast<int16_t>(-300 + 200 * i);
      p[i].v = static_cast<int16_t>(i == 1 ? -150 : 40);
      p[i].snr = static_cast<uint16_t>(120 + i);
      p[i].validFlag = 1;
      p[i].resetCount = static_cast<uint16_t>(frameId);
    }
    return oldPointSection(p);
  }
  std::vector<NewPointRecord> p(3);
  for (size_t i = 0; i < p.size(); ++i)
  {
    p[i].x = 10.0f + 2.5f * static_cast<float>(i);
    p[i].y = -3.0f + 2.0f * static_cast<float>(i);
    p[i].v = i == 1 ? -1.5f : 0.4f;
    p[i].snr = static_cast<uint16_t>(120 + i);
    p[i].validFlag = 1;
    p[i].motionState = static_cast<uint8_t>(i % 2);
    p[i].frameLostCount = static_cast<uint16_t>(frameId);
  }
  return newPointSection(p);
}

// One section of each kind other than points; only the system section differs by layout. The
// grid's cellCount of 3 matches its three cells, and the 4 x 2 heat map matches its eight values.
std::vector<Section> otherSections(FrameLayout layout)
{
  std::vector<ObjectRecord> objects(2);
  objects[0].objectId = 7;
  objects[0].position[0] = 12.0f;
  objects[0].length = 4.5f;
  objects[1].objectId = 8;
  objects[1].yawDegrees = 90.0f;
  objects[1].type = 4;
  GridHeader grid;
  grid.cellCount = 3;
  grid.cellLengthX = grid.cellLengthY = 0.5f;
  HeatMapBinHeader bins;
  bins.width = 4;
  bins.height = 2;
  ProcessStatusRecord process;
  process.carSpeed = 12.5f;
  AlarmRecord alarm;
  alarm.alarmNum = 1;
  RfStatusRecord rf{};
  // Bytes run 0 to 250 and start again, so neighbouring bytes differ throughout the record.
  for (size_t k = 0; k < rf.size(); ++k) rf[k] = static_cast<uint8_t>(k % 251);
  return {objectSection(objects),
          gridSection(grid, {{1.0f, 2.0f}, {1.5f, 2.0f}, {2.0f, -2.0f}}),
          heatMapSection(bins, {0, 1, 2, 3, 4, 5, 6, 7}),
          cfarSection({10, 20, 30, 40}),
          layout == FrameLayout::Old ? systemSectionOld(radar_msgs::SystemInfo(), SystemStateRecord())
                                     : systemSectionNew(radar_msgs::SystemStateNew()),
          processStatusSection(process),
          alarmStatusSection(alarm),
          installInfoSection(InstallRecord()),
          rfStatusSection(rf)};
}

// Point and object counts in the header match the three points and two objects the sections carry;
// frameNumber keeps only the low 16 bits of the id.
FrameDescription frame(FrameLayout layout, uint32_t frameId, const std::vector<Section>& more)
{
  FrameDescription f;
  f.setLayout(layout);
  f.frameNumber = static_cast<uint16_t>(frameId);
  f.header.frameId = frameId;
  f.header.pointCount = 3;
  f.header.objectCount = 2;
  f.header.cfarCount = 2;
  f.header.radarTimeS = 1700000000u;
  // Frames sit 100 ms apart within one second: frame 3 gives 300,000,000 ns, below a second for
  // ids under 10.
  f.header.radarTimeNs = frameId * 100000000u;
  f.header.timeSyncStatus = 1;
  f.sections.push_back(points(layout, frameId));
  f.sections.insert(f.sections.end(), more.begin(), more.end());
  return f;
}

// Frames 1 to `count` in a row, each with the given sections after the points.
std::vector<Datagram> run(FrameLayout layout, uint32_t count, const std::vector<Section>& more)
{
  std::vector<Datagram> out;
  for (uint32_t id = 1; id <= count; ++id)
  {
    // The 300-byte payload limit splits even these small frames over several datagrams.
    const std::vector<Datagram> packets = encodeFrame(frame(layout, id, more), kPayload);
    out.insert(out.end(), packets.begin(), packets.end());
  }
  return out;
}

// The packets of two frames taken in turns.
std::vector<Datagram> interleaved(FrameLayout layout, const std::vector<Section>& more)
{
  const std::vector<Datagram> a = encodeFrame(frame(layout, 1, more), kPayload);
  const std::vector<Datagram> b = encodeFrame(frame(layout, 2, more), kPayload);
  std::vector<Datagram> out;
  // Alternates a0, b0, a1, b1 and so on; once the shorter frame runs out, the longer one's packets
  // follow alone.
  for (size_t i = 0; i < a.size() || i < b.size(); ++i)
  {
    if (i < a.size()) out.push_back(a[i]);
    if (i < b.size()) out.push_back(b[i]);
  }
  return out;
}
}  // namespace

namespace radar_driver
{
namespace fuzz
{

// For each layout: three frames with every section under the base settings and under another
// settings byte, each section kind alone in one frame, five faults applied to the three-frame run,
// and two frames interleaved.
std::vector<DatagramRun> datagramRuns()
{
  std::vector<DatagramRun> runs;
  auto add = [&](const std::string& name, uint8_t settings, const std::vector<Datagram>& datagrams) {
    runs.push_back({name, settings, datagrams});
  };

  for (const FrameLayout layout : {FrameLayout::New, FrameLayout::Old})
  {
    const std::string name = layout == FrameLayout::New ? "new" : "old";
    // The old-objects setting is used only with the old layout.
    const uint8_t objects = layout == FrameLayout::Old ? kOldObjects : 0;
    const uint8_t base = objects | kHeatMap | kStep100ms;
    const std::vector<Section> every = otherSections(layout);
    const std::vector<Datagram> frames = run(layout, 3, every);

    add(name + "_frames", base, frames);
    add(name + "_frames_other_settings",
          objects | kStep1ms | kRateCheck | kTimeOffset | kMounting | kFilterRadar5, frames);
    // Each single-section run is named by the section's numeric type.
    for (const Section& s : every) add(name + "_section_" + std::to_string(s.type), base, run(layout, 1, {s}));

    // Indices refer to packets of the three-frame run, so the swap needs at least three packets;
    // header_only keeps just the packet header of the first datagram.
    const std::vector<std::pair<std::string, std::function<void(std::vector<Datagram>&)>>> faults = {
        {"dropped", [](std::vector<Datagram>& d) { dropPacket(d, 2); }},
        {"duplicated", [](std::vector<Datagram>& d) { duplicatePacket(d, 1); }},
        {"truncated", [](std::vector<Datagram>& d) { truncatePacket(d, 3, 30); }},
        {"reordered", [](std::vector<Datagram>& d) { std::swap(d[1], d[2]); }},
        {"header_only", [](std::vector<Datagram>& d) { truncatePacket(d, 0, kPacketHeaderSize); }},
    };
    for (const auto& fault : faults)
    {
      // Each fault works on a fresh copy, so faults never accumulate across seeds.
      std::vector<Datagram> d = frames;
      fault.second(d);
      add(name + "_" + fault.first, base, d);
    }
    add(name + "_interleaved", base, interleaved(layout, every));
  }
  return runs;
}

std::vector<NamedInput> datagramSeeds()
{
  std::vector<NamedInput> seeds;
  // encodeInput packs the settings byte and the datagrams into the single byte string the fuzz
  // target reads.
  for (const DatagramRun& run : datagramRuns()) seeds.push_back({run.name, encodeInput(run.settings, run.datagrams)});
  return seeds;
}

}  // namespace fuzz
}  // namespace radar_driver
