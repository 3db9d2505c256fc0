// Driving a node under test through its topics (needs roscpp).
#pragma once

#include <functional>

#include <ros/ros.h>

#include "radar_test_support/processes.h"

namespace radar_test_support
{

// Publishes `msg` on `pub` about every 50 ms, handling this process's
// callbacks in between, until `condition` holds or `timeoutSec` has passed.
template <typename Message>
bool publishUntil(const ros::Publisher& pub, const Message& msg, const std::function<bool()>& condition,
                  double timeoutSec)
{
  return waitUntil(condition, timeoutSec, [&] {
    pub.publish(msg);
    ros::spinOnce();
    ros::WallDuration(0.05).sleep();
  });
}

}  // namespace radar_test_support
