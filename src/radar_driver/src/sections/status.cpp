/*
 * Decodes process status, alarm and install sections into their messages. Each read function fills
 * a record through its layout function. Each make function stamps the shared head, radar ID and
 * frame count through applyStatusHead, then converts fields. tenthsToMs scales time counts by 0.1,
 * truncateToWord puts float estimates into integer reserved slots, and install angles are scaled
 * by kDegreesPerRadianF. retainedValues picks out the values kept apart from the message.
 */
#include <radar_driver/sections/status.h>

#include <radar_common/units.h>

#include <cmath>

namespace radar_driver
{
namespace sections
{
namespace
{
using radar_common::kDegreesPerRadianF;

// Works for any message with header, radarID and frameCnt fields.
template <typename Msg>
void applyStatusHead(const MessageHead& head, Msg& msg)
{
  applyHead(head, msg.header);
  msg.radarID = head.radarId;
  msg.frameCnt = head.frameCnt;
}
}  // namespace

ProcessStatusRecord readProcessStatus(const uint8_t* data, size_t size)
{
  ProcessStatusRecord record;
  processStatusLayout(WireReader(data, size), record);
  return record;
}

AlarmRecord readAlarmStatus(const uint8_t* data, size_t size)
{
  AlarmRecord record;
  alarmLayout(WireReader(data, size), record);
  return record;
}

InstallRecord readInstallInfo(const uint8_t* data, size_t size)
{
  InstallRecord record;
  installLayout(WireReader(data, size), record);
  return record;
}

float tenthsToMs(uint32_t tenths)
{
  // For example, 125 gives 12.5.
  return static_cast<float>(tenths) * 0.1f;
}

uint32_t truncateToWord(float value)
{
  // 2^63: the first magnitude a signed 64-bit integer cannot hold.
  const float limit = 9223372036854775808.0f;
  // Infinite, NaN or out-of-range values give 0, because converting them to int64_t would be
  // undefined.
  if (!std::isfinite(value) || value >= limit || value < -limit) return 0;
  // The value is truncated toward zero and then keeps its low 32 bits: -1.7 becomes -1, then
  // 0xFFFFFFFF.
  return static_cast<uint32_t>(static_cast<int64_t>(value));
}

radar_msgs::ProcessStatus makeProcessStatus(const ProcessStatusRecord& r, const MessageHead& head)
{
  radar_msgs::ProcessStatus msg;
  applyStatusHead(head, msg);
  msg.captureTime = tenthsToMs(r.captureTime);
  msg.frameLostCnt = r.frameLostCnt;
  msg.adcErrCnt = r.adcErrCnt;
  msg.time1DFFT = tenthsToMs(r.time1DFFT);
  msg.time2DFFT = tenthsToMs(r.time2DFFT);
  msg.timeRDMap = tenthsToMs(r.timeRDMap);
  msg.timeCfar = tenthsToMs(r.timeCfar);
  msg.timeDOA = tenthsToMs(r.timeDOA);
  msg.timePCL = tenthsToMs(r.timePCL);
  // Float estimates go into reserved integer fields and lose their fractional part.
  msg.reserved_w = truncateToWord(r.velEstimate);
  msg.reserved_x = truncateToWord(r.gndK);
  msg.reserved_y = truncateToWord(r.gndB);
  msg.reserved_z = r.pclDelay;
  msg.timeOD = tenthsToMs(r.timeOD);
  msg.odTimeoutCnt = r.odTimeoutCnt;
  msg.selfCaliStatus = r.selfCaliStatus;
  msg.reserved_aa = r.odDelay;
  return msg;
}

ProcessStatusRetained retainedValues(const ProcessStatusRecord& r)
{
  ProcessStatusRetained kept;
  kept.carSpeed = r.carSpeed;
  kept.carYawRate = r.carYawRate;
  kept.gearState = r.gearState;
  kept.velEstimate = r.velEstimate;
  kept.gndK = r.gndK;
  kept.gndB = r.gndB;
  kept.frameLostCnt = r.frameLostCnt;
  // Scaled by a double 0.1 and then narrowed, whereas tenthsToMs multiplies in float, so the two
  // can differ in the last bit.
  kept.pclTime = static_cast<float>(r.timePCL * 0.1);
  kept.odTime = static_cast<float>(r.timeOD * 0.1);
  return kept;
}

radar_msgs::AlarmStatus makeAlarmStatus(const AlarmRecord& r, const MessageHead& head)
{
  radar_msgs::AlarmStatus msg;
  applyStatusHead(head, msg);
  msg.alarmNum = r.alarmNum;
  // Pointers to the twenty separate code fields let one loop copy the codes in order.
  uint16_t* const slots[20] = {
      &msg.alarmCode01, &msg.alarmCode02, &msg.alarmCode03, &msg.alarmCode04, &msg.alarmCode05,
      &msg.alarmCode06, &msg.alarmCode07, &msg.alarmCode08, &msg.alarmCode09, &msg.alarmCode10,
      &msg.alarmCode11, &msg.alarmCode12, &msg.alarmCode13, &msg.alarmCode14, &msg.alarmCode15,
      &msg.alarmCode16, &msg.alarmCode17, &msg.alarmCode18, &msg.alarmCode19, &msg.alarmCode20};
  // All 20 codes are copied regardless of alarmNum.
  for (size_t k = 0; k < 20; ++k) *slots[k] = r.codes[k];
  return msg;
}

radar_msgs::InstallInfo makeInstallInfo(const InstallRecord& r, const MessageHead& head)
{
  radar_msgs::InstallInfo msg;
  applyStatusHead(head, msg);
  msg.sensorXPosition = r.position[0];
  msg.sensorYPosition = r.position[1];
  msg.sensorZPosition = r.position[2];
  // Angles are scaled by kDegreesPerRadianF, while the position above is copied unscaled.
  msg.sensorRollAngle = r.roll * kDegreesPerRadianF;
  msg.sensorPitchAngle = r.pitch * kDegreesPerRadianF;
  msg.sensorYawAngle = r.yaw * kDegreesPerRadianF;
  msg.azimuthCorrection = r.azimuthCorrection * kDegreesPerRadianF;
  msg.elevationCorrection = r.elevationCorrection * kDegreesPerRadianF;
  return msg;
}

}  // namespace sections
}  // namespace radar_driver
