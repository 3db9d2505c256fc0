// The host time a frame's heat map and raw frame are stamped with, taken when
// first asked for and then kept for the frame: the current time; with
// recorded input the decode time a raw frame recorded, else the receive time
// of the datagram that completed the frame.
#pragma once

#include <ros/time.h>

namespace radar_driver
{

// Where a datagram's stamp comes from.
struct DatagramTimes
{
  // From a recording or the caller, not from the receive just done: the
  // heat map and raw frames then take it instead of the current time.
  bool recorded = true;
  // The decode time a recorded raw frame carries, taken by them instead.
  bool haveDecodeTime = false;
  ros::Time decodeTime;
};

class HandlingTime
{
public:
  void startFrame(const ros::Time& completedAt, const DatagramTimes& times)
  {
    completedAt_ = completedAt;
    times_ = times;
    taken_ = ros::Time();
  }

  ros::Time get()
  {
    if (!taken_.isZero()) return taken_;
    if (times_.haveDecodeTime)
      taken_ = times_.decodeTime;
    else
      taken_ = times_.recorded ? completedAt_ : ros::Time::now();
    return taken_;
  }

private:
  DatagramTimes times_;
  ros::Time completedAt_;
  ros::Time taken_;
};

}  // namespace radar_driver
