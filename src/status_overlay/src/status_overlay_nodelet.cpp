// The status overlay as a nodelet: beside its radar's driver in one process,
// messages pass as shared pointers without serialization.
#include <nodelet/nodelet.h>
#include <pluginlib/class_list_macros.hpp>

#include <memory>

#include "status_overlay.h"

namespace status_overlay
{

class StatusOverlayNodelet : public nodelet::Nodelet
{
private:
  void onInit() override { node_.reset(new Status_Overlay(getNodeHandle(), getPrivateNodeHandle(), true)); }

  std::unique_ptr<Status_Overlay> node_;
};

}  // namespace status_overlay

PLUGINLIB_EXPORT_CLASS(status_overlay::StatusOverlayNodelet, nodelet::Nodelet)
