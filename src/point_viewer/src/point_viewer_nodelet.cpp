// The point viewer as a nodelet: beside its radar's driver in one process,
// points and clouds pass as shared pointers without serialization.
#include <nodelet/nodelet.h>
#include <pluginlib/class_list_macros.hpp>

#include <memory>

#include "radar_pointcloud_show.h"

namespace point_viewer
{

class PointViewerNodelet : public nodelet::Nodelet
{
private:
  void onInit() override { viewer_.reset(new Radar_PointCloud_Show(getNodeHandle(), getPrivateNodeHandle(), true)); }

  std::unique_ptr<Radar_PointCloud_Show> viewer_;
};

}  // namespace point_viewer

PLUGINLIB_EXPORT_CLASS(point_viewer::PointViewerNodelet, nodelet::Nodelet)
