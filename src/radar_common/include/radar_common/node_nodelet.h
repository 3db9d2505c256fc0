// A node as a nodelet: beside the radars' drivers in one manager, messages
// pass as shared pointers without serialization. `Node` is made from the
// nodelet's node handles and `true` (shared messages). A package exports it
// under its own name:
//   namespace grid_viewer { using GridViewerNodelet = radar_common::NodeNodelet<Grid_Viewer>; }
//   PLUGINLIB_EXPORT_CLASS(grid_viewer::GridViewerNodelet, nodelet::Nodelet)
#pragma once

#include <memory>

#include <nodelet/nodelet.h>

namespace radar_common
{

template <typename Node>
class NodeNodelet : public nodelet::Nodelet
{
private:
  void onInit() override { node_.reset(new Node(getNodeHandle(), getPrivateNodeHandle(), true)); }

  std::unique_ptr<Node> node_;
};

}  // namespace radar_common
