// The host's checks of every decoded frame (frame IDs in sequence, frame
// rate) and the receive statistics message, RdInfo, that gathers their
// counts with the frame header's and the values the point and process status
// sections leave. A frame without those sections carries the last values on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <radar_msgs/RdInfo.h>
#include <ros/time.h>

#include "radar_driver/driver_parameters.h"
#include "radar_driver/frame_checks.h"
#include "radar_driver/frame_header.h"
#include "radar_driver/message_pool.h"
#include "radar_driver/message_sink.h"
#include "radar_driver/point_record.h"
#include "radar_driver/sections/status.h"

namespace radar_driver
{

// Reports that a node also gives to ROS logging (each is printed anyway).
enum class DecoderWarning
{
  LostPackets,
  LostFrames,
  LowRate
};

using DecoderWarnings = std::function<void(DecoderWarning, const std::string&)>;

// What RdInfo takes from the frame being decoded.
struct FrameValues
{
  FrameHeader header;
  ros::Time stamp;
  uint16_t comProtV_I = 0;
  uint16_t comProtV_II = 0;
  int timeSyncStatus = 0;
};

class FrameStatistics
{
public:
  FrameStatistics(const DriverParameters& params, MessageSink& sink);

  void onWarning(DecoderWarnings warn) { warn_ = std::move(warn); }
  // The checks of a decoded frame, before its sections.
  void checkFrame(uint32_t frameId, const ros::Time& frameTime);
  // Frame IDs start over as at start-up: no loss, no reset.
  void restartFrameIds() { previousFrameId_ = 0; }
  // Point record 0 carries the radar's own counts.
  void takeFirstPoint(const OldPointRecord& first);
  void takeFirstPoint(const NewPointRecord& first);
  void takeProcessStatus(const sections::ProcessStatusRetained& kept) { processStatus_ = kept; }
  // After the frame's sections.
  void pubRdInfo(const FrameValues& frame);

  uint32_t resets() const { return resetCounter_; }
  uint32_t lost() const { return udpFrameLostCount_; }
  float rate() const { return udpFreq_; }

private:
  void frameNumCheck(uint32_t current, uint32_t previous);
  void hzCheck(const ros::Time& frameTime);
  void warn(DecoderWarning kind, const std::string& text) const;

  const std::string radarNum_;
  const std::string frameIdText_;
  const double lowestRate_;
  MessageSink& sink_;
  DecoderWarnings warn_;
  MessagePool<radar_msgs::RdInfo> rdInfos_;

  uint32_t previousFrameId_ = 0;
  uint32_t resetCounter_ = 0;
  uint32_t udpFrameLostCount_ = 0;
  ros::Time previousFrameTime_;
  FrameRateWindow rateWindow_;
  float udpFreq_ = 0;

  uint32_t radarResetCount_ = 0;    // old-layout point record 0
  int32_t odTimeoutCount_ = 0;      // old-layout point record 0
  uint32_t frameLostCount_ = 0;     // new-layout point record 0
  uint32_t beforeAdcErrCount_ = 0;  // new-layout point record 0, offset 30
  uint32_t afterAdcErrCount_ = 0;   // new-layout point record 0, offset 32
  sections::ProcessStatusRetained processStatus_;
};

}  // namespace radar_driver
