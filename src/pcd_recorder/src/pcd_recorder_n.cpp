#include <memory>

#include <ros/ros.h>

#include "pcd_recorder.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "show_RadarTargets");
  ros::NodeHandle nh;
  ros::NodeHandle nhPrivate("~");

  // Destroyed on every way out of main, so that its subscriptions and
  // publisher go while roscpp still runs.
  std::unique_ptr<PCD_Recorder> recorder(new PCD_Recorder(nh, nhPrivate));
  if (!recorder->readCycleRate(nhPrivate)) return 1;

  ros::Rate rate(recorder->rdFreq);
  while (ros::ok())
  {
    ros::spinOnce();
    if (!recorder->startCycle())
    {
      ros::Duration(PCD_Recorder::kSecondLookDelay).sleep();
      ros::spinOnce();
      recorder->finishCycle();
    }
    if (!rate.sleep() && ros::ok()) recorder->reportSlowCycle();
  }
  return 0;
}
