// System information and state section (type 8). Old layout: a 92-byte
// system information record followed by a 356-byte system state record;
// new layout: one 345-byte new system state record.
#pragma once

#include <radar_driver/sections.h>
#include <radar_driver/sections/message_head.h>
#include <radar_driver/sections/wire_io.h>

#include <radar_msgs/SystemInfo.h>
#include <radar_msgs/SystemStateNew.h>
#include <radar_msgs/SystemStateWoPtp.h>

#include <cstddef>
#include <cstdint>

namespace radar_driver
{
namespace sections
{

// Text fields are carried byte for byte, so the message is its own record.
template <typename Io, typename Msg>
void systemInfoLayout(const Io& io, Msg& m)
{
  io.bytes(0, m.productCode);
  io.bytes(16, m.productVersion);
  io.bytes(32, m.compileDate);
  io.bytes(44, m.compileTime);
  io.bytes(60, m.reserve);
}

// The system state record in its wire units (thousandths, load in integer
// part and tenths).
struct SystemStateRecord
{
  int32_t minTemp[5] = {};
  int32_t maxTemp[5] = {};
  uint32_t voltage[5] = {};
  uint32_t freq[10] = {};
  uint32_t loadInteger[10] = {};
  uint32_t loadTenths[10] = {};
  uint32_t primaryHeapSize[4] = {};
  uint32_t primaryHeapFree[4] = {};
  uint32_t heapPairSize[9][2] = {};
  uint32_t heapPairFree[9][2] = {};
};

template <typename Io, typename Record>
void systemStateLayout(const Io& io, Record& r)
{
  for (size_t i = 0; i < 5; ++i)
  {
    io.field(0 + 8 * i, r.minTemp[i]);
    io.field(4 + 8 * i, r.maxTemp[i]);
    io.field(40 + 4 * i, r.voltage[i]);
  }
  for (size_t i = 0; i < 10; ++i)
  {
    io.field(60 + 4 * i, r.freq[i]);
    io.field(100 + 8 * i, r.loadInteger[i]);
    io.field(104 + 8 * i, r.loadTenths[i]);
  }
  for (size_t i = 0; i < 4; ++i)
  {
    io.field(180 + 8 * i, r.primaryHeapSize[i]);
    io.field(184 + 8 * i, r.primaryHeapFree[i]);
  }
  for (size_t i = 0; i < 9; ++i)
    for (size_t j = 0; j < 2; ++j)
    {
      io.field(212 + 16 * i + 8 * j, r.heapPairSize[i][j]);
      io.field(216 + 16 * i + 8 * j, r.heapPairFree[i][j]);
    }
}

// One-byte wire values are widened into the message's uint16 fields.
template <typename Io, typename Msg>
void systemStateNewLayout(const Io& io, Msg& m)
{
  io.bytes(0, m.projectCodeNum);
  io.template as<uint8_t>(20, m.productYear);
  io.template as<uint8_t>(21, m.productMonth);
  io.template as<uint8_t>(22, m.productDay);
  io.bytes(23, m.porductCode);
  io.bytes(43, m.serialNum);
  io.bytes(83, m.rfHwCode);
  io.template as<uint8_t>(123, m.rfHwVersion);
  io.bytes(124, m.dspHwCode);
  io.template as<uint8_t>(164, m.dspHwVersion);
  io.bytes(165, m.calibrateCode);
  io.bytes(185, m.osVersion);
  io.bytes(205, m.swVersion);
  io.bytes(225, m.algoVersion);
  io.bytes(245, m.waveformVersion);
  io.field(265, m.a72_0_loading);
  io.field(267, m.a72_1_loading);
  io.field(269, m.a72_0_freq);
  io.field(273, m.a72_1_freq);
  io.field(277, m.mcu_0_freq);
  io.field(281, m.mcu_1_freq);
  io.field(285, m.mcu_2_freq);
  io.field(289, m.mcu_3_freq);
  io.field(293, m.lp_mcu_0_freq);
  io.field(297, m.lp_mcu_1_freq);
  io.field(301, m.c7x_mma_freq);
  io.field(305, m.c66x_0_freq);
  io.field(309, m.c66x_1_freq);
  io.field(313, m.c7x_1_freq);
  io.field(317, m.rebootCnt);
  io.field(319, m.memoryLoading);
  io.field(321, m.junctionTemp);
  io.template as<uint8_t>(325, m.lowPowerModeEnable);
  io.field(326, m.errorCode);
  io.template as<uint8_t>(328, m.blockageDetection);
  io.template as<uint8_t>(329, m.radarMode);
  io.template as<uint8_t>(330, m.udpSendEnPnt);
  io.template as<uint8_t>(331, m.udpSendEnTrk);
  io.template as<uint8_t>(332, m.udpSendEnRDMap);
  io.template as<uint8_t>(333, m.udpSendEnCfar);
  io.template as<uint8_t>(334, m.udpSendEnAdc);
  io.template as<uint8_t>(335, m.udpSendEnFft1D);
  io.template as<uint8_t>(336, m.udpSendEnFft2D);
  io.template as<uint8_t>(337, m.udpSendEnDOA);
  io.field(338, m.radarTxFreq);
  io.field(340, m.frameTriggerDelay);
  io.template as<uint8_t>(342, m.syncEnable);
  io.template as<uint8_t>(343, m.syncRadarNum);
  io.template as<uint8_t>(344, m.antiInterfaceEnable);
}

// Decoders of a full record (`size` must cover the record; shorter input
// leaves the missing fields 0). The head fills header only: these messages
// carry no radar ID or frame number.
radar_msgs::SystemInfo makeSystemInfo(const uint8_t* data, size_t size, const MessageHead& head);
SystemStateRecord readSystemState(const uint8_t* data, size_t size);
radar_msgs::SystemStateWoPtp makeSystemState(const SystemStateRecord& record, const MessageHead& head);
radar_msgs::SystemStateNew makeSystemStateNew(const uint8_t* data, size_t size, const MessageHead& head);

}  // namespace sections
}  // namespace radar_driver
