/*
 * Turns an occupied grid message into a one-row cloud of opaque black points at z = 0, then into a
 * PointCloud2 with the caller's frame and stamp. fillGridCloud fills the cloud that
 * fillGridMessage then reads, so it must run first.
 */
#include "grid_cloud.h"

#include <pcl_conversions/pcl_conversions.h>

#include <algorithm>
#include <cstring>

std::size_t usableCellCount(const radar_msgs::OccupiedGrid& msg)
{
  // Example: occupiedNum 10, three grid_x values and two grid_y values give min(10, 3, 2) = 2, so
  // neither array is read past its end.
  return std::min<std::size_t>({msg.occupiedNum, msg.grid_x.size(), msg.grid_y.size()});
}

void fillGridCloud(const radar_msgs::OccupiedGrid& msg, GridCloud& cloud)
{
  cloud.clear();
  const std::size_t n = usableCellCount(msg);
  cloud.resize(n);
  // The conversion copies whole points, padding included: zeroed here, it
  // cannot carry whatever the memory held before.
  if (n > 0) std::memset(static_cast<void*>(cloud.points.data()), 0, n * sizeof(pcl::PointXYZRGBA));
  for (std::size_t i = 0; i < n; ++i)
  {
    pcl::PointXYZRGBA& p = cloud.points[i];
    p.x = msg.grid_x[i];
    p.y = msg.grid_y[i];
    p.z = 0.0f;
    // This is the fourth float after x, y and z, which no field names; setting it to 1 fixes bytes
    // 12 to 15 of each point.
    p.data[3] = 1.0f;
    p.r = p.g = p.b = 0;
    p.a = 255;
  }
  cloud.width = static_cast<uint32_t>(cloud.size());
  cloud.height = 1;
}

void fillGridMessage(const GridCloud& cloud, const std::string& frameId, const ros::Time& stamp,
                     sensor_msgs::PointCloud2& msg)
{
  pcl::toROSMsg(cloud, msg);
  msg.height = 1;
  msg.width = static_cast<uint32_t>(cloud.size());
  msg.row_step = msg.point_step * msg.width;
  msg.header.frame_id = frameId;
  msg.header.stamp = stamp;
}
