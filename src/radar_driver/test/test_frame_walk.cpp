// Frame layouts, frame headers, radar time and the section cursor rules.
#include <gtest/gtest.h>

#include <vector>

#include "radar_driver/frame_encoder.h"
#include "radar_driver/frame_header.h"
#include "radar_driver/sections.h"

using namespace radar_driver;

namespace
{

TEST(FrameLayout, ChosenByProtocolVersion)
{
  struct Case
  {
    uint16_t v1, v2;
    FrameLayout layout;
  };
  // Version 0.x and 1.0 select the old layout, and 1.2 or higher select the new one. 1.1, 0.2 and
  // any 2.x have no layout.
  const Case cases[] = {{0, 0, FrameLayout::Old}, {1, 0, FrameLayout::Old}, {1, 2, FrameLayout::New},
                        {1, 9, FrameLayout::New}, {1, 1, FrameLayout::None}, {2, 0, FrameLayout::None},
                        {0, 2, FrameLayout::None}, {2, 2, FrameLayout::None}};
  for (const Case& c : cases)
    EXPECT_EQ(frameLayoutFor(c.v1, c.v2), c.layout) << c.v1 << "." << c.v2;
}

TEST(FrameHeader, OldLayoutFixture)
{
  // Unused bytes are 0xEE, so the reader must not depend on them. Fields are little-endian: frame
  // ID at offset 8, sections at 16, points at 24 (0x2710 is 10000), objects at 28 and CFAR at 32
  // (0x0100 is 256).
  std::vector<uint8_t> b(36, 0xEE);
  const uint8_t id[] = {0x78, 0x56, 0x34, 0x12};
  std::copy(id, id + 4, b.begin() + 8);
  b[16] = 3; b[17] = 0; b[18] = 0; b[19] = 0;          // sections
  b[24] = 0x10; b[25] = 0x27; b[26] = 0; b[27] = 0;    // 10000 points
  b[28] = 5; b[29] = 0; b[30] = 0; b[31] = 0;          // objects
  b[32] = 0; b[33] = 1; b[34] = 0; b[35] = 0;          // 256 CFAR objects
  FrameHeader h;
  // Preset so that the test can see the old-layout read leaves radarTimeS untouched.
  h.radarTimeS = 77;
  ASSERT_TRUE(readFrameHeader(b.data(), b.size(), FrameLayout::Old, h));
  EXPECT_EQ(h.frameId, 0x12345678u);
  EXPECT_EQ(h.sectionCount, 3u);
  EXPECT_EQ(h.pointCount, 10000u);
  EXPECT_EQ(h.objectCount, 5u);
  EXPECT_EQ(h.cfarCount, 256u);
  EXPECT_EQ(h.radarTimeS, 77u);  // the old layout carries no radar time
  // One byte short of the 36-byte old header is rejected, and so is the layout None.
  EXPECT_FALSE(readFrameHeader(b.data(), 35, FrameLayout::Old, h));
  EXPECT_FALSE(readFrameHeader(b.data(), b.size(), FrameLayout::None, h));
}

TEST(FrameHeader, NewLayoutRoundTrip)
{
  FrameHeader in;
  in.frameId = 42;
  in.sectionCount = 2;
  in.pointCount = 7;
  in.objectCount = 1;
  in.cfarCount = 3;
  in.radarTimeNs = 500000000;
  in.radarTimeS = 10;
  in.timeSyncStatus = 1;
  const std::vector<uint8_t> b = encodeFrameHeader(in, FrameLayout::New);
  ASSERT_EQ(b.size(), 63u);
  // The wire offsets, independently of the shared layout description.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 36, b.begin() + 44),
            (std::vector<uint8_t>{0x00, 0x65, 0xCD, 0x1D, 10, 0, 0, 0}));
  EXPECT_EQ(b[46], 1);
  EXPECT_EQ(b[8], 42);
  FrameHeader out;
  ASSERT_TRUE(readFrameHeader(b.data(), b.size(), FrameLayout::New, out));
  EXPECT_EQ(out.frameId, 42u);
  EXPECT_EQ(out.sectionCount, 2u);
  EXPECT_EQ(out.pointCount, 7u);
  EXPECT_EQ(out.objectCount, 1u);
  EXPECT_EQ(out.cfarCount, 3u);
  EXPECT_EQ(out.radarTimeNs, 500000000u);
  EXPECT_EQ(out.radarTimeS, 10u);
  EXPECT_EQ(out.timeSyncStatus, 1);
  EXPECT_FALSE(readFrameHeader(b.data(), 62, FrameLayout::New, out));
}

TEST(FrameHeader, RadarTimePlusOffsetCarries)
{
  struct Case
  {
    uint32_t s, ns;
    int32_t os, ons;
    uint32_t es, ens;
  };
  // 10.5 plus 2.6 carries to 13.1. 10 s 100 ns minus 1 s 200 ns borrows to 8.999999900. A result
  // below zero ends up at 0.0, and 1.999999999 plus 1 ns carries to 2.0.
  const Case cases[] = {
      {10, 500000000, 2, 600000000, 13, 100000000},
      {10, 0, 0, 0, 10, 0},
      {10, 100, -1, -200, 8, 999999900},
      {0, 0, -5, 0, 0, 0},
      {1, 999999999, 0, 1, 2, 0},
  };
  for (const Case& c : cases)
  {
    const RosStyleTime t = radarTimePlusOffset(c.s, c.ns, c.os, c.ons);
    EXPECT_EQ(t.sec, c.es) << c.s << "." << c.ns << " + " << c.os << "." << c.ons;
    EXPECT_EQ(t.nsec, c.ens) << c.s << "." << c.ns << " + " << c.os << "." << c.ons;
  }
}

TEST(Sections, HeaderNeedsEightBytesInsideTheFrame)
{
  // Type and length are little-endian 32-bit values at the cursor. From offset 2 only 7 bytes
  // remain, so the read fails, and offset 100 lies outside the frame.
  const std::vector<uint8_t> b = {1, 0, 0, 0, 0x10, 0, 0, 0, 9};
  SectionHeader s;
  ASSERT_TRUE(readSectionHeader(b.data(), b.size(), 0, s));
  EXPECT_EQ(s.type, 1u);
  EXPECT_EQ(s.length, 16u);
  EXPECT_FALSE(readSectionHeader(b.data(), b.size(), 2, s));
  EXPECT_FALSE(readSectionHeader(b.data(), b.size(), 100, s));
}

TEST(Sections, CursorAdvanceByKind)
{
  FrameHeader h;
  // The header's point count of 10000 and the declared lengths below are both ignored for points:
  // the advance is 8192 records of 38 (new) or 24 (old) bytes.
  h.pointCount = 10000;
  h.cfarCount = 3;
  // The grid section's leading count of 5 is read at the cursor, and the advance is 20 + 5 × 8.
  std::vector<uint8_t> grid = {5, 0, 0, 0};
  struct Case
  {
    uint32_t type, length;
    FrameLayout layout;
    uint64_t advance;
  };
  // CFAR advances 12 whatever length is declared. Sections of unknown type, and every kind under
  // layout None, advance 0 but still succeed.
  const Case cases[] = {
      {kSectionPoints, 1, FrameLayout::New, 8192ull * 38},
      {kSectionPoints, 1, FrameLayout::Old, 8192ull * 24},
      {kSectionPoints, 1, FrameLayout::None, 0},
      {kSectionObjects, 333, FrameLayout::New, 333},
      {kSectionHeatMap, 4104, FrameLayout::New, 4104},
      {kSectionCfar, 100, FrameLayout::New, 12},
      {kSectionSystem, 5, FrameLayout::Old, 448},
      {kSectionSystem, 5, FrameLayout::New, 345},
      {kSectionSystem, 5, FrameLayout::None, 0},
      {kSectionGrid, 0, FrameLayout::New, 20 + 5 * 8},
      {kSectionProcessStatus, 0, FrameLayout::New, 168},
      {kSectionAlarmStatus, 0, FrameLayout::New, 24},
      {kSectionRfStatus, 0, FrameLayout::New, 1024},
      {kSectionInstallInfo, 0, FrameLayout::New, 36},
      {3, 100, FrameLayout::New, 0},
      {0, 100, FrameLayout::New, 0},
      {21, 100, FrameLayout::Old, 0},
  };
  for (const Case& c : cases)
  {
    // Preset to 99 so that an advance of 0 is proven to be written.
    uint64_t advance = 99;
    SectionHeader s{c.type, c.length};
    ASSERT_TRUE(sectionAdvance(s, c.layout, h, grid.data(), grid.size(), 0, advance)) << c.type;
    EXPECT_EQ(advance, c.advance) << "type " << c.type;
  }
  uint64_t advance = 0;
  // From cursor 1, only 3 bytes remain for the grid's 4-byte count, so the advance cannot be
  // computed.
  EXPECT_FALSE(sectionAdvance(SectionHeader{kSectionGrid, 0}, FrameLayout::New, h, grid.data(), grid.size(), 1, advance));
}

}  // namespace
