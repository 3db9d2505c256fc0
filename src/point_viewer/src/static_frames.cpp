#include "static_frames.h"

#include <tf2_ros/static_transform_broadcaster.h>

#include <mutex>

void broadcastStaticFrame(const geometry_msgs::TransformStamped& t)
{
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  // Kept to the end of the process, as the latched frames must be.
  static tf2_ros::StaticTransformBroadcaster* broadcaster = new tf2_ros::StaticTransformBroadcaster();
  broadcaster->sendTransform(t);
}
