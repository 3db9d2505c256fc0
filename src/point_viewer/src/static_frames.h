// Static tf frames of this process on /tf_static.
#pragma once

#include <geometry_msgs/TransformStamped.h>

// Adds `t` to the frames this process broadcasts (a frame sent again
// replaces its earlier transform). roscpp latches only the last message a
// process published on a topic, so all of them go out together in every
// message, through one broadcaster per process; several viewers in one
// process (nodelets) each add their own frame. Thread-safe.
void broadcastStaticFrame(const geometry_msgs::TransformStamped& t);
