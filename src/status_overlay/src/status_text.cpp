/*
 * Turns RdInfo receive statistics into the tab-separated lines of the overlay panel and fills the
 * OverlayText message that carries them. StatusText::update keeps the last gear name and the last
 * composed text between messages. A message with an unnamed gear state or an unusable
 * timeSyncStatus therefore leaves those as they were. cutDecimals shortens the "%f" form of each
 * real value.
 */
#include "status_text.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

std::string cutDecimals(double value, int cut)
{
  // Measuring first sizes the buffer for any value, even very large ones whose %f form runs to
  // hundreds of characters.
  const int size = std::snprintf(nullptr, 0, "%f", value);
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
  std::snprintf(buffer.data(), buffer.size(), "%f", value);
  std::string text(buffer.data());
  // 9.98 prints as "9.980000", and cutting 4 leaves "9.98". Text such as "nan" or "inf" stays
  // whole, and a cut of zero or less, or one not shorter than the text, changes nothing.
  if (std::isfinite(value) && cut > 0 && static_cast<std::size_t>(cut) < text.size()) text.resize(text.size() - cut);
  return text;
}

const char* gearName(uint16_t gearState)
{
  static const char* const names[] = {"None", "Park", "Reverse", "Neutral", "Drive", "Sports"};
  // States 0 to 5 have names; any higher value gives nullptr.
  return gearState < sizeof(names) / sizeof(names[0]) ? names[gearState] : nullptr;
}

namespace
{
const int kTwoDecimals = 4;
const int kOneDecimal = 5;
const int kSixDecimals = 0;

// Seconds from `to` to `from`, exact in the integer parts.
double secondsBetween(const ros::Time& from, const ros::Time& to)
{
  // Subtracting sec and nsec as signed 64-bit values avoids wrapping the unsigned 32-bit fields.
  // From 10 s 0 ns to 9 s 900000000 ns gives 1 - 0.9 = 0.1.
  return (static_cast<int64_t>(from.sec) - static_cast<int64_t>(to.sec)) +
         (static_cast<int64_t>(from.nsec) - static_cast<int64_t>(to.nsec)) * 1e-9;
}
}  // namespace

const std::string& StatusText::update(const radar_msgs::RdInfo& m, const ros::Time& now)
{
  // The gear name is updated even when the rest of the message is ignored below. An unnamed state
  // keeps the previous name, which is empty until the first named one.
  if (const char* name = gearName(m.gearState)) gear_ = name;
  // Any other timeSyncStatus returns the last composed text, which is empty before the first
  // accepted message.
  if (m.timeSyncStatus != 0 && m.timeSyncStatus != 1) return text_;

  std::string t;
  t += m.header.frame_id + "\n";
  t += "UDP Protocol : V" + std::to_string(m.comProtV_I) + "." + std::to_string(m.comProtV_II) + "\n";
  t += "Frame id:\t" + std::to_string(m.frameID) + "\n";
  t += "Cfar number:\t" + std::to_string(m.cfarCount) + "\n";
  t += "PCL number:\t" + std::to_string(m.targetNum) + "\n";
  t += "OD number:\t" + std::to_string(m.objNum) + "\n";
  t += "car speed:\t" + cutDecimals(m.carSpeed, kTwoDecimals) + " km/h\n";
  t += "car yaw rate:\t" + cutDecimals(m.carYawRate, kTwoDecimals) + " deg/s\n";
  t += "car gear state:\t" + gear_ + "\n";
  t += "Reset cnt:\t" + std::to_string(m.resetcnt) + "\n";
  t += "UDP frame lost cnt: \t" + std::to_string(m.udpFrameLostCnt) + "\n";
  t += "RD Frame Lost Cnt: \t" + std::to_string(m.RdFrameLostCnt) + "\n";
  t += "UDP freq: \t" + cutDecimals(m.udpFreq, kTwoDecimals) + "\n";
  t += "Time Sync: \t" + std::to_string(m.timeSyncStatus) + "\n";
  t += "Estimated speed: \t" + cutDecimals(m.velEstimate, kTwoDecimals) + " km/h\n";
  t += "Ground K: \t" + cutDecimals(m.gndK, kSixDecimals) + "\n";
  t += "Ground B: \t" + cutDecimals(m.gndB, kSixDecimals) + "\n";
  t += "PCL time: \t" + cutDecimals(m.pcl_time, kOneDecimal) + " ms\n";
  t += "OD time: \t" + cutDecimals(m.od_time, kOneDecimal) + " ms\n";
  if (m.timeSyncStatus == 1)
    t += "Time diff: \t" + cutDecimals(secondsBetween(m.header.stamp, now), kSixDecimals) + " s\n";
  text_ = t;
  return text_;
}

void fillOverlay(const std::string& text, jsk_rviz_plugins::OverlayText& msg)
{
  msg.action = jsk_rviz_plugins::OverlayText::ADD;
  msg.text_size = 10.0f;
  msg.fg_color.r = 0.0f;
  msg.fg_color.g = 1.0f;
  msg.fg_color.b = 1.0f;
  msg.fg_color.a = 1.0f;
  // Only the background alpha is set, to zero, so its colour never shows.
  msg.bg_color.a = 0.0f;
  msg.text = text;
}
