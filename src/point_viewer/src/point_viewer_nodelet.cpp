// The point viewer as a nodelet (points and clouds as shared pointers).
#include <pluginlib/class_list_macros.hpp>
#include <radar_common/node_nodelet.h>

#include "radar_pointcloud_show.h"

namespace point_viewer
{
using PointViewerNodelet = radar_common::NodeNodelet<Radar_PointCloud_Show>;
}  // namespace point_viewer

PLUGINLIB_EXPORT_CLASS(point_viewer::PointViewerNodelet, nodelet::Nodelet)
