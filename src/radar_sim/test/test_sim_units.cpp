// Options, frame ID counting, packet faults, and frames that the driver's own
// assembler and section walk take apart again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <radar_driver/frame_assembler.h>
#include <radar_driver/frame_header.h>
#include <radar_driver/point_record.h>
#include <radar_driver/sections.h>
#include <radar_test_support/processes.h>

#include "radar_sim/frame_builder.h"
#include "radar_sim/frame_id.h"
#include "radar_sim/frame_ledger.h"
#include "radar_sim/options.h"
#include "radar_sim/packet_faults.h"
#include "radar_sim/scene.h"

using namespace radar_sim;

// Every option is given at once. ROS remapping arguments such as __name:= and __log:= are accepted
// rather than refused.
TEST(Options, GoodCommandLines)
{
  Options o;
  std::string error;
  ASSERT_TRUE(parseOptions({"--address", "::1", "--source", "::1", "--port=9600", "--rate", "500", "--layout", "old", "--frames", "5",
                            "--mount", "1,2,0.5,90,0,0", "--start-id", "65530", "--restart-every", "100", "--loss",
                            "0.1", "--reorder", "0.2", "--duplicate", "0.3", "--truncate", "0.4", "--foreign=0.5",
                            "--clean-edges", "3", "--ledger", "/tmp/sent.txt", "--payload", "1576", "--heatmap",
                            "16x8", "--no-time-sync", "--maximal", "--pcap", "/tmp/sent.pcap", "--mtu", "1500",
                            "__name:=radar_sim_0", "__log:=/tmp/x.log"},
                           o, error))
      << error;
  EXPECT_EQ(o.address, "::1");
  EXPECT_EQ(o.source, "::1");
  EXPECT_EQ(o.port, 9600);
  EXPECT_DOUBLE_EQ(o.rate, 500);
  EXPECT_EQ(o.layout, Layout::Old);
  EXPECT_EQ(o.frames, 5u);
  EXPECT_FLOAT_EQ(o.mounting.y, 2.0f);
  // --mount takes its angles in degrees: yaw 90 becomes pi / 2.
  EXPECT_NEAR(o.mounting.yaw, 1.5707964f, 1e-6);
  EXPECT_EQ(o.startId, 65530u);
  EXPECT_EQ(o.restartEvery, 100u);
  EXPECT_DOUBLE_EQ(o.duplicate, 0.3);
  EXPECT_DOUBLE_EQ(o.truncate, 0.4);
  EXPECT_DOUBLE_EQ(o.foreign, 0.5);
  EXPECT_EQ(o.cleanEdges, 3u);
  EXPECT_EQ(o.ledger, "/tmp/sent.txt");
  EXPECT_EQ(o.payload, 1576u);
  EXPECT_EQ(o.mtu, 1500u);
  EXPECT_EQ(o.heatMapWidth, 16u);
  EXPECT_EQ(o.heatMapHeight, 8u);
  EXPECT_FALSE(o.timeSync);
  EXPECT_TRUE(o.maximal);

  // Without arguments the options take their defaults: mounting x 3.8, the new layout, the road
  // drive, mtu 0 and an empty source.
  Options defaults;
  ASSERT_TRUE(parseOptions({}, defaults, error));
  EXPECT_FLOAT_EQ(defaults.mounting.x, 3.8f);
  EXPECT_EQ(defaults.layout, Layout::New);
  EXPECT_EQ(defaults.drive, DriveProfile::Road);
  EXPECT_EQ(defaults.yawErrorDeg, 0.0);
  EXPECT_EQ(defaults.mtu, 0u);
  EXPECT_EQ(defaults.source, "");

  Options drive;
  ASSERT_TRUE(parseOptions({"--drive", "stop-and-go", "--yaw-rate", "-12.5", "--moving", "0.4", "--doppler-noise",
                            "0.1", "--yaw-error", "2", "--truth", "/tmp/truth.txt"},
                           drive, error))
      << error;
  EXPECT_EQ(drive.drive, DriveProfile::StopAndGo);
  EXPECT_DOUBLE_EQ(drive.yawRateDeg, -12.5);
  EXPECT_DOUBLE_EQ(drive.movingFraction, 0.4);
  EXPECT_DOUBLE_EQ(drive.dopplerNoise, 0.1);
  EXPECT_DOUBLE_EQ(drive.yawErrorDeg, 2.0);
  EXPECT_EQ(drive.truth, "/tmp/truth.txt");
}

TEST(Options, BadCommandLinesNameTheProblem)
{
  const struct
  {
    std::vector<std::string> args;
    std::string mention;
  } cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--port"}, "needs a value"},
      {{"--port", "0"}, "--port"},
      {{"--port", "70000"}, "--port"},
      {{"--rate", "abc"}, "--rate"},
      {{"--rate", "0"}, "--rate"},
      {{"--rate", "1001"}, "--rate"},
      {{"--layout", "middle"}, "--layout"},
      {{"--mount", "1,2,3"}, "--mount"},
      {{"--loss", "1.5"}, "--loss"},
      {{"--truncate", "-0.1"}, "--truncate"},
      {{"--foreign", "x"}, "--foreign"},
      {{"--clean-edges", "-1"}, "--clean-edges"},
      {{"--ledger", ""}, "--ledger"},
      {{"--payload", "2000"}, "--payload"},
      {{"--heatmap", "1024x1024"}, "--heatmap"},
      {{"--start-id", "-1"}, "--start-id"},
      {{"--radar", "6"}, "--radar"},
      {{"--calib", "x.conf"}, "--radar"},
      {{"--calib", "x.conf", "--radar", "1", "--mount", "0,0,0,0,0,0"}, "either"},
      {{"--drive", "spiral"}, "--drive"},
      {{"--moving", "0.5"}, "needs --drive"},
      {{"--drive", "curve", "--moving", "0.95"}, "--moving"},
      {{"--drive", "curve", "--yaw-rate", "100"}, "--yaw-rate"},
      {{"--yaw-error", "45"}, "--yaw-error"},
      {{"--truth", "t.txt", "--maximal"}, "--maximal"},
      {{"--mtu", "1500"}, "--pcap"},
      {{"--pcap", "x.pcap", "--mtu", "67"}, "--mtu"},
      {{"--pcap", "x.pcap", "--mtu", "65536"}, "--mtu"},
      {{"--pcap", "x.pcap", "--address", "::1", "--mtu", "1279"}, "IPv6"},
      {{"--source", "radar7"}, "bad value 'radar7' for --source"},
      {{"--source", "127.0.0.300"}, "--source"},
      {{"--source", ""}, "--source"},
      {{"--source", "::1"}, "--source ::1 is an IPv6 address but --address 127.0.0.1 is IPv4"},
      {{"--address", "::1", "--source", "127.0.0.11"}, "--source 127.0.0.11 is an IPv4 address but --address ::1 is IPv6"},
  };
  for (const auto& c : cases)
  {
    Options o;
    std::string error;
    // Every case has at least one argument, so args[0] is always there.
    EXPECT_FALSE(parseOptions(c.args, o, error)) << c.args[0];
    EXPECT_NE(error.find(c.mention), std::string::npos) << error;
  }
}

// The calibration file holds a comment line and one Radar4D_2 entry, whose yaw of -45 degrees
// becomes -0.785398 rad. parseOptions accepts radar 3 as well; only resolveMounting reads the file
// and fails, naming the missing Radar4D_3 key.
TEST(Options, MountingFromCalibrationFile)
{
  const std::string dir = radar_test_support::makeTempDir("radar_sim_calib");
  const std::string path = dir + "/six.conf";
  std::ofstream(path) << "# comment\nRadar4D_2=3.6,-0.8,0.6,-45,0,0\n";
  Options o;
  std::string error;
  ASSERT_TRUE(parseOptions({"--calib", path, "--radar", "2"}, o, error)) << error;
  ASSERT_TRUE(resolveMounting(o, error)) << error;
  EXPECT_FLOAT_EQ(o.mounting.x, 3.6f);
  EXPECT_FLOAT_EQ(o.mounting.y, -0.8f);
  EXPECT_NEAR(o.mounting.yaw, -0.785398f, 1e-5);

  Options missing;
  ASSERT_TRUE(parseOptions({"--calib", path, "--radar", "3"}, missing, error));
  EXPECT_FALSE(resolveMounting(missing, error));
  EXPECT_NE(error.find("Radar4D_3"), std::string::npos) << error;
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}

// IDs count in 16 bits. 0xFFFF is followed by 0, and a first ID of 0x1FFFF starts at 0xFFFF. With
// restartEvery 3 the counter gives 3 IDs and then restarts from 0, not from the first ID.
TEST(FrameIds, CountLikeARadar)
{
  const struct
  {
    uint32_t first, restartEvery;
    std::vector<uint32_t> expected;
  } cases[] = {
      {1, 0, {1, 2, 3, 4}},
      {0xFFFE, 0, {0xFFFE, 0xFFFF, 0, 1, 2}},
      {1, 3, {1, 2, 3, 0, 1, 2, 0, 1}},
      {0x1FFFF, 0, {0xFFFF, 0, 1}},
  };
  for (const auto& c : cases)
  {
    FrameIdCounter ids(c.first, c.restartEvery);
    for (uint32_t want : c.expected) EXPECT_EQ(ids.next(), want) << "first " << c.first;
  }
  FrameIdCounter restarting(1, 3);
  // Seven calls with restartEvery 3 give 1 2 3 | 0 1 2 | 0, which is two restarts.
  for (int i = 0; i < 7; ++i) restarting.next();
  EXPECT_EQ(restarting.restarts(), 2u);
}

// Each one-byte datagram carries its index, so the order of first bytes shows what the faults did.
// The rates are loss, reorder and duplicate, and the counts are dropped, reordered and duplicated.
// At rate 1 the six packets are all dropped, all doubled, or swapped in three adjacent pairs.
TEST(PacketFaults, DropDuplicateAndSwap)
{
  std::vector<radar_driver::Datagram> packets;
  for (uint8_t i = 0; i < 6; ++i) packets.push_back(radar_driver::Datagram{i});
  auto firstBytes = [](const std::vector<radar_driver::Datagram>& ps) {
    std::vector<int> out;
    for (const auto& p : ps) out.push_back(p[0]);
    return out;
  };
  std::mt19937 rng(3);
  const struct
  {
    FaultRates rates;
    std::vector<int> expected;
    FaultCounts counts;
  } cases[] = {
      {{0, 0, 0}, {0, 1, 2, 3, 4, 5}, {0, 0, 0}},
      {{1, 0, 0}, {}, {6, 0, 0}},
      {{0, 0, 1}, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}, {0, 0, 6}},
      {{0, 1, 0}, {1, 0, 3, 2, 5, 4}, {0, 3, 0}},
  };
  for (const auto& c : cases)
  {
    auto copy = packets;
    FaultCounts counts;
    applyFaults(copy, c.rates, rng, counts);
    EXPECT_EQ(firstBytes(copy), c.expected);
    EXPECT_EQ(counts.dropped, c.counts.dropped);
    EXPECT_EQ(counts.reordered, c.counts.reordered);
    EXPECT_EQ(counts.duplicated, c.counts.duplicated);
  }
}

namespace
{

// A frame of `packetCount` datagrams, frame number 0x1234.
std::vector<radar_driver::Datagram> encodedFrame(size_t packetCount)
{
  // The frame holds one point section of 20 default records. The payload per datagram is the
  // frame's size divided by packetCount, rounded up, so that encodeFrame splits it into
  // packetCount datagrams.
  radar_driver::FrameDescription frame;
  frame.frameNumber = 0x1234;
  frame.header.frameId = 0x1234;
  frame.sections.push_back(radar_driver::newPointSection(std::vector<radar_driver::NewPointRecord>(20)));
  const size_t bytes = radar_driver::encodeFrameBytes(frame).size();
  return radar_driver::encodeFrame(frame, (bytes + packetCount - 1) / packetCount);
}

}  // namespace

// Strangers' datagrams are ignored for their size, or look like packets of
// frame numbers far from the frame's and never close a frame.
TEST(PacketFaults, ForeignDatagramsCannotPassForTheFrame)
{
  const std::vector<radar_driver::Datagram> frame = encodedFrame(5);
  std::mt19937 rng(9);
  size_t shortOnes = 0, incomplete = 0, outsideBuffer = 0, heldPayload = 0;
  for (int round = 0; round < 200; ++round)
  {
    std::vector<radar_driver::Datagram> packets = frame;
    FaultCounts counts;
    // The fifth rate is foreign datagrams. At rate 1 each real datagram gets a stranger before it,
    // so stranger i is at 2i and the real one at 2i + 1.
    applyFaults(packets, FaultRates{0, 0, 0, 0, 1}, rng, counts);
    ASSERT_EQ(packets.size(), 2 * frame.size());
    EXPECT_EQ(counts.foreign, frame.size());
    for (size_t i = 0; i < frame.size(); ++i)
    {
      EXPECT_EQ(packets[2 * i + 1], frame[i]);
      const radar_driver::Datagram& stranger = packets[2 * i];
      radar_driver::PacketHeader h;
      // Each stranger falls into one of four kinds: too short for a header, a payload shorter than
      // its header claims, a payload reaching past the frame buffer, or one the buffer could hold.
      // Over 200 rounds each kind must occur.
      if (!radar_driver::parsePacketHeader(stranger.data(), stranger.size(), h))
      {
        ++shortOnes;
        continue;
      }
      if (stranger.size() - radar_driver::kPacketHeaderSize < h.payloadLength)
      {
        ++incomplete;
        continue;
      }
      EXPECT_FALSE(h.endsFrame());
      // The difference is taken in 16 bits, so 0x1233 gives 0xFFFF. Both 0xFFFF and 1 are refused,
      // which keeps strangers off the frame's own number and its neighbours.
      const uint16_t distance = static_cast<uint16_t>(h.frameNumber - 0x1234);
      EXPECT_TRUE(distance > 1 && distance < 0xFFFF) << h.frameNumber;
      // The sum is taken in 64 bits so that a large offset plus length cannot wrap below the
      // buffer size.
      if (uint64_t(h.payloadOffset) + h.payloadLength > radar_driver::kFrameBufferSize)
        ++outsideBuffer;
      else
        ++heldPayload;
    }
  }
  EXPECT_GT(shortOnes, 0u);
  EXPECT_GT(incomplete, 0u);
  EXPECT_GT(outsideBuffer, 0u);
  EXPECT_GT(heldPayload, 0u);

  std::vector<radar_driver::Datagram> cut = frame;
  FaultCounts counts;
  // The fourth rate is truncation. At rate 1 every datagram is shortened, and none is added or
  // dropped.
  applyFaults(cut, FaultRates{0, 0, 0, 1, 0}, rng, counts);
  ASSERT_EQ(cut.size(), frame.size());
  EXPECT_EQ(counts.truncated, frame.size());
  for (size_t i = 0; i < cut.size(); ++i) EXPECT_LT(cut[i].size(), frame[i].size());
}

// Which sequences of datagrams hand a receiver the frame whole.
TEST(PacketFaults, FrameArrivesWholeOnlyAsOneUnbrokenRun)
{
  const std::vector<radar_driver::Datagram> frame = encodedFrame(4);
  ASSERT_EQ(frame.size(), 4u);
  radar_driver::Datagram cut = frame[2];
  cut.resize(cut.size() - 1);
  radar_driver::PacketHeader strangerHeader;
  strangerHeader.frameNumber = 0x9234;
  strangerHeader.flag = radar_driver::kPacketFlagMiddle;
  strangerHeader.packetId = 2;
  strangerHeader.packetCount = 9;
  // 4: packet 2 cut short; 5: ten bytes of noise; 6: a packet of another frame.
  std::vector<radar_driver::Datagram> pool = frame;
  pool.push_back(cut);
  pool.push_back(radar_driver::Datagram(10, 0xAB));
  pool.push_back(radar_driver::makeDatagram(strangerHeader, nullptr, 0));
  const struct
  {
    std::vector<size_t> sent;
    bool whole;
  } cases[] = {
      {{0, 1, 2, 3}, true},        {{0, 1, 3}, false},          {{0, 0, 1, 2, 3}, true},
      {{0, 1, 1, 2, 3}, false},    {{0, 1, 2, 3, 3}, true},     {{1, 0, 2, 3}, false},
      {{0, 1, 4, 2, 3}, true},     {{0, 1, 4, 3}, false},       {{0, 5, 1, 2, 3}, true},
      {{0, 6, 1, 2, 3}, false},    {{6, 0, 1, 2, 3, 6}, true},  {{}, false},
  };
  for (const auto& c : cases)
  {
    std::string order;
    for (size_t i : c.sent) order += std::to_string(i) + " ";
    EXPECT_EQ(deliversWhole(radar_driver::reorderPackets(pool, c.sent), frame), c.whole) << order;
  }
}

// Entries written as text lines read back with their fields intact, including frame ID 65535 and
// 999999999 ns. An entry with only a frame ID reads back not whole and without point records.
TEST(FrameLedger, LinesReadBackAsWritten)
{
  LedgerEntry a;
  a.frameId = 65535;
  a.whole = true;
  a.radarTimeS = 1700000000;
  a.radarTimeNs = 999999999;
  a.timeSync = true;
  a.pointCount = 2;
  a.pointRecords = {0x00, 0x0f, 0xf0, 0xff};
  LedgerEntry b;
  b.frameId = 7;
  std::stringstream text;
  writeLedgerEntry(text, a);
  writeLedgerEntry(text, b);
  std::vector<LedgerEntry> back;
  ASSERT_TRUE(readLedger(text, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].frameId, a.frameId);
  EXPECT_TRUE(back[0].whole);
  EXPECT_EQ(back[0].radarTimeNs, a.radarTimeNs);
  EXPECT_TRUE(back[0].timeSync);
  EXPECT_EQ(back[0].pointRecords, a.pointRecords);
  EXPECT_FALSE(back[1].whole);
  EXPECT_TRUE(back[1].pointRecords.empty());

  // Each malformed line makes the whole read fail, not just the line.
  for (const char* bad : {"1 1 0 0 1 2 0g\n", "1 1 0 0 1 2 abc\n", "1 1 0\n"})
  {
    std::stringstream in(bad);
    std::vector<LedgerEntry> entries;
    EXPECT_FALSE(readLedger(in, entries)) << bad;
  }
}

// The datagrams of one simulated frame go through the driver's assembler and
// section walk: the frame completes, the header counts match the scene and
// every section type is met with the walk ending exactly at the frame's end.
TEST(SimulatedFrames, DecodeWithTheDriversFrameWalk)
{
  const Scene scene{SceneConfig()};
  Mounting front;
  front.x = 3.8f;
  front.z = 0.6f;
  for (Layout layout : {Layout::Old, Layout::New})
  {
    const SceneFrame sf = scene.frame(7.0, 70, front);
    FrameContext ctx;
    // The frame ID 70000 does not fit in 16 bits. The packets carry 70000 & 0xFFFF = 4464, while
    // the frame header keeps 70000 whole.
    ctx.frameId = 70000;
    ctx.layout = layout;
    ctx.mounting = front;
    ctx.radarTimeS = 1000;
    ctx.radarTimeNs = 5;
    // With 1400-byte payloads the frame needs more than two datagrams, so the assembler also meets
    // middle packets.
    const std::vector<radar_driver::Datagram> packets = radar_driver::encodeFrame(buildFrame(sf, ctx), 1400);
    ASSERT_GT(packets.size(), 2u);

    radar_driver::FrameAssembler assembler(radar_driver::kFrameBufferSize);
    radar_driver::AssemblyResult last;
    for (const auto& p : packets)
    {
      last = assembler.accept(p.data(), p.size());
      // In order and complete, no packet may raise any of the assembler's fault flags, and the
      // last one completes the frame.
      EXPECT_FALSE(last.packetGap || last.outOfSequence || last.payloadHole || last.withoutFirst);
    }
    ASSERT_TRUE(last.frameComplete);
    EXPECT_EQ(assembler.current().frameNumber, 70000 & 0xFFFF);

    const radar_driver::FrameLayout wire =
        layout == Layout::Old ? radar_driver::FrameLayout::Old : radar_driver::FrameLayout::New;
    radar_driver::FrameHeader header;
    ASSERT_TRUE(radar_driver::readFrameHeader(assembler.frame(), assembler.frameSize(), wire, header));
    EXPECT_EQ(header.frameId, 70000u);
    EXPECT_EQ(header.pointCount, sf.detections.size());
    EXPECT_EQ(header.objectCount, sf.objects.size());
    EXPECT_EQ(header.cfarCount, sf.cfar.size() / 2);
    EXPECT_EQ(header.sectionCount, 10u);
    // Only the new layout carries the time-sync status and the radar time.
    if (layout == Layout::New)
    {
      EXPECT_EQ(header.timeSyncStatus, 1);
      EXPECT_EQ(header.radarTimeS, 1000u);
    }

    // The walk starts after the layout's frame header. Each section is its header plus the advance
    // that sectionAdvance computes, and that advance must equal the section's declared length.
    size_t cursor = layout == Layout::Old ? radar_driver::kOldFrameHeaderSize : radar_driver::kNewFrameHeaderSize;
    std::set<uint32_t> types;
    for (uint32_t i = 0; i < header.sectionCount; ++i)
    {
      radar_driver::SectionHeader section;
      ASSERT_TRUE(radar_driver::readSectionHeader(assembler.frame(), assembler.frameSize(), cursor, section));
      cursor += radar_driver::kSectionHeaderSize;
      // The first point record is compared with the scene's first detection: bit for bit in the
      // new layout, and to within 0.006 after centi() in the old one.
      if (section.type == radar_driver::kSectionPoints)
      {
        const uint8_t* first = assembler.frame() + cursor;
        const auto& d = sf.detections.front();
        if (layout == Layout::Old)
          EXPECT_NEAR(radar_driver::centi(radar_driver::decodeOldPoint(first).x), d.x, 0.006);
        else
          EXPECT_EQ(radar_driver::decodeNewPoint(first).x, d.x);
      }
      uint64_t advance = 0;
      ASSERT_TRUE(radar_driver::sectionAdvance(section, wire, header, assembler.frame(), assembler.frameSize(),
                                               cursor, advance));
      EXPECT_EQ(advance, section.length) << "section type " << section.type;
      cursor += advance;
      types.insert(section.type);
    }
    // The walk must end exactly at the frame's end, with no bytes left over and none missing.
    EXPECT_EQ(cursor, assembler.frameSize());
    // Ten sections and ten distinct types mean that each type occurs exactly once.
    EXPECT_EQ(types, (std::set<uint32_t>{1, 2, 4, 7, 8, 13, 17, 18, 19, 20}));
  }
}

// No ROS master or node is needed here; plain gtest runs every test.
int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
