/*
 * Keeps per-radar frame statistics: frame ID continuity, frame rate, counters taken from the first
 * point record and process status. It publishes them as one RdInfo per frame. The decoder calls
 * checkFrame first, then the take methods while the sections are read, then pubRdInfo. Because of
 * that order, each RdInfo reflects the frame just walked.
 */
#include "radar_driver/frame_statistics.h"

#include <cstdio>

#include <radar_common/units.h>

namespace radar_driver
{

FrameStatistics::FrameStatistics(const DriverParameters& params, MessageSink& sink)
  : radarNum_(params.radar_num),
    frameIdText_("RD_" + params.radar_num),
    lowestRate_(params.freq_check[1]),
    sink_(sink),
    rateWindow_(static_cast<unsigned>(params.freq_check[0]), params.freq_check[1])
{
}

void FrameStatistics::warn(DecoderWarning kind, const std::string& text) const
{
  if (warn_) warn_(kind, text);
}

void FrameStatistics::checkFrame(uint32_t frameId, const ros::Time& frameTime)
{
  // The first frame only seeds the previous ID unless its ID is 1. For example, starting at ID 57
  // skips the check, and the next frame, 58, is checked against 57.
  if (previousFrameId_ != 0 || frameId == 1) frameNumCheck(frameId, previousFrameId_);
  previousFrameId_ = frameId;
  // A rate needs an earlier positive frame time, so the first timed frame only seeds it.
  if (previousFrameTime_.toSec() > 0) hzCheck(frameTime);
  previousFrameTime_ = frameTime;
}

void FrameStatistics::frameNumCheck(uint32_t current, uint32_t previous)
{
  const FrameIdVerdict verdict = radar_driver::frameNumCheck(current, previous, resetCounter_, udpFrameLostCount_);
  const std::string report = frameIdReport(verdict, radarNum_, current, previous);
  if (!report.empty())
  {
    fputs(report.c_str(), stdout);
    fflush(stdout);
  }
  // Only the two lost verdicts raise a warning. Other verdicts at most print their report.
  if (verdict == FrameIdVerdict::Lost || verdict == FrameIdVerdict::LostAcrossWrap)
    warn(DecoderWarning::LostFrames, "Radar " + radarNum_ + " lost frames: frame ID " + std::to_string(current) +
                                         " after " + std::to_string(previous) + " (" +
                                         std::to_string(udpFrameLostCount_) + " lost since start)");
}

void FrameStatistics::hzCheck(const ros::Time& frameTime)
{
  udpFreq_ = rateWindow_.update(frameTime.toSec());
  if (!rateWindow_.tooLow()) return;
  fputs(lowRateReport(radarNum_, udpFreq_).c_str(), stdout);
  fflush(stdout);
  char text[160];
  // The text buffer holds 159 characters. Longer text, such as from a long radar number, is cut
  // off by snprintf.
  snprintf(text, sizeof(text), "Radar %s udp frequency is too low: %f Hz, lowest acceptable %g Hz", radarNum_.c_str(),
           udpFreq_, lowestRate_);
  warn(DecoderWarning::LowRate, text);
}

void FrameStatistics::takeFirstPoint(const OldPointRecord& first)
{
  radarResetCount_ = first.resetCount;
  odTimeoutCount_ = first.odTimeoutCount;
}

// Record 0 of the new layout also carries the radar's ADC error counts, in
// the words that hold reserved values and flags in the other records.
void FrameStatistics::takeFirstPoint(const NewPointRecord& first)
{
  frameLostCount_ = first.frameLostCount;
  beforeAdcErrCount_ = first.reservedB;
  afterAdcErrCount_ = first.flags;
}

void FrameStatistics::pubRdInfo(const FrameValues& frame)
{
  const boost::shared_ptr<radar_msgs::RdInfo> msg = rdInfos_.takeLast();
  radar_msgs::RdInfo& m = *msg;
  m.header.seq = frame.header.frameId;
  m.header.stamp = frame.stamp;
  m.header.frame_id = frameIdText_;
  m.frameID = frame.header.frameId;
  m.cfarCount = frame.header.cfarCount;
  m.targetNum = frame.header.pointCount;
  m.objNum = frame.header.objectCount;
  // With minor version 0 the radar's reset count from the first point is used, and above 1 the
  // driver's reset counter. At exactly 1, resetcnt is not assigned here.
  if (frame.comProtV_II == 0)
    m.resetcnt = static_cast<int16_t>(radarResetCount_);
  else if (frame.comProtV_II > 1)
    m.resetcnt = static_cast<int16_t>(resetCounter_);
  // Multiplying by 3.6 turns m/s into km/h, so 10 becomes 36.
  m.carSpeed = static_cast<float>(static_cast<double>(processStatus_.carSpeed) * 3.6);
  // The factor turns the radian yaw rate into degrees.
  m.carYawRate = processStatus_.carYawRate * radar_common::kDegreesPerRadianF;
  m.gearState = static_cast<uint16_t>(processStatus_.gearState);
  m.odTimeoutCnt = static_cast<int16_t>(odTimeoutCount_);
  m.comProtV_I = frame.comProtV_I;
  m.comProtV_II = frame.comProtV_II;
  m.frameLostCnt = static_cast<uint16_t>(frameLostCount_);
  m.beforeAdcErrCnt = static_cast<uint16_t>(beforeAdcErrCount_);
  m.afterAdcErrCnt = static_cast<uint16_t>(afterAdcErrCount_);
  m.udpFrameLostCnt = udpFrameLostCount_;
  m.udpFreq = udpFreq_;
  m.timeSyncStatus = static_cast<uint16_t>(frame.timeSyncStatus);
  m.velEstimate = static_cast<float>(static_cast<double>(processStatus_.velEstimate) * 3.6);
  m.gndK = processStatus_.gndK;
  m.gndB = processStatus_.gndB;
  m.pcl_time = processStatus_.pclTime;
  m.od_time = processStatus_.odTime;
  m.RdFrameLostCnt = processStatus_.frameLostCnt;
  sink_.publishShared(msg);
}

}  // namespace radar_driver
