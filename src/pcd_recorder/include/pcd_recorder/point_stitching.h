// Joining radar frames into one calibrated point set per recorder cycle.
// Plain functions: no node handle, no master.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <radar_msgs/RadarTarget.h>

#include "pcd_recorder/rd_data.h"
#include "radar_common/radar_calibration.h"

// Builds the file record of one calibrated point: r_xoy, azimuth and
// elevation follow from x, y and z (plain arc tangents, so x = 0 gives +-90 or
// not-a-number).
RD_DATA makeRdData(float x, float y, float z, float v, float snr, float power, uint32_t motionState,
                   uint32_t radarId, double timestamp);

// targetNum, limited by the length of every array the stitching reads
// (x, y, z, v, snr, power, motion_state).
std::size_t completePointCount(const radar_msgs::RadarTarget& frame);

// Moves every complete point of one frame through the reverse calibration,
// then the forward calibration, and appends it to `cloud` (intensity = snr)
// and to `points`; either may be null. Returns the number of points taken.
std::size_t stitchRadarFrame(const radar_msgs::RadarTarget& frame, uint32_t radarId,
                             const RadarCalibConfig_& reverse, const RadarCalibConfig_& forward,
                             pcl::PointCloud<pcl::PointXYZI>* cloud, std::vector<RD_DATA>* points);

// One look at the frame queues: whether the cycle may go on to stitching, and
// the warning to log (null for none).
struct FrameCheck
{
  bool ready;
  const char* warning;
};

// filledQueues radars delivered, expectedRadars ("rd_num") should have.
// Nothing at all is not ready on the first look and ready (with a warning) on
// the second; more radars than expected are stitched, with a warning.
FrameCheck checkFrameQueues(int filledQueues, int expectedRadars, bool secondLook);

// dir + "/" + stamp with six decimals + ".pcd".
std::string pcdFilePath(const std::string& dir, double stampSec);
