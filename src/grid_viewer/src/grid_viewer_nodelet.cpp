// The grid viewer as a nodelet (grids and clouds as shared pointers).
#include <pluginlib/class_list_macros.hpp>
#include <radar_common/node_nodelet.h>

#include "grid_viewer.h"

namespace grid_viewer
{
using GridViewerNodelet = radar_common::NodeNodelet<Grid_Viewer>;
}  // namespace grid_viewer

PLUGINLIB_EXPORT_CLASS(grid_viewer::GridViewerNodelet, nodelet::Nodelet)
