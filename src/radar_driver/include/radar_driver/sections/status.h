// Process status (type 17, 168 bytes), alarm status (type 18, 24 bytes) and
// installation info (type 20, 36 bytes) sections.
#pragma once

#include <radar_driver/sections.h>
#include <radar_driver/sections/message_head.h>
#include <radar_driver/sections/wire_io.h>

#include <radar_msgs/AlarmStatus.h>
#include <radar_msgs/InstallInfo.h>
#include <radar_msgs/ProcessStatus.h>

#include <cstddef>
#include <cstdint>

namespace radar_driver
{
namespace sections
{

// Process status record in wire units; durations in 0.1 ms. Reserved words
// are neither read nor written.
struct ProcessStatusRecord
{
  uint32_t captureTime = 0;
  uint32_t frameLostCnt = 0;
  uint32_t adcErrCnt = 0;
  uint32_t time1DFFT = 0;
  uint32_t time2DFFT = 0;
  uint32_t timeRDMap = 0;
  uint32_t timeCfar = 0;
  uint32_t timeDOA = 0;
  uint32_t timePCL = 0;
  float velEstimate = 0;  // m/s
  float gndK = 0;
  float gndB = 0;
  uint32_t pclDelay = 0;
  uint32_t timeOD = 0;
  uint32_t odTimeoutCnt = 0;
  int32_t selfCaliStatus = 0;
  uint32_t odDelay = 0;
  float carSpeed = 0;    // m/s
  float carYawRate = 0;  // rad/s
  uint32_t gearState = 0;
};

template <typename Io, typename Record>
void processStatusLayout(const Io& io, Record& r)
{
  io.field(0, r.captureTime);
  io.field(4, r.frameLostCnt);
  io.field(8, r.adcErrCnt);
  io.field(20, r.time1DFFT);
  io.field(40, r.time2DFFT);
  io.field(60, r.timeRDMap);
  io.field(80, r.timeCfar);
  io.field(100, r.timeDOA);
  io.field(120, r.timePCL);
  io.field(124, r.velEstimate);
  io.field(128, r.gndK);
  io.field(132, r.gndB);
  io.field(136, r.pclDelay);
  io.field(140, r.timeOD);
  io.field(144, r.odTimeoutCnt);
  io.field(148, r.selfCaliStatus);
  io.field(152, r.odDelay);
  io.field(156, r.carSpeed);
  io.field(160, r.carYawRate);
  io.field(164, r.gearState);
}

// Values of a process status record the receive statistics message reads.
struct ProcessStatusRetained
{
  float carSpeed = 0;    // m/s
  float carYawRate = 0;  // rad/s
  uint32_t gearState = 0;
  float velEstimate = 0;  // m/s
  float gndK = 0;
  float gndB = 0;
  uint32_t frameLostCnt = 0;
  float pclTime = 0;  // ms
  float odTime = 0;   // ms
};

struct AlarmRecord
{
  uint32_t alarmNum = 0;
  uint8_t codes[20] = {};
};

template <typename Io, typename Record>
void alarmLayout(const Io& io, Record& r)
{
  io.field(0, r.alarmNum);
  for (size_t k = 0; k < 20; ++k) io.field(4 + k, r.codes[k]);
}

// Installation record; positions in m, angles in rad. The first word is
// carried as sent and not interpreted.
struct InstallRecord
{
  uint32_t firstWord = 0;
  float position[3] = {0, 0, 0};
  float roll = 0;
  float pitch = 0;
  float yaw = 0;
  float azimuthCorrection = 0;
  float elevationCorrection = 0;
};

template <typename Io, typename Record>
void installLayout(const Io& io, Record& r)
{
  io.field(0, r.firstWord);
  for (size_t i = 0; i < 3; ++i) io.field(4 + 4 * i, r.position[i]);
  io.field(16, r.roll);
  io.field(20, r.pitch);
  io.field(24, r.yaw);
  io.field(28, r.azimuthCorrection);
  io.field(32, r.elevationCorrection);
}

ProcessStatusRecord readProcessStatus(const uint8_t* data, size_t size);
AlarmRecord readAlarmStatus(const uint8_t* data, size_t size);
InstallRecord readInstallInfo(const uint8_t* data, size_t size);

// A duration in 0.1 ms as the message carries it: float32 value times 0.1f.
float tenthsToMs(uint32_t tenths);

// Truncation toward zero through a signed 64-bit integer, low 32 bits kept
// (-2.7 gives 4294967294). Values without an integer part in range give 0.
uint32_t truncateToWord(float value);

radar_msgs::ProcessStatus makeProcessStatus(const ProcessStatusRecord& record, const MessageHead& head);
ProcessStatusRetained retainedValues(const ProcessStatusRecord& record);
radar_msgs::AlarmStatus makeAlarmStatus(const AlarmRecord& record, const MessageHead& head);
radar_msgs::InstallInfo makeInstallInfo(const InstallRecord& record, const MessageHead& head);

}  // namespace sections
}  // namespace radar_driver
