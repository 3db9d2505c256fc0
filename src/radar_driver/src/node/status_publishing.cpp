// System information and state, process, alarm, installation and RF status
// sections: each record is copied into its store and published.
#include <radar_msgs/AlarmStatus.h>
#include <radar_msgs/InstallInfo.h>
#include <radar_msgs/ProcessStatus.h>
#include <radar_msgs/RfStatus.h>
#include <radar_msgs/SystemInfo.h>
#include <radar_msgs/SystemStateNew.h>
#include <radar_msgs/SystemStateWoPtp.h>

#include "radar_driver/receive_health.h"
#include "radar_driver/receive_udp_data.h"
#include "radar_driver/sections/rf_status.h"
#include "radar_driver/sections/status.h"
#include "radar_driver/sections/system_state.h"

using namespace radar_driver;

// Builds the header shared by every status message from the frame now being handled: its id,
// timestamp and id text, the radar id as unsigned, and the assembler's current frame number. Each
// publish method calls it again, so the head always matches the present frame.
sections::MessageHead ReceiveUDPData::messageHead() const
{
  sections::MessageHead head;
  head.frameId = frameHeader_.frameId;
  head.stamp = frameTimeStamp_;
  head.frameIdText = frameIdText_;
  head.radarId = static_cast<uint32_t>(radarID_);
  head.frameCnt = assembler_.current().frameNumber;
  return head;
}

// The layout decides what the section holds. The old layout packs system info and then system
// state, so the state starts kSystemInfoSize bytes after the offset. The new layout holds a single
// new-style state record. Under any other layout nothing is parsed or published. The section
// header argument goes unused.
void ReceiveUDPData::handleSystemSection(int offset, const SectionHeader&)
{
  if (layout_ == FrameLayout::Old)
  {
    parseSystemInfo(offset, static_cast<int>(kSystemInfoSize));
    pubSystemInfo();
    parseSystemState(offset + static_cast<int>(kSystemInfoSize), static_cast<int>(kSystemStateSize));
    pubSystemState();
  }
  else if (layout_ == FrameLayout::New)
  {
    parseSystemStateNew(offset, static_cast<int>(kSystemStateNewSize));
    pubSystemStateNew();
  }
}

// Each parse method copies a fixed length from the frame into its member store, and the text
// labels the section for copyFromFrame. The matching publish method reads only that store, so it
// must run after its parse.
void ReceiveUDPData::parseSystemInfo(int offset, int length)
{
  copyFromFrame(offset, static_cast<uint64_t>(length), systemInfoStore_, sizeof(systemInfoStore_), "system info");
}

void ReceiveUDPData::parseSystemState(int offset, int length)
{
  copyFromFrame(offset, static_cast<uint64_t>(length), systemStateStore_, sizeof(systemStateStore_), "system state");
}

void ReceiveUDPData::parseSystemStateNew(int offset, int length)
{
  copyFromFrame(offset, static_cast<uint64_t>(length), systemStateNewStore_, sizeof(systemStateNewStore_),
                "system state");
}

void ReceiveUDPData::pubSystemInfo()
{
  publishMade(sections::makeSystemInfo(systemInfoStore_, sizeof(systemInfoStore_), messageHead()));
}

void ReceiveUDPData::pubSystemState()
{
  publishMade(sections::makeSystemState(sections::readSystemState(systemStateStore_, sizeof(systemStateStore_)), messageHead()));
}

void ReceiveUDPData::pubSystemStateNew()
{
  // The message is built straight from the raw store bytes. System info and RF status are built
  // the same way, while the other sections are first read into a record.
  radar_msgs::SystemStateNew msg =
      sections::makeSystemStateNew(systemStateNewStore_, sizeof(systemStateNewStore_), messageHead());
  // The error code is taken before the message is moved into publishMade, because the moved-from
  // message cannot be relied on afterwards.
  const auto errorCode = msg.errorCode;
  publishMade(std::move(msg));
  // The counters are set only after publishing, with relaxed atomic stores that give no ordering
  // against other memory.
  counters_.errorCode.store(errorCode, std::memory_order_relaxed);
  counters_.systemStateSeen.store(true, std::memory_order_relaxed);
}

// Every section handler follows one pattern: parse a fixed-size record at the offset, then publish
// it. None of them looks at the section header.
void ReceiveUDPData::handleProcessStatusSection(int offset, const SectionHeader&)
{
  parseProcessStatus(offset, static_cast<int>(kProcessStatusSize));
  pubProcessStatus();
}

void ReceiveUDPData::parseProcessStatus(int offset, int length)
{
  copyFromFrame(offset, static_cast<uint64_t>(length), processStatusStore_, sizeof(processStatusStore_),
                "process status");
}

void ReceiveUDPData::pubProcessStatus()
{
  const sections::ProcessStatusRecord record =
      sections::readProcessStatus(processStatusStore_, sizeof(processStatusStore_));
  publishMade(sections::makeProcessStatus(record, messageHead()));

  // Besides the published message, some of the record's values are kept in members. Each process
  // status section overwrites all of them.
  const sections::ProcessStatusRetained kept = sections::retainedValues(record);
  carSpeed_ = kept.carSpeed;
  carYawRate_ = kept.carYawRate;
  gearState_ = kept.gearState;
  velEstimate_ = kept.velEstimate;
  gndK_ = kept.gndK;
  gndB_ = kept.gndB;
  rdFrameLostCount_ = kept.frameLostCnt;
  pclTime_ = kept.pclTime;
  odTime_ = kept.odTime;
}

void ReceiveUDPData::handleAlarmStatusSection(int offset, const SectionHeader&)
{
  parseAlarmStatus(offset, static_cast<int>(kAlarmStatusSize));
  pubAlarmStatus();
}

void ReceiveUDPData::parseAlarmStatus(int offset, int length)
{
  copyFromFrame(offset, static_cast<uint64_t>(length), alarmStatusStore_, sizeof(alarmStatusStore_), "alarm status");
}

void ReceiveUDPData::pubAlarmStatus()
{
  const sections::AlarmRecord record = sections::readAlarmStatus(alarmStatusStore_, sizeof(alarmStatusStore_));
  publishMade(sections::makeAlarmStatus(record, messageHead()));
  // After publishing, the alarm count and codes go to storeAlarms together with the counters.
  storeAlarms(counters_, record.alarmNum, record.codes);
}

void ReceiveUDPData::handleInstallInfoSection(int offset, const SectionHeader&)
{
  parseInstallInfo(offset, static_cast<int>(kInstallInfoSize));
  pubInstallInfo();
}

void ReceiveUDPData::parseInstallInfo(int offset, int length)
{
  copyFromFrame(offset, static_cast<uint64_t>(length), installInfoStore_, sizeof(installInfoStore_),
                "installation info");
}

void ReceiveUDPData::pubInstallInfo()
{
  publishMade(sections::makeInstallInfo(sections::readInstallInfo(installInfoStore_, sizeof(installInfoStore_)), messageHead()));
}

void ReceiveUDPData::handleRfStatusSection(int offset, const SectionHeader&)
{
  parseRfStatus(offset, static_cast<int>(kRfStatusSize));
  pubRfStatus();
}

void ReceiveUDPData::parseRfStatus(int offset, int length)
{
  copyFromFrame(offset, static_cast<uint64_t>(length), rfStatusStore_, sizeof(rfStatusStore_), "RF status");
}

void ReceiveUDPData::pubRfStatus()
{
  publishMade(sections::makeRfStatus(rfStatusStore_, sizeof(rfStatusStore_), messageHead()));
}
