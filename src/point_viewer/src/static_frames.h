// Static tf frames of this process on /tf_static.
#pragma once

#include <geometry_msgs/TransformStamped.h>
#include <tf2_ros/static_transform_broadcaster.h>

#include <memory>
#include <mutex>

// roscpp latches only the last message a process published on a topic, so
// all of the process's static frames go out together in every message,
// through one broadcaster per process; several viewers in one process
// (nodelets) each add their own frame. The broadcaster lives as long as a
// viewer holds it, so that its publisher goes before roscpp does.
class StaticFrames
{
public:
  // The process's broadcaster, made when nobody holds it.
  static std::shared_ptr<StaticFrames> shared();

  // Adds `t` to the frames broadcast (a frame sent again replaces its
  // earlier transform). Thread-safe.
  void send(const geometry_msgs::TransformStamped& t);

private:
  std::mutex mutex_;
  tf2_ros::StaticTransformBroadcaster broadcaster_;
};
