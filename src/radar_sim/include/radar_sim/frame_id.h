// Frame IDs as a radar counts them: one per frame, a 16-bit counter that runs
// up to 0xFFFF and continues at 0; a restart of the radar starts again at 0.
#pragma once

#include <cstdint>

namespace radar_sim
{

class FrameIdCounter
{
public:
  // `restartEvery` > 0: after that many frames the radar restarts (next ID 0).
  explicit FrameIdCounter(uint32_t first = 1, uint32_t restartEvery = 0)
    : next_(first & 0xFFFFu), restartEvery_(restartEvery)
  {
  }

  // ID of the next frame.
  uint32_t next()
  {
    const uint32_t id = next_;
    ++sinceRestart_;
    if (restartEvery_ > 0 && sinceRestart_ >= restartEvery_)
    {
      sinceRestart_ = 0;
      ++restarts_;
      next_ = 0;
    }
    else
    {
      next_ = (next_ + 1) & 0xFFFFu;
    }
    return id;
  }

  // Restarts so far (reported in the old-layout point records).
  uint32_t restarts() const { return restarts_; }

private:
  uint32_t next_;
  uint32_t restartEvery_;
  uint32_t sinceRestart_ = 0;
  uint32_t restarts_ = 0;
};

}  // namespace radar_sim
