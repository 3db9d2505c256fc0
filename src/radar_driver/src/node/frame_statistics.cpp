// Frame ID and frame rate checks, and the per-frame receive statistics.
#include <cstdio>

#include "radar_driver/receive_udp_data.h"

#include <radar_common/units.h>

using namespace radar_driver;

// Wraps the free radar_driver::frameNumCheck, passing the member counts through uint32_t locals
// and writing them back. The text report goes to stdout whenever it is not empty, and only the
// Lost verdicts also warn through ROS, at most once every 5 s.
void ReceiveUDPData::frameNumCheck(unsigned int current, unsigned int previous, unsigned int& resetCount,
                                   unsigned int& lostCount)
{
  uint32_t resets = resetCount, lost = lostCount;
  const FrameIdVerdict verdict = radar_driver::frameNumCheck(current, previous, resets, lost);
  resetCount = resets;
  lostCount = lost;
  const std::string report = frameIdReport(verdict, params_.radar_num, current, previous);
  if (!report.empty())
  {
    fputs(report.c_str(), stdout);
    fflush(stdout);
  }
  if (rosLogging_ && (verdict == FrameIdVerdict::Lost || verdict == FrameIdVerdict::LostAcrossWrap))
    ROS_WARN_THROTTLE(5.0, "Radar %s lost frames: frame ID %u after %u (%u lost since start)",
                      params_.radar_num.c_str(), current, previous, lostCount);
}

void ReceiveUDPData::hzCheck(ros::Time frameTime)
{
  // udpFreq_ holds the windowed rate; it is also sent in RdInfo and in the shared counters.
  udpFreq_ = rateWindow_->update(frameTime.toSec());
  if (rateWindow_->tooLow())
  {
    fputs(lowRateReport(params_.radar_num, udpFreq_).c_str(), stdout);
    fflush(stdout);
    if (rosLogging_)
      ROS_WARN_THROTTLE(5.0, "Radar %s udp frequency is too low: %f Hz, lowest acceptable %g Hz",
                        params_.radar_num.c_str(), udpFreq_, params_.freq_check[1]);
  }
}

void ReceiveUDPData::pubRdInfo()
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
  // resetcnt comes from radarResetCount_ when version II is 0 and from resetCounter_ when it is
  // above 1; at 1 it keeps the previous frame's value.
  if (comProtV_II == 0)
    m.resetcnt = static_cast<int16_t>(radarResetCount_);
  else if (comProtV_II > 1)
    m.resetcnt = static_cast<int16_t>(resetCounter_);
  // Multiplied by 3.6, the m/s to km/h factor, as is velEstimate below.
  m.carSpeed = static_cast<float>(carSpeed_ * 3.6);
  m.carYawRate = carYawRate_ * radar_common::kDegreesPerRadianF;
  m.gearState = static_cast<uint16_t>(gearState_);
  m.odTimeoutCnt = static_cast<int16_t>(odTimeoutCount_);
  m.comProtV_I = comProtV_I;
  m.comProtV_II = comProtV_II;
  m.frameLostCnt = static_cast<uint16_t>(frameLostCount_);
  m.beforeAdcErrCnt = static_cast<uint16_t>(beforeAdcErrCount_);
  m.afterAdcErrCnt = static_cast<uint16_t>(afterAdcErrCount_);
  m.udpFrameLostCnt = udpFrameLostCount_;
  m.udpFreq = udpFreq_;
  m.timeSyncStatus = static_cast<uint16_t>(timeSyncStatus_);
  m.velEstimate = static_cast<float>(velEstimate_ * 3.6);
  m.gndK = gndK_;
  m.gndB = gndB_;
  m.pcl_time = pclTime_;
  m.od_time = odTime_;
  m.RdFrameLostCnt = rdFrameLostCount_;
  sink_->publishShared(msg);
}
