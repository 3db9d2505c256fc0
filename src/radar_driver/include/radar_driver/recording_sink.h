// A message sink that keeps the latest message of each kind and counts them:
// the driver's decoding without a master, for tests, benchmarks and fuzzing.
#pragma once

#include <cstdint>
#include <tuple>

#include "radar_driver/message_sink.h"

namespace radar_driver
{

template <typename M>
struct Kept
{
  M last;
  uint64_t count = 0;
};

class RecordingSink : public UniformSink<RecordingSink>
{
  PerKind<Kept>::type kept_;  // before the names below, which refer into it

public:
  template <typename M>
  void take(const boost::shared_ptr<const M>& msg)
  {
    Kept<M>& kept = of<M>();
    if (keepMessages) kept.last = *msg;
    ++kept.count;
  }

  template <typename M>
  Kept<M>& of()
  {
    return std::get<Kept<M>>(kept_);
  }

  // False: only count (benchmarks, where copying would be measured too).
  bool keepMessages = true;

  Kept<radar_msgs::RadarTarget>& points = of<radar_msgs::RadarTarget>();
  Kept<radar_msgs::TrackingObj>& tracks = of<radar_msgs::TrackingObj>();
  Kept<radar_msgs::OdArray>& objects = of<radar_msgs::OdArray>();
  Kept<radar_msgs::SystemInfo>& systemInfo = of<radar_msgs::SystemInfo>();
  Kept<radar_msgs::SystemStateWoPtp>& systemState = of<radar_msgs::SystemStateWoPtp>();
  Kept<radar_msgs::SystemStateNew>& systemStateNew = of<radar_msgs::SystemStateNew>();
  Kept<radar_msgs::FloatVecType>& heatMap = of<radar_msgs::FloatVecType>();
  Kept<radar_msgs::RdInfo>& rdInfo = of<radar_msgs::RdInfo>();
  Kept<radar_msgs::OccupiedGrid>& grid = of<radar_msgs::OccupiedGrid>();
  Kept<radar_msgs::ProcessStatus>& processStatus = of<radar_msgs::ProcessStatus>();
  Kept<radar_msgs::AlarmStatus>& alarmStatus = of<radar_msgs::AlarmStatus>();
  Kept<radar_msgs::InstallInfo>& installInfo = of<radar_msgs::InstallInfo>();
  Kept<radar_msgs::RfStatus>& rfStatus = of<radar_msgs::RfStatus>();
};

}  // namespace radar_driver
