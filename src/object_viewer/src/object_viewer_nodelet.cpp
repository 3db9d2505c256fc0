// The object viewer as a nodelet: beside its radar's driver in one process,
// messages pass as shared pointers without serialization.
#include <nodelet/nodelet.h>
#include <pluginlib/class_list_macros.hpp>

#include <memory>

#include "track_object_show.h"

namespace object_viewer
{

class ObjectViewerNodelet : public nodelet::Nodelet
{
private:
  void onInit() override { node_.reset(new Track_Object_Show(getNodeHandle(), getPrivateNodeHandle(), true)); }

  std::unique_ptr<Track_Object_Show> node_;
};

}  // namespace object_viewer

PLUGINLIB_EXPORT_CLASS(object_viewer::ObjectViewerNodelet, nodelet::Nodelet)
