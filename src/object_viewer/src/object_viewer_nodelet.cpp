// The object viewer as a nodelet.
#include <pluginlib/class_list_macros.hpp>
#include <radar_common/node_nodelet.h>

#include "track_object_show.h"

namespace object_viewer
{
using ObjectViewerNodelet = radar_common::NodeNodelet<Track_Object_Show>;
}  // namespace object_viewer

PLUGINLIB_EXPORT_CLASS(object_viewer::ObjectViewerNodelet, nodelet::Nodelet)
