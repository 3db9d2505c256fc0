#include <iostream>
#include <memory>

#include <radar_common/node_params.h>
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
  radar_common::numberParam(nhPrivate, "rd_freq", recorder->rdFreq, 10);
  if (recorder->rdFreq <= 0)
  {
    std::cerr << "\"rd_freq\" must be a positive number of cycles per second, got " << recorder->rdFreq << std::endl;
    return 1;
  }
  std::cout << "rd_freq: " << recorder->rdFreq << std::endl;

  ros::Rate rate(recorder->rdFreq);
  while (ros::ok())
  {
    ros::spinOnce();
    recorder->secondLook = 0;
    if (!recorder->checkRdData())
    {
      ros::Duration(0.02).sleep();
      ros::spinOnce();
      recorder->secondLook = 1;
      if (!recorder->checkRdData() && recorder->lostFramesWorthReporting())
        ROS_WARN("Lost radar frames!!! Please check the Radar or launch files!!!");
    }
    recorder->dataStitching();
    if (!rate.sleep() && ros::ok()) ROS_WARN("[Radar_FUSION]: loop rate smaller than preset frequency!");
  }
  return 0;
}
