/*
 * Puts the targets of one radar frame into the vehicle frame and decides when a cycle's frames are
 * complete. stitchRadarFrame undoes the reverse calibration of each point, applies the forward
 * one, and appends the result to a PCL cloud, an RD_DATA list, or both; makeRdData adds the range
 * and angles. checkFrameQueues turns queue counts into stitch-or-wait plus a warning, and
 * pcdFilePath names a file by its stamp.
 */
#include "pcd_recorder/point_stitching.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <radar_common/mounting_transform.h>
#include <radar_common/units.h>


RD_DATA makeRdData(float x, float y, float z, float v, float snr, float power, uint32_t motionState,
                   uint32_t radarId, double timestamp)
{
  RD_DATA p;
  p.x = x;
  p.y = y;
  p.z = z;
  p.r_xoy = std::sqrt(x * x + y * y);
  // atan of a ratio stays within ±90 degrees: x -3, y 4 gives -53.13, and so does x 3, y -4; x 0
  // with y 0 gives not-a-number.
  p.azimuth = static_cast<float>(std::atan(y / x) * 180.0f / radar_common::kPi);
  p.elevation = static_cast<float>(std::atan(z / x) * 180.0f / radar_common::kPi);
  p.v = v;
  p.snr = snr;
  p.power = power;
  p.motion_state = motionState;
  p.radarId = radarId;
  p.timestamp = timestamp;
  return p;
}

std::size_t completePointCount(const radar_msgs::RadarTarget& frame)
{
  // A frame with targetNum 10 but only 8 snr values yields 8 points, so no array is read past its
  // end.
  return std::min<std::size_t>({frame.targetNum, frame.x.size(), frame.y.size(), frame.z.size(),
                                frame.v.size(), frame.snr.size(), frame.power.size(),
                                frame.motion_state.size()});
}

std::size_t stitchRadarFrame(const radar_msgs::RadarTarget& frame, uint32_t radarId,
                             const RadarCalibConfig_& reverse, const RadarCalibConfig_& forward,
                             pcl::PointCloud<pcl::PointXYZI>* cloud, std::vector<RD_DATA>* points)
{
  const std::size_t n = completePointCount(frame);
  // Every point of the frame carries the frame's header stamp.
  const double stamp = frame.header.stamp.toSec();
  const radar_common::MountingTransform unmount(reverse.x, reverse.y, reverse.z, reverse.yaw, reverse.pitch,
                                                reverse.roll);
  const radar_common::MountingTransform mount(forward.x, forward.y, forward.z, forward.yaw, forward.pitch,
                                              forward.roll);
  for (std::size_t k = 0; k < n; ++k)
  {
    float x = frame.x[k], y = frame.y[k], z = frame.z[k];
    // The reverse calibration must come off before the forward one is applied; the two calls do
    // not commute.
    unmount.applyInverse(x, y, z);  // tfv
    mount.apply(x, y, z);           // tf
    if (cloud)
    {
      pcl::PointXYZI p;
      p.x = x;
      p.y = y;
      p.z = z;
      p.intensity = frame.snr[k];
      cloud->push_back(p);
    }
    if (points)
    {
      points->push_back(makeRdData(x, y, z, frame.v[k], frame.snr[k], frame.power[k], frame.motion_state[k],
                                   radarId, stamp));
    }
  }
  return n;
}

// With no queue filled, the first look waits (false) and the second ends with a warning. Fewer
// than expected waits on either look. More than expected ends with a warning.
FrameCheck checkFrameQueues(int filledQueues, int expectedRadars, bool secondLook)
{
  if (filledQueues == 0)
    return secondLook ? FrameCheck{true, "No Radar data received!!!"} : FrameCheck{false, nullptr};
  if (filledQueues == expectedRadars) return {true, nullptr};
  if (filledQueues < expectedRadars) return {false, nullptr};
  return {true, "Abnormal condition!!!"};
}

std::string pcdFilePath(const std::string& dir, double stampSec)
{
  char stamp[64];
  // "%f" gives six decimals, so 12.25 becomes dir/12.250000.pcd.
  std::snprintf(stamp, sizeof(stamp), "%f", stampSec);
  return dir + "/" + stamp + ".pcd";
}
