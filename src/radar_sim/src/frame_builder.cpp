/*
 * Encodes a scene frame and its context into the ten sections of one radar frame, in a fixed
 * order, using the radar_driver encoders. The scene supplies detections, objects, heat map, CFAR
 * hits and grid. The context supplies the frame ID, layout, radar time, restart count and
 * mounting. The layout selects the old or new point records and system section, and the radar time
 * goes into the header only in the new layout. Housekeeping values such as loads, durations and
 * temperatures follow the frame ID, so successive frames differ.
 */
#include "radar_sim/frame_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <radar_driver/section_encoders.h>

namespace radar_sim
{
namespace
{

using radar_driver::Section;
namespace sec = radar_driver::sections;


// Hundredths in a signed 16-bit field, rounded and clamped: 1.234 gives 123, and 400 saturates at
// 32767.
int16_t centi16(float value)
{
  const float scaled = std::round(value * 100.0f);
  return static_cast<int16_t>(std::max(-32768.0f, std::min(32767.0f, scaled)));
}

// The unsigned variant: a negative value gives 0, and anything above 655.35 saturates at 65535.
uint16_t centiU16(float value)
{
  const float scaled = std::round(value * 100.0f);
  return static_cast<uint16_t>(std::max(0.0f, std::min(65535.0f, scaled)));
}

Section pointSection(const SceneFrame& scene, const FrameContext& ctx)
{
  // Old records hold everything in hundredths, position and velocity included, and carry the
  // restart count cut to 16 bits.
  if (ctx.layout == Layout::Old)
  {
    std::vector<radar_driver::OldPointRecord> points;
    points.reserve(scene.detections.size());
    for (const Detection& d : scene.detections)
    {
      radar_driver::OldPointRecord p;
      p.x = centi16(d.x);
      p.y = centi16(d.y);
      p.z = centi16(d.z);
      p.v = centi16(d.v);
      p.azimuth = centi16(d.azimuthDeg);
      p.elevation = centi16(d.elevationDeg);
      p.snr = centiU16(d.snrDb);
      p.power = centiU16(d.powerDb);
      p.validFlag = 0;
      p.resetCount = static_cast<uint16_t>(ctx.resetCount);
      points.push_back(p);
    }
    return radar_driver::oldPointSection(points);
  }
  // New records keep position and velocity as floats and add existence, motion state and detection
  // class. Angles, SNR and power stay in hundredths.
  std::vector<radar_driver::NewPointRecord> points;
  points.reserve(scene.detections.size());
  for (const Detection& d : scene.detections)
  {
    radar_driver::NewPointRecord p;
    p.x = d.x;
    p.y = d.y;
    p.z = d.z;
    p.v = d.v;
    p.azimuth = centi16(d.azimuthDeg);
    p.elevation = centi16(d.elevationDeg);
    p.snr = centiU16(d.snrDb);
    p.power = centiU16(d.powerDb);
    p.validFlag = 0;
    p.existenceProbability = d.existence;
    p.motionState = d.motionState;
    p.detectionClass = d.detectionClass;
    points.push_back(p);
  }
  return radar_driver::newPointSection(points);
}

Section objectSection(const SceneFrame& scene)
{
  std::vector<sec::ObjectRecord> records;
  records.reserve(scene.objects.size());
  for (const TrackedObject& o : scene.objects)
  {
    sec::ObjectRecord r;
    r.objectId = o.id;
    r.age = o.age;
    // An object aged at most one frame is reported as new.
    r.measurementStatus = o.age > 1 ? 0 : 1;  // measured, or new
    r.motionState = o.motionState;
    r.existenceConfidence = o.confidence;
    r.position[0] = o.x;
    r.position[1] = o.y;
    r.position[2] = o.z;
    r.velocity[0] = o.vx;
    r.velocity[1] = o.vy;
    r.velocity[2] = o.vz;
    r.v2ground[0] = o.groundVx;
    r.v2ground[1] = o.groundVy;
    r.yawDegrees = o.yawDeg;
    r.type = o.type;
    // Only the object's own class gets a confidence, and only for types up to kObstacle.
    if (o.type < 7) r.classConfidence[o.type] = o.confidence;
    r.length = o.length;
    r.width = o.width;
    r.height = o.height;
    r.enrolledPoints = static_cast<float>(o.pointCount);
    r.nearest[0] = o.nearestX;
    r.nearest[1] = o.nearestY;
    r.nearest[2] = o.nearestZ;
    records.push_back(r);
  }
  return radar_driver::objectSection(records);
}

Section heatMapSection(const SceneFrame& scene)
{
  sec::HeatMapBinHeader bins;
  bins.width = scene.heatMapWidth;
  bins.height = scene.heatMapHeight;
  // The drive scene leaves width and height at 0 and the map empty.
  return radar_driver::heatMapSection(bins, scene.heatMap);
}

template <typename Array>
void putText(Array& field, const std::string& text)
{
  // Zero-filling first pads shorter text with zero bytes. Longer text is cut to the field and then
  // has no terminating zero.
  std::fill(field.begin(), field.end(), 0);
  std::memcpy(&field[0], text.data(), std::min(text.size(), field.size() * sizeof(field[0])));
}

Section systemSection(const FrameContext& ctx)
{
  const uint32_t frame = ctx.frameId;
  if (ctx.layout == Layout::Old)
  {
    radar_msgs::SystemInfo info;
    putText(info.productCode, "SIM4D-R1");
    putText(info.productVersion, "1.0.0");
    putText(info.compileDate, "2026-01-01");
    putText(info.compileTime, "00:00:00");
    sec::SystemStateRecord state;
    for (size_t i = 0; i < 5; ++i)
    {
      // Five temperature and voltage channels step by channel. The ten loads cycle with the frame
      // ID: the integer part runs 20 to 49 and the tenths 0 to 9.
      state.minTemp[i] = 41000 + static_cast<int32_t>(i) * 500;  // thousandths of a degree
      state.maxTemp[i] = state.minTemp[i] + 3000;
      state.voltage[i] = 1800 + static_cast<uint32_t>(i) * 700;  // mV
    }
    for (uint32_t i = 0; i < 10; ++i)
    {
      state.freq[i] = 1000 - i * 50;
      state.loadInteger[i] = 20 + (frame + i * 7) % 30;
      state.loadTenths[i] = (frame + i) % 10;
    }
    return radar_driver::systemSectionOld(info, state);
  }
  radar_msgs::SystemStateNew state;
  putText(state.projectCodeNum, "SIM4D");
  state.productYear = 26;
  state.productMonth = 1;
  state.productDay = 1;
  putText(state.porductCode, "SIM4D-R2");
  putText(state.serialNum, "SIM-0001");
  putText(state.swVersion, "2.0.0");
  // Loads cycle with the frame ID, from 300 to 399 and from 250 to 329.
  state.a72_0_loading = static_cast<uint16_t>(300 + frame % 100);
  state.a72_1_loading = static_cast<uint16_t>(250 + frame % 80);
  state.junctionTemp = 55;
  state.radarMode = 1;
  state.udpSendEnPnt = 1;
  state.udpSendEnTrk = 1;
  state.udpSendEnRDMap = 1;
  state.udpSendEnCfar = 1;
  return radar_driver::systemSectionNew(state);
}

Section gridSection(const SceneFrame& scene)
{
  sec::GridHeader header;
  header.cellCount = static_cast<uint32_t>(scene.gridCells.size());
  header.cellLengthX = scene.gridCellSize;
  header.cellLengthY = scene.gridCellSize;
  std::vector<sec::GridCell> cells;
  cells.reserve(scene.gridCells.size());
  for (const GridCell& c : scene.gridCells)
  {
    sec::GridCell cell;
    cell.x = c.x;
    cell.y = c.y;
    cells.push_back(cell);
  }
  return radar_driver::gridSection(header, cells);
}

Section processSection(const SceneFrame& scene, const FrameContext& ctx)
{
  sec::ProcessStatusRecord r;  // durations in 0.1 ms
  // jitter runs 0 to 6, so durations change from frame to frame and the speed estimate stays
  // within 0.15 m/s of the true speed.
  const uint32_t jitter = ctx.frameId % 7;
  r.captureTime = 120 + jitter;
  r.time1DFFT = 35 + jitter;
  r.time2DFFT = 42 + jitter;
  r.timeRDMap = 18;
  r.timeCfar = 25 + jitter;
  r.timeDOA = 60 + jitter;
  r.timePCL = 210 + jitter * 3;
  r.velEstimate = scene.egoSpeed + 0.05f * (static_cast<float>(jitter) - 3.0f);
  r.gndK = 0.002f;
  r.gndB = -ctx.mounting.z;
  r.timeOD = 150 + jitter * 2;
  r.carSpeed = scene.egoSpeed;
  r.carYawRate = scene.egoYawRate;
  r.gearState = 4;  // drive
  return radar_driver::processStatusSection(r);
}

Section installSection(const FrameContext& ctx)
{
  sec::InstallRecord r;
  r.position[0] = ctx.mounting.x;
  r.position[1] = ctx.mounting.y;
  r.position[2] = ctx.mounting.z;
  r.roll = ctx.mounting.roll;
  r.pitch = ctx.mounting.pitch;
  r.yaw = ctx.mounting.yaw;
  return radar_driver::installInfoSection(r);
}

// The RF monitoring block of a healthy front end with plausible temperatures.
Section rfSection(const FrameContext& ctx)
{
  radar_msgs::RfStatus rf;
  for (size_t i = 0; i < rf.reportTempData.tempValues.size(); ++i)
    rf.reportTempData.tempValues[i] = static_cast<int16_t>(48 + i % 4 + ctx.frameId % 3);
  return radar_driver::rfStatusSection(sec::rfStatusRecord(rf));
}

}  // namespace

radar_driver::FrameDescription buildFrame(const SceneFrame& scene, const FrameContext& ctx)
{
  radar_driver::FrameDescription frame;
  frame.setLayout(ctx.layout == Layout::Old ? radar_driver::FrameLayout::Old : radar_driver::FrameLayout::New);
  // The frame number keeps only the low 16 bits of the ID; the header keeps the full value.
  frame.frameNumber = static_cast<uint16_t>(ctx.frameId & 0xFFFFu);
  frame.header.frameId = ctx.frameId;
  frame.header.pointCount = static_cast<uint32_t>(scene.detections.size());
  frame.header.objectCount = static_cast<uint32_t>(scene.objects.size());
  // Each CFAR hit takes two words, so the count is half the list's length.
  frame.header.cfarCount = static_cast<uint32_t>(scene.cfar.size() / 2);
  if (ctx.layout == Layout::New)
  {
    frame.header.timeSyncStatus = ctx.timeSync ? 1 : 0;
    frame.header.radarTimeS = ctx.radarTimeS;
    frame.header.radarTimeNs = ctx.radarTimeNs;
  }
  // The sections go into the frame in the order they are pushed here.
  frame.sections.push_back(pointSection(scene, ctx));
  frame.sections.push_back(objectSection(scene));
  frame.sections.push_back(heatMapSection(scene));
  frame.sections.push_back(radar_driver::cfarSection(scene.cfar));
  frame.sections.push_back(systemSection(ctx));
  frame.sections.push_back(gridSection(scene));
  frame.sections.push_back(processSection(scene, ctx));
  frame.sections.push_back(radar_driver::alarmStatusSection(sec::AlarmRecord()));  // no alarm
  frame.sections.push_back(rfSection(ctx));
  frame.sections.push_back(installSection(ctx));
  return frame;
}

}  // namespace radar_sim
