// The frame encoder against the decoder: what it builds decodes back to the
// same values, in pieces of the requested size.
#include <gtest/gtest.h>

#include <vector>

#include "radar_driver/frame_assembler.h"
#include "radar_driver/frame_encoder.h"
#include "radar_driver/frame_header.h"
#include "radar_driver/point_record.h"
#include "radar_driver/sections.h"

using namespace radar_driver;

namespace
{

TEST(FrameEncoder, SplitsIntoPacketsWithFlagsAndOffsets)
{
  // 2500 bytes cut into payloads of at most 1000 give 3 packets of 1000, 1000 and 500 bytes at
  // offsets 0, 1000 and 2000. 77 is the frame number, and 1 and 0 are the two protocol version
  // fields.
  const std::vector<uint8_t> bytes(2500, 0x5A);
  const auto packets = splitIntoPackets(bytes, 1000, 77, 1, 0);
  ASSERT_EQ(packets.size(), 3u);
  const uint32_t flags[] = {kPacketFlagFirst, kPacketFlagMiddle, kPacketFlagLast};
  const uint32_t lengths[] = {1000, 1000, 500};
  for (size_t i = 0; i < 3; ++i)
  {
    PacketHeader h;
    ASSERT_TRUE(parsePacketHeader(packets[i].data(), packets[i].size(), h));
    EXPECT_EQ(h.flag, flags[i]);
    EXPECT_EQ(h.frameNumber, 77);
    EXPECT_EQ(h.comProtV_I, 1);
    EXPECT_EQ(h.comProtV_II, 0);
    EXPECT_EQ(h.packetId, i);
    EXPECT_EQ(h.packetCount, 3);
    EXPECT_EQ(h.payloadLength, lengths[i]);
    EXPECT_EQ(h.payloadOffset, i * 1000);
    // Each datagram is exactly one packet header plus its payload slice.
    EXPECT_EQ(packets[i].size(), kPacketHeaderSize + lengths[i]);
  }
  // An empty payload still produces one packet, flagged as the only one.
  const auto one = splitIntoPackets(std::vector<uint8_t>(), 1000, 1, 1, 2);
  ASSERT_EQ(one.size(), 1u);
  PacketHeader h;
  parsePacketHeader(one[0].data(), one[0].size(), h);
  EXPECT_EQ(h.flag, kPacketFlagOnly);
  EXPECT_EQ(h.packetCount, 1);
}

TEST(FrameEncoder, FrameRoundTripThroughAssembly)
{
  // Both point layouts run through the same round trip: encode in 256-byte packets, assemble, then
  // walk the sections.
  for (FrameLayout layout : {FrameLayout::Old, FrameLayout::New})
  {
    FrameDescription f;
    f.setLayout(layout);
    f.frameNumber = 300;
    f.header.frameId = 1234;
    f.header.cfarCount = 2;
    std::vector<OldPointRecord> oldPoints(50);
    std::vector<NewPointRecord> newPoints(50);
    for (size_t i = 0; i < 50; ++i)
    {
      // Old x values run from -70 to 77, inside int16_t. For the new layout, only flags is
      // compared further down.
      oldPoints[i].x = static_cast<int16_t>(i * 3 - 70);
      newPoints[i].x = static_cast<float>(i) * 0.25f;
      newPoints[i].flags = static_cast<uint16_t>(i);
    }
    // The point count is set by hand. The section count is left alone and reads back as 2, the
    // number of sections pushed.
    f.header.pointCount = 50;
    f.sections.push_back(layout == FrameLayout::Old ? oldPointSection(oldPoints) : newPointSection(newPoints));
    f.sections.push_back(makeSection(kSectionAlarmStatus, std::vector<uint8_t>(kAlarmStatusSize, 9)));

    // The argument is the assembler's size limit (1 << 20); this frame is far smaller.
    FrameAssembler assembler(1 << 20);
    AssemblyResult r;
    // Only the result of the last accept is kept, and it must report the frame as complete.
    for (const Datagram& d : encodeFrame(f, 256)) r = assembler.accept(d.data(), d.size());
    ASSERT_TRUE(r.frameComplete);
    EXPECT_EQ(assembler.current().frameNumber, 300);

    FrameHeader h;
    ASSERT_TRUE(readFrameHeader(assembler.frame(), assembler.frameSize(), layout, h));
    EXPECT_EQ(h.frameId, 1234u);
    EXPECT_EQ(h.sectionCount, 2u);
    EXPECT_EQ(h.pointCount, 50u);
    EXPECT_EQ(h.cfarCount, 2u);

    // The cursor starts right after the frame header, then steps over a section header and 50
    // records. The alarm section must end exactly at the frame size, so the encoder adds no
    // padding.
    size_t cursor = frameHeaderSize(layout);
    SectionHeader s;
    ASSERT_TRUE(readSectionHeader(assembler.frame(), assembler.frameSize(), cursor, s));
    EXPECT_EQ(s.type, kSectionPoints);
    EXPECT_EQ(s.length, 50 * pointRecordSize(layout));
    cursor += kSectionHeaderSize;
    for (size_t i = 0; i < 50; ++i)
    {
      const uint8_t* rec = assembler.frame() + cursor + i * pointRecordSize(layout);
      if (layout == FrameLayout::Old)
        EXPECT_EQ(decodeOldPoint(rec).x, oldPoints[i].x);
      else
        EXPECT_EQ(decodeNewPoint(rec).flags, newPoints[i].flags);
    }
    cursor += 50 * pointRecordSize(layout);
    ASSERT_TRUE(readSectionHeader(assembler.frame(), assembler.frameSize(), cursor, s));
    EXPECT_EQ(s.type, kSectionAlarmStatus);
    EXPECT_EQ(cursor + kSectionHeaderSize + kAlarmStatusSize, assembler.frameSize());
  }
}

TEST(FrameEncoder, OverridesAndUnknownLayout)
{
  FrameDescription f;
  f.setLayout(FrameLayout::None);
  // Declares a length of 100 over a 3-byte payload. The declared length is written as given, not
  // the real one.
  f.sections.push_back(makeSectionWithLength(3, {1, 2, 3}, 100));
  const std::vector<uint8_t> b = encodeFrameBytes(f);
  // With layout None, only the 8-byte section header and the 3 payload bytes are written.
  ASSERT_EQ(b.size(), 8u + 3u);  // no frame header
  SectionHeader s;
  ASSERT_TRUE(readSectionHeader(b.data(), b.size(), 0, s));
  EXPECT_EQ(s.length, 100u);

  FrameDescription g;
  // With the override set, the header's sectionCount of 9 is written although the frame has no
  // sections.
  g.sectionCountOverride = true;
  g.header.sectionCount = 9;
  FrameHeader h;
  const std::vector<uint8_t> gb = encodeFrameBytes(g);
  ASSERT_TRUE(readFrameHeader(gb.data(), gb.size(), FrameLayout::New, h));
  EXPECT_EQ(h.sectionCount, 9u);
}

TEST(FrameEncoder, PacketFaults)
{
  // One-byte datagrams make each packet's identity visible after every edit.
  std::vector<Datagram> p = {{0}, {1}, {2}, {3}};
  dropPacket(p, 1);
  EXPECT_EQ(p, (std::vector<Datagram>{{0}, {2}, {3}}));
  // A duplicate is inserted right after the original.
  duplicatePacket(p, 0);
  EXPECT_EQ(p, (std::vector<Datagram>{{0}, {0}, {2}, {3}}));
  // Indices past the end are ignored by both drop and duplicate.
  dropPacket(p, 10);
  duplicatePacket(p, 10);
  EXPECT_EQ(p.size(), 4u);
  // Reordering takes packets by index and skips the out-of-range 9.
  EXPECT_EQ(reorderPackets(p, {3, 2, 9, 0}), (std::vector<Datagram>{{3}, {2}, {0}}));
  std::vector<Datagram> q = {{1, 2, 3, 4}};
  truncatePacket(q, 0, 2);
  EXPECT_EQ(q[0], (Datagram{1, 2}));
  // Truncating to more than the current size leaves the packet as it is.
  truncatePacket(q, 0, 5);
  EXPECT_EQ(q[0], (Datagram{1, 2}));
}

}  // namespace
