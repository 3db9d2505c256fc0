// Frame ID and frame rate checks, and the per-frame receive statistics.
#include <cstdio>

#include "radar_driver/frame_decoder.h"

#include <radar_common/units.h>

namespace radar_driver
{

void FrameDecoder::frameNumCheck(uint32_t current, uint32_t previous)
{
  const FrameIdVerdict verdict = radar_driver::frameNumCheck(current, previous, resetCounter_, udpFrameLostCount_);
  const std::string report = frameIdReport(verdict, params_.radar_num, current, previous);
  if (!report.empty())
  {
    fputs(report.c_str(), stdout);
    fflush(stdout);
  }
  if (verdict == FrameIdVerdict::Lost || verdict == FrameIdVerdict::LostAcrossWrap)
    warn(DecoderWarning::LostFrames, "Radar " + params_.radar_num + " lost frames: frame ID " + std::to_string(current) +
                                         " after " + std::to_string(previous) + " (" +
                                         std::to_string(udpFrameLostCount_) + " lost since start)");
}

void FrameDecoder::hzCheck(ros::Time frameTime)
{
  udpFreq_ = rateWindow_.update(frameTime.toSec());
  if (rateWindow_.tooLow())
  {
    fputs(lowRateReport(params_.radar_num, udpFreq_).c_str(), stdout);
    fflush(stdout);
    char text[160];
    snprintf(text, sizeof(text), "Radar %s udp frequency is too low: %f Hz, lowest acceptable %g Hz",
             params_.radar_num.c_str(), udpFreq_, params_.freq_check[1]);
    warn(DecoderWarning::LowRate, text);
  }
}

void FrameDecoder::pubRdInfo()
{
  // Fields that a frame does not set keep the previous frame's values.
  const boost::shared_ptr<radar_msgs::RdInfo> msg = rdInfos_.takeLast();
  radar_msgs::RdInfo& m = *msg;
  m.header.seq = frameHeader_.frameId;
  m.header.stamp = frameTimeStamp_;
  m.header.frame_id = frameIdText_;
  m.frameID = frameHeader_.frameId;
  m.cfarCount = frameHeader_.cfarCount;
  m.targetNum = frameHeader_.pointCount;
  m.objNum = frameHeader_.objectCount;
  if (comProtV_II == 0)
    m.resetcnt = static_cast<int16_t>(radarResetCount_);
  else if (comProtV_II > 1)
    m.resetcnt = static_cast<int16_t>(resetCounter_);
  m.carSpeed = static_cast<float>(static_cast<double>(processStatus_.carSpeed) * 3.6);
  m.carYawRate = processStatus_.carYawRate * radar_common::kDegreesPerRadianF;
  m.gearState = static_cast<uint16_t>(processStatus_.gearState);
  m.odTimeoutCnt = static_cast<int16_t>(odTimeoutCount_);
  m.comProtV_I = comProtV_I;
  m.comProtV_II = comProtV_II;
  m.frameLostCnt = static_cast<uint16_t>(frameLostCount_);
  m.beforeAdcErrCnt = static_cast<uint16_t>(beforeAdcErrCount_);
  m.afterAdcErrCnt = static_cast<uint16_t>(afterAdcErrCount_);
  m.udpFrameLostCnt = udpFrameLostCount_;
  m.udpFreq = udpFreq_;
  m.timeSyncStatus = static_cast<uint16_t>(timeSyncStatus_);
  m.velEstimate = static_cast<float>(static_cast<double>(processStatus_.velEstimate) * 3.6);
  m.gndK = processStatus_.gndK;
  m.gndB = processStatus_.gndB;
  m.pcl_time = processStatus_.pclTime;
  m.od_time = processStatus_.odTime;
  m.RdFrameLostCnt = processStatus_.frameLostCnt;
  sink_.publishShared(msg);
}

}  // namespace radar_driver
