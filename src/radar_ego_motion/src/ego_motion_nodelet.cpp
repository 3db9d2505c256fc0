// The ego-motion estimator as a nodelet: beside the radars' drivers in one
// process, their points reach it as shared pointers without serialization.
#include <nodelet/nodelet.h>
#include <pluginlib/class_list_macros.hpp>

#include <memory>

#include "radar_ego_motion/ego_motion_node.h"

namespace radar_ego_motion
{

class EgoMotionNodelet : public nodelet::Nodelet
{
private:
  void onInit() override { node_.reset(new EgoMotionNode(getNodeHandle(), getPrivateNodeHandle(), true)); }

  std::unique_ptr<EgoMotionNode> node_;
};

}  // namespace radar_ego_motion

PLUGINLIB_EXPORT_CLASS(radar_ego_motion::EgoMotionNodelet, nodelet::Nodelet)
