/*
 * Hands out one broadcaster per process through a weak pointer and makes a new one once every
 * holder has let it go; a mutex serializes the sends.
 */
#include "static_frames.h"

std::shared_ptr<StaticFrames> StaticFrames::shared()
{
  static std::mutex mutex;
  static std::weak_ptr<StaticFrames> current;
  std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<StaticFrames> frames = current.lock();
  if (!frames)
  {
    frames = std::make_shared<StaticFrames>();
    current = frames;
  }
  return frames;
}

void StaticFrames::send(const geometry_msgs::TransformStamped& t)
{
  std::lock_guard<std::mutex> lock(mutex_);
  broadcaster_.sendTransform(t);
}
