// The ego-motion estimator as a nodelet (the radars' points as shared pointers).
#include <pluginlib/class_list_macros.hpp>
#include <radar_common/node_nodelet.h>

#include "radar_ego_motion/ego_motion_node.h"

namespace radar_ego_motion
{
using EgoMotionNodelet = radar_common::NodeNodelet<EgoMotionNode>;
}  // namespace radar_ego_motion

PLUGINLIB_EXPORT_CLASS(radar_ego_motion::EgoMotionNodelet, nodelet::Nodelet)
