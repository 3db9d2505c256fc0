/*
 * Converts a viewer cloud into a one-row PointCloud2, then sets the row layout, sequence number,
 * frame and stamp itself instead of taking them from the cloud.
 */
#include "point_viewer/cloud_message.h"

#include <pcl_conversions/pcl_conversions.h>

void fillCloudMessage(const RadarCloud& cloud, const std::string& frameId, const ros::Time& stamp,
                      sensor_msgs::PointCloud2& msg)
{
  pcl::toROSMsg(cloud, msg);
  msg.height = 1;
  msg.width = static_cast<uint32_t>(cloud.size());
  msg.row_step = msg.point_step * msg.width;
  msg.is_dense = true;
  msg.header.seq = 0;
  msg.header.frame_id = frameId;
  msg.header.stamp = stamp;
}
