// Collects the points of up to six radars and joins, once per cycle, the
// oldest frame of every radar into one cloud in the vehicle frame.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <radar_msgs/RadarTarget.h>
#include <ros/ros.h>

#include "pcd_recorder/absence_reports.h"
#include "pcd_recorder/rd_data.h"
#include "radar_common/file_output.h"
#include "radar_common/radar_calibration.h"

class PCD_Recorder
{
public:
  static constexpr int kRadarCount = 6;

  PCD_Recorder(ros::NodeHandle nh, ros::NodeHandle nhPrivate);
  // With `sharedMessages` (a nodelet) the recorder is not PCD_Recorder::self:
  // it queues the frames as the shared pointers they arrive as and publishes
  // every stitched cloud as a new shared pointer to const, sharing nothing
  // with other recorders in its process.
  PCD_Recorder(ros::NodeHandle nh, ros::NodeHandle nhPrivate, bool sharedMessages);

  static void refreshRadarTargets(const radar_msgs::RadarTarget::ConstPtr& msg, int index);

  // Reads "rd_freq" into rdFreq and prints it; false, with an error, when it
  // is not a positive number of cycles per second.
  bool readCycleRate(ros::NodeHandle& nhPrivate);

  // One cycle in two halves. startCycle() looks at the frame queues once and
  // stitches when every expected radar delivered. Otherwise it returns false:
  // the caller lets the callbacks of the next kSecondLookDelay seconds in and
  // then calls finishCycle(), which looks again, warns about lost frames and
  // stitches what there is.
  static constexpr double kSecondLookDelay = 0.02;
  bool startCycle();
  void finishCycle();
  // Warns that a cycle did not end within its period.
  void reportSlowCycle();

  bool checkRdData();
  // Whether the "Lost radar frames" warning of a cycle that failed its second
  // look is to be printed (see AbsenceReports).
  bool lostFramesWorthReporting();
  void dataStitching();

  void ToPublish(const pcl::PointCloud<pcl::PointXYZI>& cloud);
  void SaveToPCD(const std::vector<RD_DATA>& points, const std::string& path);

  static PCD_Recorder* self;

private:
  int filledQueueCount() const;
  void printConfiguration() const;
  void prepareOutput();
  void deliveredRadars(bool (&delivered)[kRadarCount]) const;
  void queueFrame(const radar_msgs::RadarTarget::ConstPtr& msg, int index);

  std::string calibFilePath;
  std::string calibFileReversedPath;
  RadarCalibConfigSet_ calibSet;
  RadarCalibConfigSet_ calibSetReversed;
  pcl::PointCloud<pcl::PointXYZI> stitchedCloud;
  std::vector<RD_DATA> stitchedPoints;
  int rdNum;

public:
  int rdFreq;  // cycles per second, see readCycleRate

private:
  int pcdSwitch;
  int showSwitch;

public:
  int secondLook;  // 0 during the first data check of a cycle, 1 during the second

private:
  std::deque<radar_msgs::RadarTarget::ConstPtr> frameQueues[kRadarCount];
  std::string outputPath;     // as given
  std::string outputFolder;   // in use: "~" expanded
  radar_common::FailureLatch outputFailures;  // PCD files that could not be written
  AbsenceReports absence;
  ros::Publisher cloudPub;
  ros::Subscriber subs[kRadarCount];
  bool sharedMessages = false;
};
