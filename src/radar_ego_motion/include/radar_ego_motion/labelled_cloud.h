// The points of one radar frame in "car" with their label, as a PointCloud2
// for RViz: the point viewer's fields at the point viewer's offsets (x, y, z,
// velocity, snr, power, valid_flg, motion_state), then "label" (UINT8 at
// offset 32: 0 stationary, 1 moving, 2 not labelled); 36 bytes per point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <radar_msgs/RadarTarget.h>
#include <sensor_msgs/PointCloud2.h>

#include "radar_ego_motion/doppler_points.h"

namespace radar_ego_motion
{

constexpr uint32_t kLabelledPointStep = 36;

// One point per entry of `labels` (the first labels.size() points of `msg`),
// moved into "car" by `geometry` as the point viewer does.
void fillLabelledCloud(const radar_msgs::RadarTarget& msg, const RadarGeometry& geometry,
                       const std::vector<uint8_t>& labels, const std::string& frameId,
                       sensor_msgs::PointCloud2& cloud);

}  // namespace radar_ego_motion
