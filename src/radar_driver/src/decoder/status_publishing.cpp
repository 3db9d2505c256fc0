// System information and state, process, alarm, installation and RF status
// sections: each record is decoded in place and published.
#include <radar_msgs/AlarmStatus.h>
#include <radar_msgs/InstallInfo.h>
#include <radar_msgs/ProcessStatus.h>
#include <radar_msgs/RfStatus.h>
#include <radar_msgs/SystemInfo.h>
#include <radar_msgs/SystemStateNew.h>
#include <radar_msgs/SystemStateWoPtp.h>

#include "radar_driver/section_publisher.h"
#include "radar_driver/receive_health.h"
#include "radar_driver/sections/rf_status.h"
#include "radar_driver/sections/status.h"
#include "radar_driver/sections/system_state.h"

namespace radar_driver
{

void SectionPublisher::pubSystemInfo(const uint8_t* record, const sections::MessageHead& head)
{
  // Each handler reads its record at the fixed size constant for that section, builds the message
  // with the shared head and passes it to publishMade.
  publishMade(sections::makeSystemInfo(record, kSystemInfoSize, head));
}

void SectionPublisher::pubSystemState(const uint8_t* record, const sections::MessageHead& head)
{
  publishMade(sections::makeSystemState(sections::readSystemState(record, kSystemStateSize), head));
}

void SectionPublisher::pubSystemStateNew(const uint8_t* record, const sections::MessageHead& head)
{
  // The error code is copied out before the message is moved into publishMade, because the
  // moved-from message must not be read afterwards.
  radar_msgs::SystemStateNew msg = sections::makeSystemStateNew(record, kSystemStateNewSize, head);
  const auto errorCode = msg.errorCode;
  publishMade(std::move(msg));
  // The error code and the seen flag are stored only after publishing. Relaxed ordering means
  // another thread reading counters_ may see them in either order.
  counters_.errorCode.store(errorCode, std::memory_order_relaxed);
  counters_.systemStateSeen.store(true, std::memory_order_relaxed);
}

sections::ProcessStatusRetained SectionPublisher::pubProcessStatus(const uint8_t* record,
                                                                  const sections::MessageHead& head)
{
  // The record is read once, and that single read feeds both the published message and the values
  // returned to the caller.
  const sections::ProcessStatusRecord read = sections::readProcessStatus(record, kProcessStatusSize);
  publishMade(sections::makeProcessStatus(read, head));
  return sections::retainedValues(read);
}

void SectionPublisher::pubAlarmStatus(const uint8_t* record, const sections::MessageHead& head)
{
  const sections::AlarmRecord read = sections::readAlarmStatus(record, kAlarmStatusSize);
  publishMade(sections::makeAlarmStatus(read, head));
  // The alarm count and codes from the same read are kept in counters_, so whatever else reads
  // counters_ sees the latest alarm section.
  storeAlarms(counters_, read.alarmNum, read.codes);
}

void SectionPublisher::pubInstallInfo(const uint8_t* record, const sections::MessageHead& head)
{
  publishMade(sections::makeInstallInfo(sections::readInstallInfo(record, kInstallInfoSize), head));
}

void SectionPublisher::pubRfStatus(const uint8_t* record, const sections::MessageHead& head)
{
  publishMade(sections::makeRfStatus(record, kRfStatusSize, head));
}

}  // namespace radar_driver
