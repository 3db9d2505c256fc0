#include "radar_driver/ros_publishers.h"

#include <algorithm>
#include <cmath>

#include "radar_driver/driver_topics.h"

namespace radar_driver
{

namespace
{

// A replay faster than the radar fills the queues faster: they then hold
// about a second of a 100 Hz stream at that rate, so a subscriber that keeps
// up on average loses nothing to a moment's delay.
int queueFor(const DriverParameters& params, int queue)
{
  if (params.replay_file.empty()) return queue;
  const double rate = std::min(std::max(params.replay_rate, 1.0), 100.0);
  return std::max(queue, static_cast<int>(std::ceil(100 * rate)));
}

template <typename M>
ros::Publisher advertiseIf(ros::NodeHandle& nh, const std::string& topic, int queue, bool latch)
{
  return topic.empty() ? ros::Publisher() : nh.advertise<M>(topic, queue, latch);
}

}  // namespace

RosPublishers::RosPublishers(ros::NodeHandle& nh, const DriverParameters& params, bool sharedMessages)
  : sharedMessages_(sharedMessages)
{
  const DriverTopics t = driverTopics(params);
  auto q = [&](int queue) { return queueFor(params, queue); };
  const bool latch = params.latch_topics == 1;
  radarPointPub_ = advertiseIf<radar_msgs::RadarTarget>(nh, t.points, q(10), latch);
  trackPub_ = advertiseIf<radar_msgs::TrackingObj>(nh, t.track, q(10), latch);
  odPub_ = advertiseIf<radar_msgs::OdArray>(nh, t.objects, q(10), latch);
  systemInfoPub_ = advertiseIf<radar_msgs::SystemInfo>(nh, t.systemInfo, q(10), latch);
  systemStatePub_ = advertiseIf<radar_msgs::SystemStateWoPtp>(nh, t.systemState, q(10), latch);
  systemStateNewPub_ = advertiseIf<radar_msgs::SystemStateNew>(nh, t.systemStateNew, q(10), latch);
  heatMapPub_ = advertiseIf<radar_msgs::FloatVecType>(nh, t.heatMap, q(1000), latch);
  rdInfoPub_ = advertiseIf<radar_msgs::RdInfo>(nh, t.rdInfo, q(1000), latch);
  occupiedGridPub_ = advertiseIf<radar_msgs::OccupiedGrid>(nh, t.grid, q(100), latch);
  processStatusPub_ = advertiseIf<radar_msgs::ProcessStatus>(nh, t.processStatus, q(100), latch);
  alarmStatusPub_ = advertiseIf<radar_msgs::AlarmStatus>(nh, t.alarmStatus, q(100), latch);
  installInfoPub_ = advertiseIf<radar_msgs::InstallInfo>(nh, t.installInfo, q(100), latch);
  rfStatusPub_ = advertiseIf<radar_msgs::RfStatus>(nh, t.rfStatus, q(100), latch);
  // Not latched: a recorder that connects late must not get an old frame as
  // if it were new.
  rawPub_ = advertiseIf<radar_msgs::RawFrame>(nh, t.raw, q(10), false);
}

std::vector<ros::Publisher> RosPublishers::publishers() const
{
  std::vector<ros::Publisher> all;
  for (const ros::Publisher* p : {&radarPointPub_, &trackPub_, &odPub_, &systemInfoPub_, &systemStatePub_,
                                  &systemStateNewPub_, &heatMapPub_, &rdInfoPub_, &occupiedGridPub_,
                                  &processStatusPub_, &alarmStatusPub_, &installInfoPub_, &rfStatusPub_, &rawPub_})
    if (*p) all.push_back(*p);
  return all;
}

}  // namespace radar_driver
