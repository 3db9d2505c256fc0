// The status text as an RViz marker that plain RViz shows: text facing the
// viewer, in the vehicle frame, beside its radar.
#pragma once

#include <geometry_msgs/Point.h>
#include <visualization_msgs/Marker.h>

#include <string>

#include "radar_common/radar_calibration.h"

// Where the text (its centre) stands: 14 m out from the radar's mounting
// along its yaw and 9 m above it; without a mounting, 9 m above the vehicle
// origin.
geometry_msgs::Point statusMarkerPosition(const RadarCalibConfig_* mounting);

// The marker for `text`: TEXT_VIEW_FACING in `frame`, namespace
// "status_overlay_" + radar number, lines `textSize` metres high, cyan like
// the overlay.
void fillStatusMarker(const std::string& text, const std::string& frame, const std::string& radarNum,
                      const geometry_msgs::Point& position, double textSize, visualization_msgs::Marker& marker);

// The overlay text as the marker shows it: RViz's text renderer draws a tab
// as a box, so tabs become blanks.
std::string markerText(const std::string& overlayText);

// A marker whose statistics stopped `silentSec` seconds ago: a first line
// says so, and the text turns red.
std::string staleMarkerText(const std::string& text, double silentSec);
void markStale(visualization_msgs::Marker& marker);
