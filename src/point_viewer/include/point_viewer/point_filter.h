// Per-message work of the point viewer, free of any node handle: calibration,
// limit test, filtered and extreme clouds, area count.
#pragma once

#include <pcl/point_cloud.h>
#include <radar_msgs/RadarTarget.h>

#include <cstddef>
#include <string>
#include <vector>

#include "point_viewer/point_xyzvspfm.h"
#include "radar_common/radar_calibration.h"

typedef pcl::PointCloud<PointXYZVSPFM> RadarCloud;

// Switch strings act only when exactly "on" or "off".
bool switchIsOn(const std::string& value);
bool switchIsOff(const std::string& value);

struct PointFilterSettings
{
  RadarCalibConfig_ calibration;  // translation and angles (rad)
  float elevLimit = 360.0f;       // largest accepted |elevation|, degree
  float zMax = 60.0f;             // largest accepted z, m
  float zMin = -60.0f;            // smallest accepted z, m

  std::string velocitySwitch = "off";
  std::string validitySwitch = "off";
  std::string extremeSwitch = "off";
  float filterV = 0.0f;           // speed threshold of the velocity filter, m/s
  std::vector<int> validFlgList;  // accepted valid_flg values

  bool areaCheck = false;
  float areaLimit[4] = {0, 0, 0, 0};  // x min, x max, y min, y max
};

struct RadarClouds
{
  RadarCloud all;
  RadarCloud filtered;
  RadarCloud extreme;
  int areaCount = 0;          // points (passed or not) strictly inside the area
  std::size_t pointsRead = 0; // points taken from the message
};

// Number of points every array the viewer reads holds (targetNum at most).
// reserved_h is left out: old-layout messages leave it empty.
std::size_t usablePointCount(const radar_msgs::RadarTarget& msg);

// True when the low byte of the extreme flag marks an extreme point.
bool isExtremeFlag(int16_t flag);

// 1 when (x, y) lies strictly inside the area rectangle, else 0.
int areaCheck2D(const float (&area)[4], float x, float y);

// Clears `out` and fills it from `msg`.
void buildRadarClouds(const radar_msgs::RadarTarget& msg, const PointFilterSettings& settings, RadarClouds& out);
