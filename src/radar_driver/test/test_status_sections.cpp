// System information and state, process, alarm, installation and RF status
// records: offsets, conversions and byte-for-byte fields.
#include <radar_driver/sections/rf_status.h>
#include <radar_driver/sections/status.h>
#include <radar_driver/sections/system_state.h>

#include "section_bytes.h"

#include <gtest/gtest.h>
#include <radar_test_support/messages.h>

#include <cstring>

using namespace radar_driver;
using namespace radar_driver::sections;
using section_test::Bytes;

namespace
{

// Each head field gets a distinct value: a stamp with 5 ns, and a frame count near the top of 16
// bits.
MessageHead testHead()
{
  MessageHead head;
  head.frameId = 900;
  head.stamp = ros::Time(1700000000, 5);
  head.frameIdText = "RD_12";
  head.radarId = 2;
  head.frameCnt = 0xFFFE;
  return head;
}

// The header's seq comes from frameId and its frame_id from frameIdText; radarID and frameCnt are
// copied as they are.
template <typename Msg>
void expectStatusHead(const Msg& msg)
{
  EXPECT_EQ(msg.header.seq, 900u);
  EXPECT_EQ(msg.header.stamp, ros::Time(1700000000, 5));
  EXPECT_EQ(msg.header.frame_id, "RD_12");
  EXPECT_EQ(msg.radarID, 2u);
  EXPECT_EQ(msg.frameCnt, 0xFFFEu);
}

// Turns the whole fixed array, zero bytes included, into a string of length N, so nothing is cut
// at the first zero.
template <size_t N>
std::string text(const boost::array<uint8_t, N>& a)
{
  return std::string(a.begin(), a.end());
}

}  // namespace

// Text fields keep zero bytes inside them and bytes after them, and the 32 reserve bytes at
// offsets 60 to 91 are copied as they stand.
TEST(SystemInfo, TextFieldsAreCopiedWhole)
{
  Bytes rec(kSystemInfoSize);
  rec.text(0, "RADAR-4D-X1\0tail", 16);
  rec.text(16, "V1.2.3.4.5.6.7.8", 16);  // fills the field, no terminating zero
  rec.text(32, "Dec 12 2026\0", 12);
  rec.text(44, "12:34:56\0\0\0\0\0\0\0Z", 16);
  for (size_t i = 0; i < 32; ++i) rec.u8(60 + i, static_cast<uint8_t>(200 + i));

  const radar_msgs::SystemInfo msg = makeSystemInfo(rec.data(), rec.size(), testHead());
  EXPECT_EQ(msg.header.seq, 900u);
  EXPECT_EQ(msg.header.frame_id, "RD_12");
  EXPECT_EQ(text(msg.productCode), std::string("RADAR-4D-X1\0tail", 16));
  EXPECT_EQ(text(msg.productVersion), "V1.2.3.4.5.6.7.8");
  EXPECT_EQ(text(msg.compileDate), std::string("Dec 12 2026\0", 12));
  EXPECT_EQ(text(msg.compileTime), std::string("12:34:56\0\0\0\0\0\0\0Z", 16));
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(msg.reserve[i], 200 + i);
}

TEST(SystemState, ConversionsInTheirStatedPrecision)
{
  Bytes rec(kSystemStateSize);
  // Temperatures are min/max pairs every 8 bytes in thousandths: -1000 becomes -1.0. INT32_MIN is
  // written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
  rec.i32(0, -1000).i32(4, 85500).i32(32, 1).i32(36, -2147483647 - 1);
  // Voltages are five words from offset 40, so 56 is voltage[4]; the all-ones word checks that
  // they are read unsigned.
  rec.u32(40, 3300).u32(56, 0xFFFFFFFF);
  for (uint32_t i = 0; i < 10; ++i) rec.u32(60 + 4 * i, 1000000 + i);
  // Loads are whole and tenth pairs every 8 bytes from 100 to 179.
  rec.u32(100, 12).u32(104, 5);  // load 0: 12.5
  rec.u32(108, 12).u32(112, 15);  // load 1: tenths not carried, 13.5
  rec.u32(172, 99).u32(176, 9);  // load 9
  // Four primary heap size/free pairs follow at 180 to 211.
  for (uint32_t i = 0; i < 4; ++i) rec.u32(180 + 8 * i, 4096 * (i + 1)).u32(184 + 8 * i, 100 + i);
  // Nine entries of two size/free pairs, 16 bytes each, fill 212 to 355, the end of the 356-byte
  // record.
  for (uint32_t i = 0; i < 9; ++i)
    for (uint32_t j = 0; j < 2; ++j) rec.u32(212 + 16 * i + 8 * j, 10 * i + j).u32(216 + 16 * i + 8 * j, 500 + 10 * i + j);

  const radar_msgs::SystemStateWoPtp msg = makeSystemState(readSystemState(rec.data(), rec.size()), testHead());
  EXPECT_EQ(msg.header.seq, 900u);
  EXPECT_EQ(msg.temp[0].minTemp, -1.0f);
  EXPECT_EQ(msg.temp[0].maxTemp, 85500.0f * 0.001f);
  EXPECT_EQ(msg.temp[4].minTemp, 0.001f);
  EXPECT_EQ(msg.temp[4].maxTemp, -2147483648.0f * 0.001f);
  // 3300 times 0.001f rounds to 3.3000002f, not 3.3f, so these checks fix the conversion as a
  // float multiply by 0.001f.
  EXPECT_EQ(msg.voltage[0], 3.3000002f);
  EXPECT_NE(msg.voltage[0], 3.3f);
  EXPECT_EQ(msg.voltage[4], 4294967295.0f * 0.001f);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(msg.freq[i], 1000000 + i);
  EXPECT_EQ(msg.load[0].loadValue, 12.5f);
  EXPECT_EQ(msg.load[1].loadValue, 13.5f);
  // The expected value is worked out in double and then rounded to float, fixing the order of the
  // arithmetic.
  EXPECT_EQ(msg.load[9].loadValue, static_cast<float>(99 + 9 * 0.1));
  // Load 5 was never written, so the zeroed record gives 0.
  EXPECT_EQ(msg.load[5].loadValue, 0.0f);
  for (uint32_t i = 0; i < 4; ++i)
  {
    EXPECT_EQ(msg.primaryHeap[i].heapSize, 4096 * (i + 1));
    EXPECT_EQ(msg.primaryHeap[i].freeSize, 100 + i);
  }
  for (uint32_t i = 0; i < 9; ++i)
    for (uint32_t j = 0; j < 2; ++j)
    {
      EXPECT_EQ(msg.heapArr[i].heap[j].heapSize, 10 * i + j);
      EXPECT_EQ(msg.heapArr[i].heap[j].freeSize, 500 + 10 * i + j);
    }
}

// The record is packed, so 16- and 32-bit fields start at odd offsets such as 265, 269 and 321.
// Text fields are 20 or 40 bytes long, each hardware code is followed by a version byte, and the
// last byte is 344, giving 345 bytes.
TEST(SystemStateNew, EveryFieldAtItsUnalignedOffset)
{
  Bytes rec(kSystemStateNewSize);
  rec.text(0, "PROJECT-0123456789AB", 20);
  rec.u8(20, 26).u8(21, 12).u8(22, 0xFF);
  // A zero byte inside the product code must not end the copy.
  rec.text(23, "PC\0after-zero-bytes!", 20);
  rec.text(43, "SERIAL-000000000000000000000000000000042", 40);
  rec.text(83, "RFHW", 4);
  rec.u8(123, 0xFE);
  rec.text(124, "DSPHW", 5);
  rec.u8(164, 7);
  rec.text(165, "CAL", 3).text(185, "OS", 2).text(205, "SW", 2).text(225, "ALGO", 4).text(245, "WAVE", 4);
  rec.u16(265, 0x1234).u16(267, 0xFEDC);
  const size_t freqOffsets[] = {269, 273, 277, 281, 285, 289, 293, 297, 301, 305, 309, 313};
  for (size_t i = 0; i < 12; ++i) rec.u32(freqOffsets[i], 0xA0000000u + static_cast<uint32_t>(i));
  rec.u16(317, 513).u16(319, 77).u32(321, 0x00C0FFEE).u8(325, 1).u16(326, 0xBEEF);
  for (uint8_t i = 0; i < 10; ++i) rec.u8(328 + i, static_cast<uint8_t>(0xF0 + i));
  rec.u16(338, 7700).u16(340, 0x8001).u8(342, 1).u8(343, 0xFF).u8(344, 0x80);

  const radar_msgs::SystemStateNew m = makeSystemStateNew(rec.data(), rec.size(), testHead());
  EXPECT_EQ(m.header.frame_id, "RD_12");
  EXPECT_EQ(text(m.projectCodeNum), "PROJECT-0123456789AB");
  EXPECT_EQ(m.productYear, 26);
  EXPECT_EQ(m.productMonth, 12);
  EXPECT_EQ(m.productDay, 255);
  EXPECT_EQ(text(m.porductCode), std::string("PC\0after-zero-bytes!", 20));
  EXPECT_EQ(text(m.serialNum), "SERIAL-000000000000000000000000000000042");
  // Only four bytes were written at 83, so the fifth must still be zero.
  EXPECT_EQ(text(m.rfHwCode).substr(0, 5), std::string("RFHW\0", 5));
  EXPECT_EQ(m.rfHwVersion, 254);
  EXPECT_EQ(text(m.dspHwCode).substr(0, 5), "DSPHW");
  EXPECT_EQ(m.dspHwVersion, 7);
  EXPECT_EQ(text(m.calibrateCode).substr(0, 3), "CAL");
  EXPECT_EQ(text(m.osVersion).substr(0, 2), "OS");
  EXPECT_EQ(text(m.swVersion).substr(0, 2), "SW");
  EXPECT_EQ(text(m.algoVersion).substr(0, 4), "ALGO");
  EXPECT_EQ(text(m.waveformVersion).substr(0, 4), "WAVE");
  EXPECT_EQ(m.a72_0_loading, 0x1234);
  EXPECT_EQ(m.a72_1_loading, 0xFEDC);
  // The twelve frequencies are consecutive words from 269 to 316, so each value's low byte gives
  // its index.
  const uint32_t freqs[] = {m.a72_0_freq,    m.a72_1_freq,    m.mcu_0_freq,   m.mcu_1_freq,
                            m.mcu_2_freq,    m.mcu_3_freq,    m.lp_mcu_0_freq, m.lp_mcu_1_freq,
                            m.c7x_mma_freq,  m.c66x_0_freq,   m.c66x_1_freq,  m.c7x_1_freq};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(freqs[i], 0xA0000000u + i) << "frequency " << i;
  EXPECT_EQ(m.rebootCnt, 513);
  EXPECT_EQ(m.memoryLoading, 77);
  EXPECT_EQ(m.junctionTemp, 0x00C0FFEEu);
  EXPECT_EQ(m.lowPowerModeEnable, 1);
  EXPECT_EQ(m.errorCode, 0xBEEF);
  // The ten bytes at 328 to 337 each land in their own field, in this order.
  const uint16_t bytesAt328[] = {m.blockageDetection, m.radarMode,      m.udpSendEnPnt,   m.udpSendEnTrk,
                                 m.udpSendEnRDMap,    m.udpSendEnCfar,  m.udpSendEnAdc,   m.udpSendEnFft1D,
                                 m.udpSendEnFft2D,    m.udpSendEnDOA};
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(bytesAt328[i], 0xF0 + i) << "byte " << 328 + i;
  EXPECT_EQ(m.radarTxFreq, 7700);
  EXPECT_EQ(m.frameTriggerDelay, 0x8001);
  EXPECT_EQ(m.syncEnable, 1);
  EXPECT_EQ(m.syncRadarNum, 255);
  EXPECT_EQ(m.antiInterfaceEnable, 128);
}

TEST(ProcessStatus, DurationsTruncationsAndPassedWords)
{
  Bytes rec(kProcessStatusSize);
  // Every word is first set to 0xEEEEEEEE so that reserved fields showing zero prove they are not
  // copied from the record.
  for (size_t off = 0; off < kProcessStatusSize; off += 4) rec.u32(off, 0xEEEEEEEE);  // reserved words
  rec.u32(0, 153).u32(4, 17).u32(8, 4).u32(20, 1).u32(40, 2).u32(60, 3).u32(80, 4).u32(100, 5);
  // Durations come in tenths: 153 becomes 15.3, the same as 153.0f * 0.1f. The five stage times
  // are 20 bytes apart, from 20 to 100.
  rec.u32(120, 123).f32(124, 12.9f).f32(128, -0.5f).f32(132, -2.7f).u32(136, 55).u32(140, 77);
  rec.u32(144, 6).i32(148, -1).u32(152, 66).f32(156, 10.0f).f32(160, 0.5f).u32(164, 0x10003);

  const ProcessStatusRecord r = readProcessStatus(rec.data(), rec.size());
  const radar_msgs::ProcessStatus msg = makeProcessStatus(r, testHead());
  expectStatusHead(msg);
  EXPECT_EQ(msg.captureTime, 15.3f);
  EXPECT_EQ(msg.captureTime, 153.0f * 0.1f);
  EXPECT_EQ(msg.frameLostCnt, 17u);
  EXPECT_EQ(msg.adcErrCnt, 4u);
  EXPECT_EQ(msg.time1DFFT, 0.1f);
  EXPECT_EQ(msg.time2DFFT, 2.0f * 0.1f);
  EXPECT_EQ(msg.timeRDMap, 3.0f * 0.1f);
  EXPECT_EQ(msg.timeCfar, 4.0f * 0.1f);
  EXPECT_EQ(msg.timeDOA, 5.0f * 0.1f);
  EXPECT_EQ(msg.timePCL, 123.0f * 0.1f);
  // The floats at 124, 128 and 132 are truncated to words (12.9 to 12, -0.5 to 0, -2.7 to
  // 4294967294), and the word at 136 passes as it is.
  EXPECT_EQ(msg.reserved_w, 12u);
  EXPECT_EQ(msg.reserved_x, 0u);
  EXPECT_EQ(msg.reserved_y, 4294967294u);
  EXPECT_EQ(msg.reserved_z, 55u);
  EXPECT_EQ(msg.timeOD, 77.0f * 0.1f);
  EXPECT_EQ(msg.odTimeoutCnt, 6u);
  EXPECT_EQ(msg.selfCaliStatus, -1);
  EXPECT_EQ(msg.reserved_aa, 66u);
  const uint32_t zeros[] = {msg.reserved_a, msg.reserved_b, msg.reserved_c, msg.reserved_d, msg.reserved_e,
                            msg.reserved_f, msg.reserved_g, msg.reserved_h, msg.reserved_i, msg.reserved_j,
                            msg.reserved_k, msg.reserved_l, msg.reserved_m, msg.reserved_n, msg.reserved_o,
                            msg.reserved_p, msg.reserved_q, msg.reserved_r, msg.reserved_s, msg.reserved_t,
                            msg.reserved_u, msg.reserved_v, msg.reserved_ab, msg.reserved_ac, msg.reserved_ad};
  for (const uint32_t z : zeros) EXPECT_EQ(z, 0u);

  // Speed, yaw rate and the full gear word at 156 to 164, the float estimates, and the counters
  // and times are kept apart from the message; pclTime and odTime are expected as a double product
  // rounded to float.
  const ProcessStatusRetained kept = retainedValues(r);
  EXPECT_EQ(kept.carSpeed, 10.0f);
  EXPECT_EQ(kept.carYawRate, 0.5f);
  EXPECT_EQ(kept.gearState, 0x10003u);
  EXPECT_EQ(kept.velEstimate, 12.9f);
  EXPECT_EQ(kept.gndK, -0.5f);
  EXPECT_EQ(kept.gndB, -2.7f);
  EXPECT_EQ(kept.frameLostCnt, 17u);
  EXPECT_EQ(kept.pclTime, static_cast<float>(123 * 0.1));
  EXPECT_EQ(kept.odTime, static_cast<float>(77 * 0.1));
}

TEST(ProcessStatus, TruncationThroughSigned64Bits)
{
  struct Case
  {
    float value;
    uint32_t word;
  };
  // Values are cut toward zero to a 64-bit integer, then its low 32 bits are kept. So -2.7 gives
  // -2, that is 4294967294; 5e9 minus 2^32 gives 705032704; 2^32 gives 0. NaN, infinity and -1e30
  // give 0.
  const Case cases[] = {{12.9f, 12u},          {-0.5f, 0u},           {-2.7f, 4294967294u},
                        {4294967296.0f, 0u},   {5e9f, 705032704u},    {-1.0f, 0xFFFFFFFFu},
                        {std::nanf(""), 0u},   {INFINITY, 0u},        {-1e30f, 0u}};
  for (const Case& c : cases) EXPECT_EQ(truncateToWord(c.value), c.word) << "value " << c.value;
}

// The count says 2, yet all twenty code bytes at 4 to 23 are copied, each into its own field.
TEST(AlarmStatus, AllTwentyCodesWhateverTheCount)
{
  Bytes rec(kAlarmStatusSize);
  rec.u32(0, 2).u8(4, 5).u8(5, 9);
  for (uint8_t k = 2; k < 20; ++k) rec.u8(4 + k, static_cast<uint8_t>(0xE0 + k));
  const radar_msgs::AlarmStatus msg = makeAlarmStatus(readAlarmStatus(rec.data(), rec.size()), testHead());
  expectStatusHead(msg);
  EXPECT_EQ(msg.alarmNum, 2u);
  const uint16_t codes[] = {msg.alarmCode01, msg.alarmCode02, msg.alarmCode03, msg.alarmCode04, msg.alarmCode05,
                            msg.alarmCode06, msg.alarmCode07, msg.alarmCode08, msg.alarmCode09, msg.alarmCode10,
                            msg.alarmCode11, msg.alarmCode12, msg.alarmCode13, msg.alarmCode14, msg.alarmCode15,
                            msg.alarmCode16, msg.alarmCode17, msg.alarmCode18, msg.alarmCode19, msg.alarmCode20};
  EXPECT_EQ(codes[0], 5);
  EXPECT_EQ(codes[1], 9);
  for (uint16_t k = 2; k < 20; ++k) EXPECT_EQ(codes[k], 0xE0 + k) << "code " << k + 1;
}

TEST(InstallInfo, AnglesInDegreesPositionsUnchanged)
{
  Bytes rec(kInstallInfoSize);
  // An all-ones flags word yields 0 in the message. Positions at 4 to 15 pass unchanged, and the
  // six angles at 16 to 35 are multiplied by 57.29578f.
  rec.u32(0, 0xFFFFFFFF).f32(4, 1.25f).f32(8, -0.5f).f32(12, 0.75f);
  rec.f32(16, 0.1f).f32(20, -0.2f).f32(24, 1.5707964f).f32(28, 0.01f).f32(32, -0.02f);
  const radar_msgs::InstallInfo msg = makeInstallInfo(readInstallInfo(rec.data(), rec.size()), testHead());
  expectStatusHead(msg);
  EXPECT_EQ(msg.sensorPositionInvalidFlags, 0);
  EXPECT_EQ(msg.sensorXPosition, 1.25f);
  EXPECT_EQ(msg.sensorYPosition, -0.5f);
  EXPECT_EQ(msg.sensorZPosition, 0.75f);
  EXPECT_EQ(msg.sensorRollAngle, 0.1f * 57.29578f);
  EXPECT_EQ(msg.sensorPitchAngle, -0.2f * 57.29578f);
  // The float nearest pi/2 times the factor gives exactly 90.0f.
  EXPECT_EQ(msg.sensorYawAngle, 90.0f);
  EXPECT_EQ(msg.azimuthCorrection, 0.01f * 57.29578f);
  EXPECT_EQ(msg.elevationCorrection, -0.02f * 57.29578f);
}

TEST(RfStatus, SerializedReportBlockEqualsTheRecord)
{
  Bytes rec(kRfStatusSize);
  for (size_t k = 0; k < kRfStatusSize; ++k) rec.u8(k, static_cast<uint8_t>(k % 251));
  const radar_msgs::RfStatus msg = makeRfStatus(rec.data(), rec.size(), testHead());
  expectStatusHead(msg);

  const std::vector<uint8_t> wire = radar_test_support::serializedBytes(msg);
  // A ROS header serializes as a 4-byte seq, an 8-byte stamp and a 4-byte length before the
  // frame_id characters. After it come 8 more bytes, then the 1024 record bytes, 1032 in all.
  const size_t headerLength = 4 + 8 + 4 + msg.header.frame_id.size();
  ASSERT_EQ(wire.size(), headerLength + 1032);
  EXPECT_EQ(std::vector<uint8_t>(wire.begin() + headerLength + 8, wire.end()), rec.vector());

  const RfStatusRecord back = rfStatusRecord(msg);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), rec.data()));

  // Spot checks against the element layout.
  EXPECT_EQ(msg.reportTxGainPhaMisData[1].txPhaVal[0], 850 % 251 + ((851 % 251) << 8));
  EXPECT_EQ(msg.reportRecvdGpAdcData.sensor[5].avg, 970 % 251 + ((971 % 251) << 8));
  EXPECT_EQ(msg.reportTimingErrorData.reserved, 1022 % 251 + ((1023 % 251) << 8));
}

TEST(RfStatus, SignednessFollowsTheField)
{
  Bytes rec(kRfStatusSize);
  // The same 0xFFFF bytes read as 65535 in the unsigned flags at 16 and as -1 in the signed
  // temperature at 20.
  rec.u16(16, 0xFFFF).u16(20, 0xFFFF);
  const radar_msgs::RfStatus msg = makeRfStatus(rec.data(), rec.size(), testHead());
  EXPECT_EQ(msg.reportTempData.statusFlags, 65535);
  EXPECT_EQ(msg.reportTempData.tempValues[0], -1);
  EXPECT_EQ(msg.reportTempData.tempValues[1], 0);
}

TEST(RfStatus, ShortInputIsZeroPadded)
{
  Bytes rec(kRfStatusSize);
  for (size_t k = 0; k < kRfStatusSize; ++k) rec.u8(k, 0xAB);
  // Only 8 bytes are passed, so every byte from 8 on must come out zero, although the buffer holds
  // 0xAB there.
  const radar_msgs::RfStatus msg = makeRfStatus(rec.data(), 8, testHead());
  const RfStatusRecord back = rfStatusRecord(msg);
  EXPECT_EQ(back[7], 0xAB);
  EXPECT_EQ(back[8], 0);
  EXPECT_EQ(back[1023], 0);
}
