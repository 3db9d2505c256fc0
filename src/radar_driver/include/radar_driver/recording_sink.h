// A message sink that keeps the latest message of each kind and counts them:
// the driver's decoding without a master, for tests, benchmarks and fuzzing.
#pragma once

#include <cstdint>

#include "radar_driver/message_sink.h"

namespace radar_driver
{

class RecordingSink : public MessageSink
{
public:
  void publish(const radar_msgs::RadarTarget& msg) override { keep(points, msg); }
  void publish(const radar_msgs::TrackingObj& msg) override { keep(tracks, msg); }
  void publish(const radar_msgs::OdArray& msg) override { keep(objects, msg); }
  void publish(const radar_msgs::SystemInfo& msg) override { keep(systemInfo, msg); }
  void publish(const radar_msgs::SystemStateWoPtp& msg) override { keep(systemState, msg); }
  void publish(const radar_msgs::SystemStateNew& msg) override { keep(systemStateNew, msg); }
  void publish(const radar_msgs::FloatVecType& msg) override { keep(heatMap, msg); }
  void publish(const radar_msgs::RdInfo& msg) override { keep(rdInfo, msg); }
  void publish(const radar_msgs::OccupiedGrid& msg) override { keep(grid, msg); }
  void publish(const radar_msgs::ProcessStatus& msg) override { keep(processStatus, msg); }
  void publish(const radar_msgs::AlarmStatus& msg) override { keep(alarmStatus, msg); }
  void publish(const radar_msgs::InstallInfo& msg) override { keep(installInfo, msg); }
  void publish(const radar_msgs::RfStatus& msg) override { keep(rfStatus, msg); }

  template <typename M>
  struct Kept
  {
    M last;
    uint64_t count = 0;
  };

  // False: only count (benchmarks, where copying would be measured too).
  bool keepMessages = true;

  Kept<radar_msgs::RadarTarget> points;
  Kept<radar_msgs::TrackingObj> tracks;
  Kept<radar_msgs::OdArray> objects;
  Kept<radar_msgs::SystemInfo> systemInfo;
  Kept<radar_msgs::SystemStateWoPtp> systemState;
  Kept<radar_msgs::SystemStateNew> systemStateNew;
  Kept<radar_msgs::FloatVecType> heatMap;
  Kept<radar_msgs::RdInfo> rdInfo;
  Kept<radar_msgs::OccupiedGrid> grid;
  Kept<radar_msgs::ProcessStatus> processStatus;
  Kept<radar_msgs::AlarmStatus> alarmStatus;
  Kept<radar_msgs::InstallInfo> installInfo;
  Kept<radar_msgs::RfStatus> rfStatus;

private:
  template <typename M>
  void keep(Kept<M>& kept, const M& msg)
  {
    if (keepMessages) kept.last = msg;
    ++kept.count;
  }
};

}  // namespace radar_driver
