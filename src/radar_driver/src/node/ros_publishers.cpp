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

}  // namespace

RosPublishers::RosPublishers(ros::NodeHandle& nh, const DriverParameters& params, bool sharedMessages)
  : sharedMessages_(sharedMessages)
{
  forEachKind(DriverMessages(), [&](auto* kind) {
    using M = std::remove_pointer_t<decltype(kind)>;
    const DriverTopic t = driverTopic<M>(params);
    if (!t.name.empty())
      publishers_[kindIndex<M>] =
          nh.advertise<M>(t.name, queueFor(params, t.queue), t.latchable && params.latch_topics == 1);
  });
}

std::vector<ros::Publisher> RosPublishers::publishers() const
{
  std::vector<ros::Publisher> all;
  for (const ros::Publisher& p : publishers_)
    if (p) all.push_back(p);
  return all;
}

}  // namespace radar_driver
