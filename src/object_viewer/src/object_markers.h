// Object messages of either form to the viewer's boxes and text markers,
// free of any node handle.
#pragma once

#include <geometry_msgs/Point.h>
#include <geometry_msgs/Quaternion.h>
#include <geometry_msgs/Vector3.h>
#include <jsk_recognition_msgs/BoundingBoxArray.h>
#include <radar_msgs/OdArray.h>
#include <radar_msgs/TrackingObj.h>
#include <ros/time.h>
#include <visualization_msgs/MarkerArray.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Object classes and motion states the display tells apart.
const uint8_t kMotionStatic = 0;
const uint8_t kMotionDynamic = 1;
const uint8_t kTypeSignboard = 4;

// One object as the display needs it, whichever form it came in.
struct ObjectItem
{
  uint32_t id = 0;
  geometry_msgs::Point centre;
  geometry_msgs::Point dynamicLabel;  // where the label of a moving object goes
  geometry_msgs::Point staticLabel;   // where the label of a static object goes
  float speed = 0.0f;                 // length of the relative velocity, m/s
  uint8_t type = 0;
  uint8_t motionState = 0;
  geometry_msgs::Vector3 dimensions;
  geometry_msgs::Quaternion orientation;
};

// The five messages published for every object message.
struct ObjectDisplay
{
  jsk_recognition_msgs::BoundingBoxArray staticBoxes;
  jsk_recognition_msgs::BoundingBoxArray dynamicBoxes;
  visualization_msgs::MarkerArray dynamicInfo;
  visualization_msgs::MarkerArray staticInfo;
  visualization_msgs::MarkerArray signboard;
  // The boxes of both arrays again as CUBE markers, for displays that know
  // no BoundingBoxArray: static ones first, then the moving ones.
  visualization_msgs::MarkerArray boxMarkers;
  // The labels' text again, small and just above each object, for a view
  // where labels of neighbouring objects do not cover each other.
  visualization_msgs::MarkerArray labelMarkers;
};

// Objects every column (or the record array) holds, objNum at most.
std::size_t usableObjectCount(const radar_msgs::TrackingObj& msg);
std::size_t usableObjectCount(const radar_msgs::OdArray& msg);

std::vector<ObjectItem> objectItems(const radar_msgs::TrackingObj& msg);
std::vector<ObjectItem> objectItems(const radar_msgs::OdArray& msg);

// "<id>\n<x>m <y>m <z>m\n<speed>m/s", numbers with three significant digits.
std::string objectLabel(uint32_t id, double x, double y, double z, float speed);

// Orientation of a column-form object from its yaw in degrees.
geometry_msgs::Quaternion yawQuaternion(float yawDeg);

// A box as a CUBE marker: the box's frame, stamp, pose and size, the
// colour of its kind, the labels' lifetime.
visualization_msgs::Marker boxMarker(const jsk_recognition_msgs::BoundingBox& box, bool moving, int id);

// The label of an object as a small text standing on the object (its
// centre, half its height and one text height up), coloured like its box.
visualization_msgs::Marker labelMarker(const ObjectItem& object, const std::string& text, int id,
                                       const std::string& frame, const ros::Time& now);

// Boxes, labels and signboard markers in `frame`, stamped `now`.
ObjectDisplay buildObjectDisplay(const std::vector<ObjectItem>& objects, const std::string& frame,
                                 const ros::Time& now);
