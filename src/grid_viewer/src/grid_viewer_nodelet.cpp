// The grid viewer as a nodelet: beside its radar's driver in one process,
// grids and clouds pass as shared pointers without serialization.
#include <nodelet/nodelet.h>
#include <pluginlib/class_list_macros.hpp>

#include <memory>

#include "grid_viewer.h"

namespace grid_viewer
{

class GridViewerNodelet : public nodelet::Nodelet
{
private:
  void onInit() override { viewer_.reset(new Grid_Viewer(getNodeHandle(), getPrivateNodeHandle(), true)); }

  std::unique_ptr<Grid_Viewer> viewer_;
};

}  // namespace grid_viewer

PLUGINLIB_EXPORT_CLASS(grid_viewer::GridViewerNodelet, nodelet::Nodelet)
