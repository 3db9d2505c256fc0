// Point record decoding of both layouts.
#include <gtest/gtest.h>

#include <vector>

#include "radar_driver/frame_encoder.h"
#include "radar_driver/point_record.h"

using namespace radar_driver;

namespace
{

TEST(PointRecord, OldLayoutFixture)
{
  // Twelve 16-bit little-endian fields make 24 bytes. Signedness differs per field, as the
  // comments show.
  const std::vector<uint8_t> r = {
      0x6A, 0xFF,  // x -150
      0xC8, 0x00,  // y 200
      0x01, 0x80,  // z -32767
      0x9C, 0xFF,  // v -100
      0xE8, 0x03,  // azimuth 1000
      0x18, 0xFC,  // elevation -1000
      0xFF, 0xFF,  // SNR 65535 (unsigned)
      0x10, 0x27,  // power 10000
      0x01, 0x00,  // valid 1
      0xFE, 0xFF,  // reset count 65534
      0xFF, 0xFF,  // time-out count -1
      0x07, 0x00};  // frame lost 7
  const OldPointRecord p = decodeOldPoint(r.data());
  // -1.5 is checked exactly; the other hundredths get FLOAT_EQ's rounding room.
  EXPECT_EQ(centi(p.x), -1.5f);
  EXPECT_FLOAT_EQ(centi(p.y), 2.0f);
  // -32767 is the lowest value taken here, giving -327.67.
  EXPECT_FLOAT_EQ(centi(p.z), -327.67f);
  EXPECT_FLOAT_EQ(centi(p.v), -1.0f);
  EXPECT_FLOAT_EQ(centi(p.azimuth), 10.0f);
  EXPECT_FLOAT_EQ(centi(p.elevation), -10.0f);
  EXPECT_FLOAT_EQ(centi(p.snr), 655.35f);
  EXPECT_FLOAT_EQ(centi(p.power), 100.0f);
  EXPECT_EQ(p.validFlag, 1);
  // 0xFFFE reads as 65534 in the unsigned reset count. 0xFFFF reads as -1 in the signed time-out
  // count but as 65535 in the unsigned SNR.
  EXPECT_EQ(p.resetCount, 65534);
  EXPECT_EQ(p.odTimeoutCount, -1);
  EXPECT_EQ(p.frameLostCount, 7);

  std::vector<uint8_t> again(24);
  // Encoding the decoded record must give back the fixture, so decode and encode agree on every
  // offset.
  encodeOldPoint(p, again.data());
  EXPECT_EQ(again, r);
}

TEST(PointRecord, NewLayoutFixture)
{
  // Thirty-eight bytes: four little-endian IEEE floats, then 16-bit fields and four single bytes.
  const std::vector<uint8_t> r = {
      0x00, 0x00, 0xC0, 0x3F,  // x 1.5
      0x00, 0x00, 0x20, 0xC1,  // y -10
      0x00, 0x00, 0x00, 0x00,  // z 0
      0x00, 0x00, 0x80, 0xBF,  // v -1
      0x38, 0xFF,              // azimuth -200
      0x64, 0x00,              // elevation 100
      0xFE, 0xFF,              // SNR 65534
      0x01, 0x00,              // power 1
      0x02, 0x64, 0x01, 0x04,  // valid 2, probability 100, motion 1, class 4
      0x09, 0x00,              // frame lost 9
      0x11, 0x11,              // reserved_b
      0x34, 0x12,              // flags 0x1234
      0xDD, 0x00,              // reserved_d
      0x00, 0xEE};             // reserved_e
  const NewPointRecord p = decodeNewPoint(r.data());
  EXPECT_EQ(p.x, 1.5f);
  EXPECT_EQ(p.y, -10.0f);
  EXPECT_EQ(p.z, 0.0f);
  EXPECT_EQ(p.v, -1.0f);
  EXPECT_FLOAT_EQ(centi(p.azimuth), -2.0f);
  EXPECT_FLOAT_EQ(centi(p.elevation), 1.0f);
  EXPECT_FLOAT_EQ(centi(p.snr), 655.34f);
  EXPECT_FLOAT_EQ(centi(p.power), 0.01f);
  EXPECT_EQ(p.validFlag, 2);
  EXPECT_EQ(p.existenceProbability, 100);
  EXPECT_EQ(p.motionState, 1);
  EXPECT_EQ(p.detectionClass, 4);
  EXPECT_EQ(p.frameLostCount, 9);
  EXPECT_EQ(p.reservedB, 0x1111);
  EXPECT_EQ(p.flags, 0x1234);
  // 0xDD in the low byte and 0xEE in the high byte show that both reserved words are read
  // little-endian.
  EXPECT_EQ(p.reservedD, 0xDD);
  EXPECT_EQ(p.reservedE, 0xEE00);

  const PointFlags f = splitPointFlags(p.flags);
  EXPECT_EQ(f.extremePoint, 0x12);
  EXPECT_EQ(f.extremeValue, 3);
  EXPECT_EQ(f.profile, 1);

  std::vector<uint8_t> again(38);
  encodeNewPoint(p, again.data());
  EXPECT_EQ(again, r);
}

TEST(PointRecord, FlagsWordSplit)
{
  struct Case
  {
    uint16_t word, extreme, value, profile;
  };
  // Each case isolates one part of the word. The high byte is extremePoint, bits 4 to 7 are
  // extremeValue and bits 2 and 3 are profile. Bits 0 and 1 belong to none of them, so 0x0003
  // gives all zeros.
  const Case cases[] = {{0x0000, 0, 0, 0}, {0xFFFF, 0xFF, 0xF, 3}, {0x0003, 0, 0, 0}, {0x000C, 0, 0, 3},
                        {0x00F0, 0, 0xF, 0}, {0xAB00, 0xAB, 0, 0}};
  for (const Case& c : cases)
  {
    const PointFlags f = splitPointFlags(c.word);
    EXPECT_EQ(f.extremePoint, c.extreme) << std::hex << c.word;
    EXPECT_EQ(f.extremeValue, c.value) << std::hex << c.word;
    EXPECT_EQ(f.profile, c.profile) << std::hex << c.word;
  }
}

}  // namespace
