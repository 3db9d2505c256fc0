// Object viewer node: one radar's objects to boxes and text markers in "map".
#pragma once

#include <ros/ros.h>
#include <radar_msgs/OdArray.h>
#include <radar_msgs/TrackingObj.h>

#include <cstddef>
#include <string>
#include <vector>

#include "object_markers.h"

class Track_Object_Show
{
public:
  Track_Object_Show(ros::NodeHandle nh, ros::NodeHandle pnh);
  // With `sharedMessages` (a nodelet) the viewer is not
  // Track_Object_Show::self: it takes the objects as shared pointers and
  // publishes every box array and marker array as a new shared pointer to
  // const, sharing nothing with other viewers in its process. A radar number
  // that names no topic then leaves it idle instead of ending the process.
  Track_Object_Show(ros::NodeHandle nh, ros::NodeHandle pnh, bool sharedMessages);

  static void refreshTrackObj(const radar_msgs::TrackingObj& msg);
  static void refreshOdArray(const radar_msgs::OdArray& msg);

  static Track_Object_Show* self;

private:
  void show(const std::vector<ObjectItem>& objects, std::size_t announced);

  std::string frameName_ = "map";
  ros::Publisher staticBoxPub_, dynamicBoxPub_, dynamicInfoPub_, staticInfoPub_, signboardPub_;
  ros::Publisher boxMarkerPub_;    // the boxes as markers, when "box_markers" is 1
  ros::Publisher labelMarkerPub_;  // the small labels, when "label_markers" is 1
  std::string radarNum_;
  std::string objBasicName_;
  int debugPrint_ = 0;
  std::string odSwitch_;
  int boxMarkers_ = 1;
  int labelMarkers_ = 1;
  bool sharedMessages_ = false;
  // Last, so destroyed first: a nodelet being unloaded waits here for a
  // callback running on a worker thread before the members above go.
  ros::Subscriber sub_;
};
