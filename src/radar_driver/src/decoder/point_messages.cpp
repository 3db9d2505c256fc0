/*
 * Turns a frame's packed point records into a column-wise RadarTarget message, with one loop for
 * the old layout and one for the new. Both fill the same header and apply the mounting transform
 * to each position. Columns a layout carries are sized to the point count, and the rest are
 * emptied, so every column is either count long or empty.
 */
#include "radar_driver/point_messages.h"

#include "radar_driver/frame_layout.h"
#include "radar_driver/message_arrays.h"
#include "radar_driver/point_record.h"

namespace radar_driver
{
namespace
{

void fillHeader(const PointFrameInfo& info, uint32_t count, radar_msgs::RadarTarget& msg)
{
  msg.header.seq = info.frameId;
  msg.header.stamp = info.stamp;
  msg.header.frame_id = info.frameIdText;
  msg.radarID = info.radarId;
  // frameCnt, type and polarState are fixed values for point messages.
  msg.frameCnt = 0;
  msg.type = 1;
  msg.targetNum = count;
  msg.polarState = 0;
}

}  // namespace

// The columns are filled through plain pointers and a local copy of the
// mounting, so that the compiler need not reload them after every store.
void fillRadarTargetOld(const uint8_t* store, uint32_t count, const radar_common::MountingTransform& mounting,
                        const PointFrameInfo& info, radar_msgs::RadarTarget& m)
{
  fillHeader(info, count, m);
  // Columns must be resized before their data pointers are taken below, since a resize can move
  // the storage.
  resizeAll(count, m.x, m.y, m.z, m.v, m.azimuth, m.elevation, m.snr, m.power, m.valid_flg, m.motion_state,
            m.reset_cnt, m.odTimeoutCnt, m.reserved_a);
  clearAll(m.existance_probability, m.detection_class, m.reserved_b, m.reserved_c, m.reserved_d, m.reserved_e,
           m.reserved_f, m.reserved_g, m.reserved_h, m.reserved_i, m.reserved_j, m.reserved_k, m.reserved_l,
           m.reserved_m, m.reserved_n, m.reserved_o);
  // The transform is copied because it is applied to every point in the loop.
  const radar_common::MountingTransform ego = mounting;
  float *x = m.x.data(), *y = m.y.data(), *z = m.z.data(), *v = m.v.data();
  float *azimuth = m.azimuth.data(), *elevation = m.elevation.data(), *snr = m.snr.data(), *power = m.power.data();
  uint16_t *valid = m.valid_flg.data(), *motion = m.motion_state.data(), *reset = m.reset_cnt.data();
  uint16_t* frameLost = m.reserved_a.data();
  int16_t* odTimeout = m.odTimeoutCnt.data();
  for (uint32_t i = 0; i < count; ++i)
  {
    // The index is widened to size_t before multiplying, so the offset cannot wrap in 32 bits.
    const OldPointRecord p = decodeOldPoint(store + static_cast<size_t>(i) * kOldPointRecordSize);
    // Old-layout positions and speed go through centi, while the new layout stores positions and
    // speed as floats already.
    float px = centi(p.x), py = centi(p.y), pz = centi(p.z);
    ego.apply(px, py, pz);
    x[i] = px;
    y[i] = py;
    z[i] = pz;
    v[i] = centi(p.v);
    azimuth[i] = centi(p.azimuth);
    elevation[i] = centi(p.elevation);
    snr[i] = centi(p.snr);
    power[i] = centi(p.power);
    valid[i] = p.validFlag;
    // The old layout has no motion state, so each point gets 255.
    motion[i] = 255;
    reset[i] = p.resetCount;
    odTimeout[i] = p.odTimeoutCount;
    // The record's frame-lost count goes into reserved_a in both layouts.
    frameLost[i] = p.frameLostCount;
  }
}

void fillRadarTargetNew(const uint8_t* store, uint32_t count, const radar_common::MountingTransform& mounting,
                        const PointFrameInfo& info, radar_msgs::RadarTarget& m)
{
  fillHeader(info, count, m);
  resizeAll(count, m.x, m.y, m.z, m.v, m.azimuth, m.elevation, m.snr, m.power, m.valid_flg,
            m.existance_probability, m.motion_state, m.detection_class, m.reset_cnt, m.reserved_a, m.reserved_b,
            m.reserved_c, m.reserved_d, m.reserved_e, m.reserved_h, m.reserved_i, m.reserved_j);
  clearAll(m.odTimeoutCnt, m.reserved_f, m.reserved_g, m.reserved_k, m.reserved_l, m.reserved_m, m.reserved_n,
           m.reserved_o);
  const radar_common::MountingTransform ego = mounting;
  // In the new layout every point's reset count is the driver's own reset count, not a value from
  // the record.
  const uint16_t driverResets = info.driverResetCount;
  float *x = m.x.data(), *y = m.y.data(), *z = m.z.data(), *v = m.v.data();
  float *azimuth = m.azimuth.data(), *elevation = m.elevation.data(), *snr = m.snr.data(), *power = m.power.data();
  uint16_t *valid = m.valid_flg.data(), *existence = m.existance_probability.data();
  uint16_t *motion = m.motion_state.data(), *detection = m.detection_class.data(), *reset = m.reset_cnt.data();
  uint16_t *frameLost = m.reserved_a.data(), *reservedB = m.reserved_b.data(), *flags = m.reserved_c.data();
  uint16_t *reservedD = m.reserved_d.data(), *reservedE = m.reserved_e.data();
  int16_t *extremePoint = m.reserved_h.data(), *extremeValue = m.reserved_i.data(), *profile = m.reserved_j.data();
  for (uint32_t i = 0; i < count; ++i)
  {
    const NewPointRecord p = decodeNewPoint(store + static_cast<size_t>(i) * kNewPointRecordSize);
    float px = p.x, py = p.y, pz = p.z;
    ego.apply(px, py, pz);
    x[i] = px;
    y[i] = py;
    z[i] = pz;
    v[i] = p.v;
    azimuth[i] = centi(p.azimuth);
    elevation[i] = centi(p.elevation);
    snr[i] = centi(p.snr);
    power[i] = centi(p.power);
    valid[i] = p.validFlag;
    existence[i] = p.existenceProbability;
    motion[i] = p.motionState;
    detection[i] = p.detectionClass;
    reset[i] = driverResets;
    frameLost[i] = p.frameLostCount;
    reservedB[i] = p.reservedB;
    flags[i] = p.flags;
    reservedD[i] = p.reservedD;
    reservedE[i] = p.reservedE;
    // The raw flags word is kept in reserved_c, and its split fields also go into reserved_h to
    // reserved_j.
    const PointFlags f = splitPointFlags(p.flags);
    extremePoint[i] = static_cast<int16_t>(f.extremePoint);
    extremeValue[i] = static_cast<int16_t>(f.extremeValue);
    profile[i] = static_cast<int16_t>(f.profile);
  }
}

}  // namespace radar_driver
