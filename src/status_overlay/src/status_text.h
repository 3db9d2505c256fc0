// Receive statistics (RdInfo) to the lines of the overlay panel.
#pragma once

#include <jsk_rviz_plugins/OverlayText.h>
#include <radar_msgs/RdInfo.h>
#include <ros/time.h>

#include <cstdint>
#include <string>

// "%f" text of `value` with the last `cut` characters removed: 4 leaves two
// decimals, 5 one, 0 six. Values that are not finite are shown uncut.
std::string cutDecimals(double value, int cut);

// Name of a gear state, or nullptr for a value without a name.
const char* gearName(uint16_t gearState);

class StatusText
{
public:
  // Composes the text for `msg` when its timeSyncStatus is 0 or 1 (the time
  // difference line only for 1, against `now`); otherwise keeps the text.
  const std::string& update(const radar_msgs::RdInfo& msg, const ros::Time& now);

  const std::string& text() const { return text_; }

private:
  std::string text_;
  std::string gear_;
};

// The overlay message as the panel shows it: cyan text on a transparent background.
void fillOverlay(const std::string& text, jsk_rviz_plugins::OverlayText& msg);
