/*
 * Builds the text marker that repeats the overlay text for plain RViz. statusMarkerPosition places
 * it from a radar's mounting, and fillStatusMarker sets every marker field once. markerText swaps
 * tabs for blanks. staleMarkerText and markStale turn a copy of the marker into a red variant with
 * a leading line that says how long statistics have been missing.
 */
#include "status_marker.h"

#include <cmath>
#include <cstdio>

geometry_msgs::Point statusMarkerPosition(const RadarCalibConfig_* mounting)
{
  // Far enough out that the texts of neighbouring radars (45 degrees apart)
  // do not overlap, high enough that the text block clears the ground.
  const double out = 14.0, up = 9.0;
  geometry_msgs::Point p;
  p.z = up;
  // Without a mounting, x and y keep the message's default of zero, so the text stands 9 m above
  // the frame origin.
  if (mounting == nullptr) return p;
  // yaw is in radians. A radar at (3.8, 0) with yaw 0 gets x = 3.8 + 14 = 17.8 and y = 0.
  p.x = mounting->x + out * std::cos(mounting->yaw);
  p.y = mounting->y + out * std::sin(mounting->yaw);
  p.z = mounting->z + up;
  return p;
}

void fillStatusMarker(const std::string& text, const std::string& frame, const std::string& radarNum,
                      const geometry_msgs::Point& position, double textSize, visualization_msgs::Marker& m)
{
  m.header.frame_id = frame;
  m.header.stamp = ros::Time();  // the latest transform of `frame`
  m.ns = "status_overlay_" + radarNum;
  m.id = 0;
  m.type = visualization_msgs::Marker::TEXT_VIEW_FACING;
  m.action = visualization_msgs::Marker::ADD;
  m.pose.position = position;
  m.pose.orientation.x = 0;
  m.pose.orientation.y = 0;
  m.pose.orientation.z = 0;
  m.pose.orientation.w = 1;
  // For TEXT_VIEW_FACING only scale.z counts, as the line height.
  m.scale.x = 0;
  m.scale.y = 0;
  m.scale.z = textSize;
  m.color.r = 0.0f;
  m.color.g = 1.0f;
  m.color.b = 1.0f;
  m.color.a = 1.0f;
  m.lifetime = ros::Duration(0);
  m.frame_locked = false;
  m.text = text;
}

std::string markerText(const std::string& overlayText)
{
  std::string text = overlayText;
  for (char& c : text)
    if (c == '\t') c = ' ';
  return text;
}

std::string staleMarkerText(const std::string& text, double silentSec)
{
  char line[96];
  // %.0f rounds to whole seconds: 12.4 becomes "no statistics for 12 s".
  std::snprintf(line, sizeof(line), "no statistics for %.0f s\n", silentSec);
  return line + text;
}

void markStale(visualization_msgs::Marker& m)
{
  // Only red, green and blue change; alpha stays as fillStatusMarker set it.
  m.color.r = 1.0f;
  m.color.g = 0.2f;
  m.color.b = 0.2f;
}
