// The status overlay as a nodelet.
#include <pluginlib/class_list_macros.hpp>
#include <radar_common/node_nodelet.h>

#include "status_overlay.h"

namespace status_overlay
{
using StatusOverlayNodelet = radar_common::NodeNodelet<Status_Overlay>;
}  // namespace status_overlay

PLUGINLIB_EXPORT_CLASS(status_overlay::StatusOverlayNodelet, nodelet::Nodelet)
