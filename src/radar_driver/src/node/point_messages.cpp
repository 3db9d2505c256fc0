/*
 * Turns point records held as raw bytes into a radar_msgs::RadarTarget message, in one of two
 * record layouts. Both fill functions share the header fill, resize the per-point arrays their
 * layout uses to count and clear the others, then decode record i at offset i times that layout's
 * record size. Each record's x, y and z go through the mounting transform before being written at
 * index i. The old layout passes every value through centi, while the new layout keeps position
 * and speed as stored and adds three columns split from the record's flags.
 */
#include "radar_driver/point_messages.h"

#include "radar_driver/frame_layout.h"
#include "radar_driver/point_record.h"

namespace radar_driver
{
namespace
{

// frameCnt and polarState are always 0 and type is always 1 in both layouts; targetNum is the
// count given, which the fill functions then use as the size of every array they fill.
void fillHeader(const PointFrameInfo& info, uint32_t count, radar_msgs::RadarTarget& msg)
{
  msg.header.seq = info.frameId;
  msg.header.stamp = info.stamp;
  msg.header.frame_id = info.frameIdText;
  msg.radarID = info.radarId;
  msg.frameCnt = 0;
  msg.type = 1;
  msg.targetNum = count;
  msg.polarState = 0;
}

template <typename... Arrays>
void resizeAll(size_t n, Arrays&... arrays)
{
  // The braced initializer calls resize on each array in argument order, and the comma operator
  // yields 0 for each element, so one call runs per pack member without a fold expression.
  int expand[] = {(arrays.resize(n), 0)...};
  (void)expand;
}

template <typename... Arrays>
void clearAll(Arrays&... arrays)
{
  // Same pack-expansion pattern as resizeAll, calling clear on each array instead.
  int expand[] = {(arrays.clear(), 0)...};
  (void)expand;
}

}  // namespace

void fillRadarTargetOld(const uint8_t* store, uint32_t count, const radar_common::MountingTransform& ego,
                        const PointFrameInfo& info, radar_msgs::RadarTarget& m)
{
  fillHeader(info, count, m);
  resizeAll(count, m.x, m.y, m.z, m.v, m.azimuth, m.elevation, m.snr, m.power, m.valid_flg, m.motion_state,
            m.reset_cnt, m.odTimeoutCnt, m.reserved_a);
  // Arrays this layout has no data for are cleared rather than resized, so a reused message keeps
  // no values from an earlier frame in them.
  clearAll(m.existance_probability, m.detection_class, m.reserved_b, m.reserved_c, m.reserved_d, m.reserved_e,
           m.reserved_f, m.reserved_g, m.reserved_h, m.reserved_i, m.reserved_j, m.reserved_k, m.reserved_l,
           m.reserved_m, m.reserved_n, m.reserved_o);
  for (uint32_t i = 0; i < count; ++i)
  {
    // The offset is computed in size_t, so i times the record size is not done in 32-bit
    // arithmetic; store must hold count whole records.
    const OldPointRecord p = decodeOldPoint(store + static_cast<size_t>(i) * kOldPointRecordSize);
    float x = centi(p.x), y = centi(p.y), z = centi(p.z);
    // apply changes x, y and z in place, after scaling, so the transform works on the scaled
    // values.
    ego.apply(x, y, z);
    m.x[i] = x;
    m.y[i] = y;
    m.z[i] = z;
    m.v[i] = centi(p.v);
    m.azimuth[i] = centi(p.azimuth);
    m.elevation[i] = centi(p.elevation);
    m.snr[i] = centi(p.snr);
    m.power[i] = centi(p.power);
    m.valid_flg[i] = p.validFlag;
    // Old records carry no motion state; every point gets 255.
    m.motion_state[i] = 255;
    m.reset_cnt[i] = p.resetCount;
    m.odTimeoutCnt[i] = p.odTimeoutCount;
    m.reserved_a[i] = p.frameLostCount;
  }
}

void fillRadarTargetNew(const uint8_t* store, uint32_t count, const radar_common::MountingTransform& ego,
                        const PointFrameInfo& info, radar_msgs::RadarTarget& m)
{
  fillHeader(info, count, m);
  resizeAll(count, m.x, m.y, m.z, m.v, m.azimuth, m.elevation, m.snr, m.power, m.valid_flg,
            m.existance_probability, m.motion_state, m.detection_class, m.reset_cnt, m.reserved_a, m.reserved_b,
            m.reserved_c, m.reserved_d, m.reserved_e, m.reserved_h, m.reserved_i, m.reserved_j);
  clearAll(m.odTimeoutCnt, m.reserved_f, m.reserved_g, m.reserved_k, m.reserved_l, m.reserved_m, m.reserved_n,
           m.reserved_o);
  for (uint32_t i = 0; i < count; ++i)
  {
    const NewPointRecord p = decodeNewPoint(store + static_cast<size_t>(i) * kNewPointRecordSize);
    // Unlike the old layout, position and speed are used as decoded, without centi; the angles,
    // snr and power still go through centi.
    float x = p.x, y = p.y, z = p.z;
    ego.apply(x, y, z);
    m.x[i] = x;
    m.y[i] = y;
    m.z[i] = z;
    m.v[i] = p.v;
    m.azimuth[i] = centi(p.azimuth);
    m.elevation[i] = centi(p.elevation);
    m.snr[i] = centi(p.snr);
    m.power[i] = centi(p.power);
    m.valid_flg[i] = p.validFlag;
    m.existance_probability[i] = p.existenceProbability;
    m.motion_state[i] = p.motionState;
    m.detection_class[i] = p.detectionClass;
    // reset_cnt comes from the frame info, not the record, so every point of a frame gets the same
    // value.
    m.reset_cnt[i] = info.driverResetCount;
    m.reserved_a[i] = p.frameLostCount;
    m.reserved_b[i] = p.reservedB;
    // reserved_c keeps the raw flags word, while reserved_h, reserved_i and reserved_j hold the
    // parts splitPointFlags takes from that same word.
    m.reserved_c[i] = p.flags;
    m.reserved_d[i] = p.reservedD;
    m.reserved_e[i] = p.reservedE;
    const PointFlags f = splitPointFlags(p.flags);
    m.reserved_h[i] = static_cast<int16_t>(f.extremePoint);
    m.reserved_i[i] = static_cast<int16_t>(f.extremeValue);
    m.reserved_j[i] = static_cast<int16_t>(f.profile);
  }
}

}  // namespace radar_driver
