// Occupied grid message to a cloud of one opaque black point per cell.
#pragma once

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <radar_msgs/OccupiedGrid.h>
#include <ros/time.h>
#include <sensor_msgs/PointCloud2.h>

#include <cstddef>
#include <string>

typedef pcl::PointCloud<pcl::PointXYZRGBA> GridCloud;

// Cells both coordinate arrays hold, occupiedNum at most.
std::size_t usableCellCount(const radar_msgs::OccupiedGrid& msg);

// Clears `cloud` and puts one point (grid_x, grid_y, 0) per usable cell in it.
void fillGridCloud(const radar_msgs::OccupiedGrid& msg, GridCloud& cloud);

// The cloud as one row in frame `frameId` with the given stamp.
void fillGridMessage(const GridCloud& cloud, const std::string& frameId, const ros::Time& stamp,
                     sensor_msgs::PointCloud2& msg);
