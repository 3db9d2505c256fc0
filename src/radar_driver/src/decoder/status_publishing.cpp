// System information and state, process, alarm, installation and RF status
// sections: each record is decoded in place and published.
#include <radar_msgs/AlarmStatus.h>
#include <radar_msgs/InstallInfo.h>
#include <radar_msgs/ProcessStatus.h>
#include <radar_msgs/RfStatus.h>
#include <radar_msgs/SystemInfo.h>
#include <radar_msgs/SystemStateNew.h>
#include <radar_msgs/SystemStateWoPtp.h>

#include "radar_driver/frame_decoder.h"
#include "radar_driver/receive_health.h"
#include "radar_driver/sections/rf_status.h"
#include "radar_driver/sections/status.h"
#include "radar_driver/sections/system_state.h"

namespace radar_driver
{

sections::MessageHead FrameDecoder::messageHead() const
{
  sections::MessageHead head;
  head.frameId = frameHeader_.frameId;
  head.stamp = frameTimeStamp_;
  head.frameIdText = frameIdText_;
  head.radarId = radarID_;
  head.frameCnt = assembler_.current().frameNumber;
  return head;
}

void FrameDecoder::pubSystemInfo(const uint8_t* record)
{
  publishMade(sections::makeSystemInfo(record, kSystemInfoSize, messageHead()));
}

void FrameDecoder::pubSystemState(const uint8_t* record)
{
  publishMade(sections::makeSystemState(sections::readSystemState(record, kSystemStateSize), messageHead()));
}

void FrameDecoder::pubSystemStateNew(const uint8_t* record)
{
  radar_msgs::SystemStateNew msg = sections::makeSystemStateNew(record, kSystemStateNewSize, messageHead());
  const auto errorCode = msg.errorCode;
  publishMade(std::move(msg));
  counters_.errorCode.store(errorCode, std::memory_order_relaxed);
  counters_.systemStateSeen.store(true, std::memory_order_relaxed);
}

void FrameDecoder::pubProcessStatus(const uint8_t* record)
{
  const sections::ProcessStatusRecord read = sections::readProcessStatus(record, kProcessStatusSize);
  publishMade(sections::makeProcessStatus(read, messageHead()));
  processStatus_ = sections::retainedValues(read);
}

void FrameDecoder::pubAlarmStatus(const uint8_t* record)
{
  const sections::AlarmRecord read = sections::readAlarmStatus(record, kAlarmStatusSize);
  publishMade(sections::makeAlarmStatus(read, messageHead()));
  storeAlarms(counters_, read.alarmNum, read.codes);
}

void FrameDecoder::pubInstallInfo(const uint8_t* record)
{
  publishMade(sections::makeInstallInfo(sections::readInstallInfo(record, kInstallInfoSize), messageHead()));
}

void FrameDecoder::pubRfStatus(const uint8_t* record)
{
  publishMade(sections::makeRfStatus(record, kRfStatusSize, messageHead()));
}

}  // namespace radar_driver
