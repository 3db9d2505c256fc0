// Packet header decoding and the frame assembly states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radar_driver/frame_assembler.h"
#include "radar_driver/frame_encoder.h"
#include "radar_driver/sections.h"

using namespace radar_driver;

namespace
{

// Twenty-four bytes make up the whole header, with each multi-byte field little-endian. The flag
// bytes 00 BE 00 01 therefore read as 0x0100BE00.
const std::vector<uint8_t> kHeaderFixture = {
    0x00, 0xBE, 0x00, 0x01,  // first-packet flag
    0x34, 0x12,              // frame number 0x1234
    0x01, 0x02,              // protocol version 1.2
    0x00, 0x00,              // packet ID 0
    0x03, 0x00,              // packet count 3
    0x10, 0x00, 0x00, 0x00,  // payload length 16
    0x20, 0x00, 0x00, 0x00,  // payload offset 32
    0xAA, 0xBB, 0xCC, 0xDD};

TEST(PacketHeader, DecodesEveryFieldLittleEndian)
{
  PacketHeader h;
  ASSERT_TRUE(parsePacketHeader(kHeaderFixture.data(), kHeaderFixture.size(), h));
  EXPECT_EQ(h.flag, 0x0100BE00u);
  EXPECT_EQ(h.frameNumber, 0x1234);
  EXPECT_EQ(h.comProtV_I, 1);
  EXPECT_EQ(h.comProtV_II, 2);
  EXPECT_EQ(h.packetId, 0);
  EXPECT_EQ(h.packetCount, 3);
  EXPECT_EQ(h.payloadLength, 16u);
  EXPECT_EQ(h.payloadOffset, 32u);
  EXPECT_EQ(h.reserved, 0xDDCCBBAAu);
  // The first-packet flag makes this packet start a frame. It does not end one, being packet 0 of
  // 3 without the last flag.
  EXPECT_TRUE(h.startsFrame());
  EXPECT_FALSE(h.endsFrame());

  std::vector<uint8_t> written(kPacketHeaderSize);
  // Writing the decoded header must give back the fixture byte for byte, the reserved word
  // included.
  writePacketHeader(h, written.data());
  EXPECT_EQ(written, kHeaderFixture);

  // 23 bytes, one short of the header, are refused.
  EXPECT_FALSE(parsePacketHeader(kHeaderFixture.data(), 23, h));
}

// A frame ends only when the last flag sits on the packet whose ID is packetCount - 1 (ID 3 of 4).
// The middle flag does not end it, nor does ID 2. A count of 0 never ends a frame, even for an
// only-packet with ID 0.
TEST(PacketHeader, FrameEndNeedsLastFlagAndLastId)
{
  PacketHeader h;
  h.packetCount = 4;
  h.packetId = 3;
  h.flag = kPacketFlagLast;
  EXPECT_TRUE(h.endsFrame());
  h.flag = kPacketFlagMiddle;
  EXPECT_FALSE(h.endsFrame());
  h.flag = kPacketFlagLast;
  h.packetId = 2;
  EXPECT_FALSE(h.endsFrame());
  h.packetCount = 0;  // never ends
  h.packetId = 0;
  h.flag = kPacketFlagOnly;
  EXPECT_FALSE(h.endsFrame());
}

std::vector<uint8_t> frameBytes(uint32_t frameId, size_t payloadBytes)
{
  FrameDescription f;
  f.header.frameId = frameId;
  std::vector<uint8_t> payload(payloadBytes);
  // Each byte depends on its index and on the frame ID, so frames and their pieces differ and
  // misplaced bytes are caught.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + frameId);
  f.sections.push_back(makeSection(3, payload));
  return encodeFrameBytes(f);
}

std::vector<Datagram> packets(uint32_t frameId, uint16_t frameNumber, size_t packetCount)
{
  // The payload size, 100 × packetCount − 71 bytes, makes the split yield packetCount datagrams.
  // The cases below rely on that: a4 has four datagrams and b3 has three.
  return splitIntoPackets(frameBytes(frameId, 100 * packetCount - 71), 100, frameNumber, 1, 2);
}

std::vector<Datagram> concat(std::vector<Datagram> a, const std::vector<Datagram>& b)
{
  // a is taken by value, so the caller's vector is left unchanged.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One letter per datagram: C complete, G gap, Q out of sequence, W without
// first packet, O payload outside the buffer, H hole, S too short,
// I incomplete, . nothing to report.
std::string trace(FrameAssembler& assembler, const std::vector<Datagram>& datagrams)
{
  std::string t;
  for (const Datagram& d : datagrams)
  {
    const AssemblyResult r = assembler.accept(d.data(), d.size());
    // The checks run in a fixed order and the first flag set wins, so a datagram with several
    // flags shows only the earliest of S, I, G, Q, W, O, H, C.
    char c = '.';
    if (r.tooShort) c = 'S';
    else if (r.incomplete) c = 'I';
    else if (r.packetGap) c = 'G';
    else if (r.outOfSequence) c = 'Q';
    else if (r.withoutFirst) c = 'W';
    else if (r.payloadOutside) c = 'O';
    else if (r.payloadHole) c = 'H';
    else if (r.frameComplete) c = 'C';
    t += c;
  }
  return t;
}

Datagram withHeader(const Datagram& d, void (*change)(PacketHeader&))
{
  PacketHeader h;
  // The parse result is ignored because callers pass whole datagrams. Only the header is rewritten
  // and the payload is kept, so header and payload can be made to disagree.
  parsePacketHeader(d.data(), d.size(), h);
  change(h);
  Datagram out = d;
  writePacketHeader(h, out.data());
  return out;
}

struct AssemblyCase
{
  const char* name;
  std::vector<Datagram> datagrams;
  std::string expected;
};

TEST(FrameAssembler, StatesTable)
{
  const auto a4 = packets(1, 10, 4);
  const auto b3 = packets(2, 11, 3);
  const auto single = packets(5, 20, 1);
  const auto two = packets(6, 21, 2);
  // One byte short of the header, so S.
  Datagram short23(a4[0].begin(), a4[0].begin() + 23);
  Datagram cut = a4[1];
  // The header plus 10 payload bytes, while the header still claims the full payload, so I.
  cut.resize(kPacketHeaderSize + 10);
  // A single-packet header with no payload at all; it still completes an empty frame.
  const Datagram emptyOnly = makeDatagram([] {
    PacketHeader h;
    h.flag = kPacketFlagOnly;
    h.packetCount = 1;
    return h;
  }(), nullptr, 0);
  // Moving packet 2's offset on by 50 bytes leaves a gap in the buffer, so H.
  const Datagram hole = withHeader(a4[2], [](PacketHeader& h) { h.payloadOffset += 50; });
  // An offset near the top of the 32-bit range points past the 64 KiB buffer, so O.
  const Datagram outside = withHeader(a4[1], [](PacketHeader& h) { h.payloadOffset = 0xFFFFFFF0u; });

  // Once packets leave their order, later ones are reported as gaps too: 0 2 1 3 gives .GGG. A
  // repeated packet is a gap, and the frame then never completes. A lost last packet goes
  // unreported, and the next frame still completes. A lost first packet shows as G after a
  // multi-packet frame but as W after a single-packet one. A packet with another frame number is
  // Q.
  const std::vector<AssemblyCase> cases = {
      {"single-packet frame", single, "C"},
      {"four packets in order", a4, "...C"},
      {"packet 2 lost", reorderPackets(a4, {0, 1, 3}), "..G"},
      {"order 0 2 1", reorderPackets(a4, {0, 2, 1, 3}), ".GGG"},
      {"last packet lost, next frame complete", concat(reorderPackets(a4, {0, 1, 2}), b3), ".....C"},
      {"duplicate packet", reorderPackets(a4, {0, 1, 1, 2, 3}), "..G.."},
      {"first lost after multi-packet frame", concat(a4, reorderPackets(b3, {1, 2})), "...CG."},
      {"first lost after single-packet frame", concat(single, reorderPackets(two, {1})), "CW"},
      {"packet of another frame mid-frame", concat(reorderPackets(a4, {0}), reorderPackets(b3, {1, 2})), ".Q."},
      {"short datagrams", {short23, Datagram(), a4[0]}, "SS."},
      {"payload longer than datagram", {a4[0], cut}, ".I"},
      {"empty single-packet frame", {emptyOnly}, "C"},
      {"payload leaves a hole", {a4[0], a4[1], hole, a4[3]}, "..H."},
      {"payload outside the buffer", {a4[0], outside, a4[2], a4[3]}, ".O.."},
  };
  for (const AssemblyCase& c : cases)
  {
    // A fresh assembler for each case, so no state carries over between rows.
    FrameAssembler assembler(64 * 1024);
    EXPECT_EQ(trace(assembler, c.datagrams), c.expected) << c.name;
  }
}

TEST(FrameAssembler, AssembledBytesAreTheFrame)
{
  const std::vector<uint8_t> bytes = frameBytes(9, 1234);
  const auto datagrams = splitIntoPackets(bytes, 100, 3, 1, 2);
  FrameAssembler assembler(64 * 1024);
  AssemblyResult last;
  for (const auto& d : datagrams) last = assembler.accept(d.data(), d.size());
  ASSERT_TRUE(last.frameComplete);
  // The reassembled bytes must equal the encoded frame exactly, length first.
  ASSERT_EQ(assembler.frameSize(), bytes.size());
  EXPECT_EQ(std::vector<uint8_t>(assembler.frame(), assembler.frame() + assembler.frameSize()), bytes);
}

TEST(FrameAssembler, RejectedDatagramKeepsPreviousHeader)
{
  const auto a4 = packets(1, 10, 4);
  FrameAssembler assembler(64 * 1024);
  assembler.accept(a4[0].data(), a4[0].size());
  // Ten bytes are less than a header, so previous() still shows packet 0.
  assembler.accept(a4[1].data(), 10);
  EXPECT_EQ(assembler.previous().packetId, 0);
  Datagram cut = a4[1];
  // Thirty bytes hold packet 1's header but not its payload. current() shows the header was read,
  // yet previous() stays at packet 0, so the refused datagram does not advance the sequence.
  cut.resize(30);
  assembler.accept(cut.data(), cut.size());
  EXPECT_EQ(assembler.current().packetId, 1);
  EXPECT_EQ(assembler.previous().packetId, 0);
  // The frame goes on once the full packet 1 arrives.
  EXPECT_EQ(trace(assembler, {a4[1], a4[2], a4[3]}), "..C");
}

TEST(FrameAssembler, LostFirstPacketNeverDecodesOnOldBytes)
{
  // A single-packet frame, then a two-packet frame whose first packet is
  // lost: packet IDs seem to continue (0, 1), but the frame must not be
  // decoded on top of the previous frame's bytes.
  FrameAssembler assembler(64 * 1024);
  const auto single = packets(5, 20, 1);
  auto two = packets(6, 21, 2);
  // With the last flag, packet 1 alone looks like the correct end of a two-packet frame that
  // follows packet 0 of the single-packet frame.
  two[1] = withHeader(two[1], [](PacketHeader& h) { h.flag = kPacketFlagLast; });
  EXPECT_EQ(trace(assembler, concat(single, {two[1]})), "CW");
  // The assembler is not left collecting after the refusal.
  EXPECT_FALSE(assembler.collecting());
}

}  // namespace
