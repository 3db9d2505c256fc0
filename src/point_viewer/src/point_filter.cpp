/*
 * Turns one RadarTarget message into three calibrated clouds and an area count. buildRadarClouds
 * reads only as many points as every array holds. It moves each point through the mounting
 * transform and keeps it in the full cloud when its height and elevation pass. The filtered and
 * extreme clouds take copies of kept points according to the switch rules and the flag test. The
 * area count uses the calibrated x and y of every point read, kept or not.
 */
#include "point_viewer/point_filter.h"

#include <algorithm>
#include <cmath>

#include <radar_common/mounting_transform.h>

bool switchIsOn(const std::string& value) { return value == "on"; }
bool switchIsOff(const std::string& value) { return value == "off"; }

std::size_t usablePointCount(const radar_msgs::RadarTarget& msg)
{
  const std::size_t sizes[] = {msg.x.size(),         msg.y.size(),     msg.z.size(),
                               msg.v.size(),         msg.elevation.size(), msg.snr.size(),
                               msg.power.size(),     msg.valid_flg.size(), msg.motion_state.size()};
  // Starts from targetNum and takes the minimum with each size: targetNum 5 with arrays of 3 and
  // an snr of 2 gives 2.
  std::size_t n = msg.targetNum;
  for (const std::size_t s : sizes) n = std::min(n, s);
  return n;
}

bool isExtremeFlag(int16_t flag)
{
  // Casting through uint16_t keeps the bit pattern, so -1 (0xFFFF) has low byte 0xFF and counts as
  // extreme.
  const uint8_t low = static_cast<uint8_t>(static_cast<uint16_t>(flag) & 0xFFu);
  return low == 0xDF || low == 0xFB || low == 0xFF;
}

int areaCheck2D(const float (&area)[4], float x, float y)
{
  // Every comparison is strict, so a point on any edge is outside.
  return (area[0] < x && x < area[1] && area[2] < y && y < area[3]) ? 1 : 0;
}

namespace
{
bool passesLimits(const PointFilterSettings& s, float z, float elevation)
{
  // Every comparison with NaN is false, so a NaN height or elevation rejects the point.
  return z >= s.zMin && z <= s.zMax && std::fabs(elevation) <= s.elevLimit;
}

// What the filtered cloud keeps, after the velocity and validity switches.
enum class FilteredRule
{
  Nothing,
  Fast,           // points faster than the limit, once each
  Listed,         // points with a listed valid flag, once per listing
  FastAndListed   // both conditions
};

FilteredRule filteredRule(const PointFilterSettings& s)
{
  const bool vOn = switchIsOn(s.velocitySwitch), vOff = switchIsOff(s.velocitySwitch);
  const bool vldOn = switchIsOn(s.validitySwitch), vldOff = switchIsOff(s.validitySwitch);
  if (vOn && vldOff) return FilteredRule::Fast;
  if (vOff && vldOn) return FilteredRule::Listed;
  if (vOn && vldOn) return FilteredRule::FastAndListed;
  // Anything other than exactly "on" or "off" in either switch, such as "ON" or an empty string,
  // leaves the filtered cloud empty.
  return FilteredRule::Nothing;
}

// How many copies of a point go into the filtered cloud.
int filteredCopies(FilteredRule rule, const PointFilterSettings& s, float v, uint16_t validFlg)
{
  if (rule == FilteredRule::Nothing) return 0;
  const bool fast = std::fabs(v) > s.filterV;
  if (rule == FilteredRule::Fast) return fast ? 1 : 0;
  if (rule == FilteredRule::FastAndListed && !fast) return 0;
  // Each matching list entry adds one copy, so a flag listed twice gives two copies, and an empty
  // list gives none.
  return static_cast<int>(std::count(s.validFlgList.begin(), s.validFlgList.end(), validFlg));
}
}  // namespace

void buildRadarClouds(const radar_msgs::RadarTarget& msg, const PointFilterSettings& s, RadarClouds& out)
{
  out.all.clear();
  out.filtered.clear();
  out.extreme.clear();
  out.areaCount = 0;
  out.pointsRead = usablePointCount(msg);

  const RadarCalibConfig_& c = s.calibration;
  const radar_common::MountingTransform calibration(c.x, c.y, c.z, c.yaw, c.pitch, c.roll);
  const bool extremeOn = switchIsOn(s.extremeSwitch);
  const FilteredRule rule = filteredRule(s);

  for (std::size_t i = 0; i < out.pointsRead; ++i)
  {
    float x = msg.x[i], y = msg.y[i], z = msg.z[i];
    calibration.apply(x, y, z);  // tf

    PointXYZVSPFM p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.data[3] = 1.0f;
    p.velocity = msg.v[i];
    p.snr = msg.snr[i];
    p.power = msg.power[i];
    p.valid_flg = msg.valid_flg[i];
    p.motion_state = msg.motion_state[i];

    if (passesLimits(s, z, msg.elevation[i]))
    {
      out.all.push_back(p);
      for (int k = filteredCopies(rule, s, msg.v[i], p.valid_flg); k > 0; --k) out.filtered.push_back(p);
      // reserved_h may be shorter than the other arrays or empty, so the index test reads only the
      // flags that are present.
      if (extremeOn && i < msg.reserved_h.size() && isExtremeFlag(msg.reserved_h[i])) out.extreme.push_back(p);
    }
    if (s.areaCheck) out.areaCount += areaCheck2D(s.areaLimit, x, y);
  }

  // One row per cloud, also when empty.
  for (RadarCloud* cloud : {&out.all, &out.filtered, &out.extreme})
  {
    cloud->width = static_cast<uint32_t>(cloud->size());
    cloud->height = 1;
    cloud->is_dense = true;
  }
}
