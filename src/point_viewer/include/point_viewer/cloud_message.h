// Conversion of the viewer's clouds into the published PointCloud2 form.
#pragma once

#include <ros/time.h>
#include <sensor_msgs/PointCloud2.h>

#include <string>

#include "point_viewer/point_filter.h"

// One row of `cloud`, 32-byte points, frame `frameId`, the given stamp, seq 0.
void fillCloudMessage(const RadarCloud& cloud, const std::string& frameId, const ros::Time& stamp,
                      sensor_msgs::PointCloud2& msg);
