/*
 * Node that republishes one radar's occupied grid as a PointCloud2 on "Grid_viewer_<radar_num>".
 * The constructor reads its private parameters, checks that the radar number can form the grid
 * topic, advertises, and only then subscribes. Standalone, the static refreshOccupiedGrid forwards
 * to self and reuses cloudMsg_ for every publish. Shared, a member callback publishes a fresh
 * message each time. Both paths rebuild cells_ through fillGridCloud and stamp the cloud with
 * ros::Time::now().
 */
#include "grid_viewer.h"

#include <cstdio>
#include <cstdlib>

#include <radar_common/node_params.h>
#include <radar_common/radar_topics.h>

// Set only by the non-shared constructor before it subscribes refreshOccupiedGrid, which
// dereferences it on every message.
Grid_Viewer* Grid_Viewer::self = nullptr;

Grid_Viewer::Grid_Viewer(ros::NodeHandle nh, ros::NodeHandle pnh) : Grid_Viewer(nh, pnh, false) {}

Grid_Viewer::Grid_Viewer(ros::NodeHandle nh, ros::NodeHandle pnh, bool sharedMessages) : sharedMessages_(sharedMessages)
{
  if (!sharedMessages_) self = this;
  radar_common::textParam(pnh, "radar_num", radarNum_, "1");
  radar_common::textParam(pnh, "occupied_grid_name", frameName_, "car");
  radar_common::numberParam(pnh, "debug_print", debugPrint_, 0);

  if (!radar_common::radarNumFitsTopic(radarNum_, radar_common::gridTopic(radarNum_)))
  {
    // Exit code 1 is what the node test expects for a radar number such as "front-left".
    if (!sharedMessages_) std::exit(1);
    return;
  }

  pub_ = nh.advertise<sensor_msgs::PointCloud2>("Grid_viewer_" + radarNum_, 100);
  // After the publisher: in a nodelet manager the callback may run at once on another thread.
  if (sharedMessages_)
    sub_ = nh.subscribe(radar_common::gridTopic(radarNum_), 1000, &Grid_Viewer::onSharedOccupiedGrid, this);
  else
    sub_ = nh.subscribe(radar_common::gridTopic(radarNum_), 1000, &Grid_Viewer::refreshOccupiedGrid);
  printf("RD_%s grid viewer: cells from %s in frame %s\n", radarNum_.c_str(), sub_.getTopic().c_str(),
         frameName_.c_str());
  fflush(stdout);
}

void Grid_Viewer::refreshOccupiedGrid(const radar_msgs::OccupiedGrid& msg) { self->onOccupiedGrid(msg); }

void Grid_Viewer::onSharedOccupiedGrid(const radar_msgs::OccupiedGrid::ConstPtr& msg) { onOccupiedGrid(*msg); }

void Grid_Viewer::onOccupiedGrid(const radar_msgs::OccupiedGrid& msg)
{
  fillGridCloud(msg, cells_);
  // cells_ holds min(occupiedNum, grid_x size, grid_y size) points; for example, occupiedNum 5
  // with three coordinates warns, at most once every 5 s.
  if (cells_.size() < msg.occupiedNum)
    ROS_WARN_THROTTLE(5.0, "RD_%s: OccupiedGrid announces %u cells but its arrays hold only %zu; showing those",
                      radarNum_.c_str(), msg.occupiedNum, cells_.size());
  if (sharedMessages_)
  {
    // A new message each time: subscribers in this process keep it.
    sensor_msgs::PointCloud2Ptr fresh(new sensor_msgs::PointCloud2);
    fillGridMessage(cells_, frameName_, ros::Time::now(), *fresh);
    pub_.publish(sensor_msgs::PointCloud2ConstPtr(fresh));
    return;
  }
  // cloudMsg_ is reused across calls; fillGridMessage rewrites height, width and row_step each
  // time, so a shorter grid leaves no stale size behind.
  fillGridMessage(cells_, frameName_, ros::Time::now(), cloudMsg_);
  pub_.publish(cloudMsg_);
}
