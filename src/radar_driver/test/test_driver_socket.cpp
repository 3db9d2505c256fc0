// The driver in socket mode: frames sent by UDP on loopback come out as
// RadarTarget and RdInfo messages.
#include <gtest/gtest.h>

#include <cmath>

#include "driver_harness.h"
#include "radar_driver/sections.h"

using namespace driver_test;
using namespace radar_driver;

namespace
{

// Bundles one driver under test: a free loopback UDP port, a sender aimed at it, and the driver
// child process started in socket mode on that port. The field `port` is declared before `sender`,
// so `sender(port)` in the constructor sees an initialized value; reordering the fields would hand
// the sender an unset port.
struct SocketDriver
{
  // `extra` entries are appended after the default parameters, as the new-layout test does with
  // `ego_yaw` and `ego_x`.
  SocketDriver(const std::string& radarNum, std::vector<Param> extra = {})
    : port(radar_test_support::freeLoopbackPort(SOCK_DGRAM)), sender(port)
  {
    std::vector<Param> params{{"receive_method", "socket"}, {"localIp", "127.0.0.1"},
                                     {"localPort", std::to_string(port)}, {"radar_num", radarNum},
                                     {"freq_check", std::vector<double>{10, 0}}};
    params.insert(params.end(), extra.begin(), extra.end());
    // For radar number "31" the node is `driver_31`, and the tests then listen on `Radar_point_31`
    // and `radar_info_31`.
    node = startDriver("driver_" + radarNum, params);
  }

  // Waits until the driver receives and `collectors` are connected to it.
  template <typename... C>
  void ready(C&... collectors)
  {
    // Frames are sent only after this console line appears, so the driver is already receiving on
    // the port when the first datagram goes out.
    ASSERT_TRUE(node->waitForOutput(" *** start receive **** ", 30)) << node->output();
    ASSERT_TRUE(spinUntil([&] {
      bool all = true;
      // The array initializer runs the comma expression once per collector, in order, folding each
      // `connected()` into `all`. Once `all` is false, the `&&` skips the remaining calls. It
      // needs at least one collector.
      int expand[] = {(all = all && collectors.connected(), 0)...};
      (void)expand;
      return all;
    })) << node->output();
  }

  uint16_t port;
  UdpSender sender;
  std::unique_ptr<ChildProcess> node;
};

TEST(DriverSocket, NewLayoutPointsFieldByField)
{
  ros::NodeHandle nh;
  SocketDriver driver("31", {{"ego_yaw", 90.0}, {"ego_x", 1.0}});
  Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_31");
  Collector<radar_msgs::RdInfo> info(nh, "radar_info_31");
  driver.ready(points, info);

  const FrameDescription frame = newLayoutFrame(1, 500, 5, 2);
  // A 64-byte payload per packet spreads the five-point frame over several datagrams, so
  // reassembly is exercised as well as decoding.
  driver.sender.send(encodeFrame(frame, 64));
  ASSERT_TRUE(points.waitFor(1)) << driver.node->output();
  ASSERT_TRUE(info.waitFor(1)) << driver.node->output();

  const radar_msgs::RadarTarget m = points.messages()[0];
  EXPECT_EQ(m.header.frame_id, "RD_31");
  EXPECT_GT(m.header.stamp.toSec(), 0.0);
  EXPECT_EQ(m.radarID, 1u);
  EXPECT_EQ(m.frameCnt, 0u);
  EXPECT_EQ(m.type, 1u);
  EXPECT_EQ(m.targetNum, 5u);
  EXPECT_EQ(m.polarState, 0u);
  ASSERT_EQ(m.x.size(), 5u);
  for (size_t i = 0; i < 5; ++i)
  {
    // These mirror the values the frame builder writes for point i. For i = 2 the raw point is x
    // 2.0, y -0.5; after the 90° yaw and `ego_x` 1, it is expected at x 1.5, y 2.0.
    const float x = 0.5f * static_cast<float>(i + 2), y = -0.25f * static_cast<float>(i), z = 0.25f;
    EXPECT_NEAR(m.x[i], 1.0f - y, 1e-5) << i;  // yaw 90: (x, y) -> (-y, x), then +1 in x
    EXPECT_NEAR(m.y[i], x, 1e-5) << i;
    EXPECT_FLOAT_EQ(m.z[i], z) << i;
    EXPECT_FLOAT_EQ(m.v[i], static_cast<float>(i % 7) - 3.0f) << i;
    // Raw angles are scaled by 0.01: point 0 gives azimuth -5.0 and point 3 gives 2.0.
    EXPECT_FLOAT_EQ(m.azimuth[i], (100.0f * i - 500) * 0.01f) << i;
    EXPECT_FLOAT_EQ(m.elevation[i], -30.0f * i * 0.01f) << i;
    EXPECT_FLOAT_EQ(m.snr[i], (60000.0f + i) * 0.01f) << i;
    EXPECT_FLOAT_EQ(m.power[i], 1002 * 0.01f) << i;
    EXPECT_EQ(m.valid_flg[i], i & 1) << i;
    EXPECT_EQ(m.existance_probability[i], i % 101) << i;
    EXPECT_EQ(m.motion_state[i], i % 2) << i;
    EXPECT_EQ(m.detection_class[i], i % 5) << i;
    EXPECT_EQ(m.reset_cnt[i], 0) << i;
    EXPECT_EQ(m.reserved_a[i], 42) << i;
    EXPECT_EQ(m.reserved_b[i], 0xB000 + i) << i;
    EXPECT_EQ(m.reserved_c[i], 0x1234 + i) << i;
    EXPECT_EQ(m.reserved_d[i], 0xD000 + i) << i;
    EXPECT_EQ(m.reserved_e[i], 0xE000 + i) << i;
    // One 16-bit word is split into three fields. For i = 0, 0x1234 gives 0x12 from the high byte,
    // 3 from bits 4–7, and 1 from bits 2–3.
    const uint16_t flags = static_cast<uint16_t>(0x1234 + i);
    EXPECT_EQ(m.reserved_h[i], flags >> 8) << i;
    EXPECT_EQ(m.reserved_i[i], (flags >> 4) & 0xF) << i;
    EXPECT_EQ(m.reserved_j[i], (flags >> 2) & 3) << i;
  }
  // Fields that only the old layout fills stay empty for a new-layout frame.
  EXPECT_TRUE(m.odTimeoutCnt.empty() && m.reserved_f.empty() && m.reserved_g.empty() && m.reserved_k.empty() &&
              m.reserved_o.empty());

  const radar_msgs::RdInfo r = info.messages()[0];
  EXPECT_EQ(r.header.frame_id, "RD_31");
  // Both messages come from the same frame, so they carry the same stamp.
  EXPECT_EQ(r.header.stamp, m.header.stamp);
  EXPECT_EQ(r.frameID, 1u);
  EXPECT_EQ(r.targetNum, 5u);
  EXPECT_EQ(r.objNum, 0u);
  EXPECT_EQ(r.comProtV_I, 1);
  EXPECT_EQ(r.comProtV_II, 2);
  // Each of these counters equals point 0's value of the matching reserved field (42, 0xB000,
  // 0x1234).
  EXPECT_EQ(r.frameLostCnt, 42);
  EXPECT_EQ(r.beforeAdcErrCnt, 0xB000);
  EXPECT_EQ(r.afterAdcErrCnt, 0x1234);
  EXPECT_EQ(r.resetcnt, 0);
  EXPECT_EQ(r.udpFrameLostCnt, 0u);
  EXPECT_EQ(r.timeSyncStatus, 0);
}

TEST(DriverSocket, OldLayoutPointsAndRadarCounters)
{
  ros::NodeHandle nh;
  SocketDriver driver("32");
  Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_32");
  Collector<radar_msgs::RdInfo> info(nh, "radar_info_32");
  driver.ready(points, info);

  FrameDescription f;
  f.setLayout(FrameLayout::Old);
  f.header.frameId = 77;
  f.header.pointCount = 2;
  f.header.cfarCount = 4;
  std::vector<OldPointRecord> records(2);
  // Raw values are scaled by 0.01 in the expectations below: -150 becomes x -1.5, 4500 becomes
  // azimuth 45, and 65535 becomes snr 655.35.
  records[0] = OldPointRecord{-150, 250, 5, -20, 4500, -300, 65535, 1200, 0, 17, -2, 3};
  records[1] = OldPointRecord{100, 0, 0, 0, 0, 0, 0, 0, 1, 18, 5, 4};
  f.sections.push_back(oldPointSection(records));
  driver.sender.send(encodeFrame(f, 1000));
  ASSERT_TRUE(points.waitFor(1)) << driver.node->output();
  ASSERT_TRUE(info.waitFor(1)) << driver.node->output();

  const radar_msgs::RadarTarget m = points.messages()[0];
  EXPECT_EQ(m.targetNum, 2u);
  EXPECT_EQ(m.radarID, 2u);
  EXPECT_EQ(m.x, (std::vector<float>{-1.5f, 1.0f}));
  EXPECT_EQ(m.y, (std::vector<float>{2.5f, 0.0f}));
  EXPECT_FLOAT_EQ(m.snr[0], 655.35f);
  EXPECT_FLOAT_EQ(m.azimuth[0], 45.0f);
  // Old-layout records yield 255 in every `motion_state`.
  EXPECT_EQ(m.motion_state, (std::vector<uint16_t>{255, 255}));
  EXPECT_EQ(m.reset_cnt, (std::vector<uint16_t>{17, 18}));
  EXPECT_EQ(m.odTimeoutCnt, (std::vector<int16_t>{-2, 5}));
  EXPECT_EQ(m.reserved_a, (std::vector<uint16_t>{3, 4}));
  // New-layout-only fields stay empty for an old-layout frame.
  EXPECT_TRUE(m.existance_probability.empty() && m.detection_class.empty() && m.reserved_b.empty() &&
              m.reserved_o.empty());

  const radar_msgs::RdInfo r = info.messages()[0];
  EXPECT_EQ(r.frameID, 77u);
  EXPECT_EQ(r.cfarCount, 4u);
  EXPECT_EQ(r.comProtV_II, 0);
  EXPECT_EQ(r.resetcnt, 17);  // the radar's own count from record 0
  EXPECT_EQ(r.odTimeoutCnt, -2);
}

TEST(DriverSocket, RadarTimeStampsSynchronizedFrames)
{
  ros::NodeHandle nh;
  // The offset of 2 s plus 600000000 ns is added to the radar's own time. 10.5 s + 2.6 s gives the
  // 13.1 s stamp checked below, because the frame reports `timeSyncStatus` 1.
  SocketDriver driver("33", {{"time_offset_s", 2}, {"time_offset_ns", 600000000}});
  Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_33");
  Collector<radar_msgs::RdInfo> info(nh, "radar_info_33");
  driver.ready(points, info);

  FrameDescription f = newLayoutFrame(5, 1, 1);
  f.header.timeSyncStatus = 1;
  f.header.radarTimeS = 10;
  f.header.radarTimeNs = 500000000;
  driver.sender.send(encodeFrame(f));
  ASSERT_TRUE(points.waitFor(1)) << driver.node->output();
  ASSERT_TRUE(info.waitFor(1)) << driver.node->output();
  EXPECT_EQ(points.messages()[0].header.stamp, ros::Time(13, 100000000));
  EXPECT_EQ(info.messages()[0].header.stamp, ros::Time(13, 100000000));
  EXPECT_EQ(info.messages()[0].timeSyncStatus, 1);
}

TEST(DriverSocket, CountersAfterInjectedLoss)
{
  ros::NodeHandle nh;
  SocketDriver driver("34");
  Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_34");
  Collector<radar_msgs::RdInfo> info(nh, "radar_info_34");
  driver.ready(points, info);

  // Each call takes the next `number`, so frames 1, 2, 3, 4, 4, 7, 8 and 9 get 100 through 107.
  // That is why the log lines below name 102 for frame 3 and 106 for frame 8.
  uint16_t number = 100;
  // `packets` packets of three points each (one packet: the whole frame).
  auto frame = [&](uint32_t id, size_t packets) {
    // 1400 bytes hold the whole frame in one packet. Otherwise each packet's payload fits three
    // point records plus 30 bytes.
    const size_t payload = packets == 1 ? 1400 : 3 * kNewPointRecordSize + 30;
    return encodeFrame(newLayoutFrame(id, number++, 3 * packets, static_cast<int>(id)), payload);
  };
  driver.sender.send(frame(1, 3));
  driver.sender.send(frame(2, 3));
  auto lostMiddle = frame(3, 4);  // packet 2 lost: frame 3 dropped
  dropPacket(lostMiddle, 2);
  driver.sender.send(lostMiddle);
  driver.sender.send(frame(4, 3));
  driver.sender.send(frame(4, 1));  // repeated frame ID
  driver.sender.send(frame(7, 1));  // 5 and 6 never sent
  auto lostFirst = frame(8, 2);     // after a single-packet frame, packet 0 lost
  const size_t lostFirstCount = lostFirst.size();
  dropPacket(lostFirst, 0);
  driver.sender.send(lostFirst);
  driver.sender.send(frame(9, 2));
  // Six info messages are expected: 1, 2, 4, 4, 7 and 9. The wait below gives any extra message
  // time to arrive, so the exact-list check would catch it.
  ASSERT_TRUE(info.waitFor(6)) << driver.node->output();
  spinFor(0.5);

  std::vector<uint32_t> ids;
  for (const auto& r : info.messages()) ids.push_back(r.frameID);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 4, 4, 7, 9}));
  const auto infos = info.messages();
  // Lost frames: 3, then 5 and 6, then 8.
  EXPECT_EQ(infos[1].udpFrameLostCnt, 0u);
  // Frame 4 follows dropped frame 3, giving 1. Frame 7 adds the unsent 5 and 6, giving 3. Frame 9
  // adds the dropped 8, giving 4.
  EXPECT_EQ(infos[2].udpFrameLostCnt, 1u);
  EXPECT_EQ(infos[4].udpFrameLostCnt, 3u);
  EXPECT_EQ(infos.back().udpFrameLostCnt, 4u);
  for (const auto& r : infos) EXPECT_EQ(r.resetcnt, 0);

  ASSERT_EQ(points.size(), 6u);
  // Frame 9's points are its own, not mixed with frame 8's or 7's.
  const auto last = points.messages().back();
  // Two packets of three points make six. A `z` scaled by 9 shows these points came from frame 9
  // alone.
  EXPECT_EQ(last.targetNum, 6u);
  EXPECT_FLOAT_EQ(last.z[0], 0.125f * 9);

  const std::string out = driver.node->output();
  EXPECT_NE(out.find(" -- Frame Id: 102-- lost some packet,current packetID=3, pre packetID=1, total packet num= 4\n"),
            std::string::npos) << out;
  // The console text is matched exactly, including the colour escape sequences.
  EXPECT_NE(out.find("\033[0m\033[1;31m>>>\tRadar 34 lost some frames!!!\t--\tCurrent Frame ID is: 4, previous "
                     "Frame ID is: 2\n\033[0m"), std::string::npos) << out;
  EXPECT_NE(out.find("Radar 34 Frame ID repeats!!!\t--\tCurrent Frame ID is: 4, previous Frame ID is: 4"),
            std::string::npos) << out;
  EXPECT_NE(out.find("Current Frame ID is: 7, previous Frame ID is: 4"), std::string::npos) << out;
  EXPECT_NE(out.find("RD_34 frame 106: packet 1 of " + std::to_string(lostFirstCount) +
                     " arrived without the frame's first packet; frame dropped"),
            std::string::npos) << out;
}

TEST(DriverSocket, ResetIsCountedAndReportedInNewLayout)
{
  ros::NodeHandle nh;
  SocketDriver driver("35");
  Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_35");
  Collector<radar_msgs::RdInfo> info(nh, "radar_info_35");
  driver.ready(points, info);
  driver.sender.send(encodeFrame(newLayoutFrame(500, 1, 2)));
  driver.sender.send(encodeFrame(newLayoutFrame(501, 2, 2)));
  // The frame ID falling from 501 to 0 is expected to count as one reset. The count stays 1 for
  // frame 1 and is copied into every point's `reset_cnt`.
  driver.sender.send(encodeFrame(newLayoutFrame(0, 3, 2)));
  driver.sender.send(encodeFrame(newLayoutFrame(1, 4, 2)));
  ASSERT_TRUE(info.waitFor(4)) << driver.node->output();
  ASSERT_TRUE(points.waitFor(4)) << driver.node->output();
  const auto infos = info.messages();
  EXPECT_EQ(infos[1].resetcnt, 0);
  EXPECT_EQ(infos[2].resetcnt, 1);
  EXPECT_EQ(infos[3].resetcnt, 1);
  EXPECT_EQ(points.messages()[3].reset_cnt, (std::vector<uint16_t>{1, 1}));
  EXPECT_TRUE(std::isnan(infos[1].udpFreq));  // one time in the window
  EXPECT_FALSE(std::isnan(infos[3].udpFreq));
  EXPECT_NE(driver.node->output().find("\033[0m\033[1;33m>>>\tRadar 35 reset !!!\n\033[0m"), std::string::npos);
}

TEST(DriverSocket, PointCountAboveTheStoreIsCut)
{
  ros::NodeHandle nh;
  SocketDriver driver("37");
  Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_37");
  Collector<radar_msgs::RdInfo> info(nh, "radar_info_37");
  driver.ready(points, info);
  // 10000 points are requested, but only 8192 are expected in both messages. The last kept point
  // is index 8191, so the first 8192 are the ones retained.
  driver.sender.send(encodeFrame(newLayoutFrame(3, 1, 10000, 1), 1400));
  ASSERT_TRUE(info.waitFor(1)) << driver.node->output();
  ASSERT_TRUE(points.waitFor(1)) << driver.node->output();
  const auto m = points.messages()[0];
  EXPECT_EQ(m.targetNum, 8192u);
  EXPECT_EQ(m.x.size(), 8192u);
  EXPECT_EQ(m.reserved_e.size(), 8192u);
  EXPECT_FLOAT_EQ(m.x[8191], 0.5f * 8192);
  EXPECT_EQ(info.messages()[0].targetNum, 8192u);
}

// Builds one datagram from header `h` followed by `payload` bytes of 0x11, so the header alone
// decides whether the driver accepts it.
Datagram single(const PacketHeader& h, size_t payload)
{
  std::vector<uint8_t> bytes(payload, 0x11);
  return makeDatagram(h, bytes.data(), bytes.size());
}

TEST(DriverSocket, SurvivesMalformedInput)
{
  ros::NodeHandle nh;
  SocketDriver driver("36");
  Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_36");
  Collector<radar_msgs::RdInfo> info(nh, "radar_info_36");
  driver.ready(points, info);

  struct Bad
  {
    const char* name;
    std::vector<Datagram> datagrams;
    const char* line;
  };
  PacketHeader only;
  only.flag = kPacketFlagOnly;
  only.comProtV_I = 1;
  only.comProtV_II = 2;
  only.packetCount = 1;
  PacketHeader claimsMore = only;
  // The header claims 500 payload bytes, but the datagram carries only 100.
  claimsMore.payloadLength = 500;
  PacketHeader outside = only;
  outside.payloadLength = 100;
  // The offset of 50 below the 11776000-byte buffer end, plus a 100-byte payload, runs 50 bytes
  // past the buffer.
  outside.payloadOffset = 11776000 - 50;
  PacketHeader oversized = only;
  // 1976 bytes of payload make a datagram over the 1600-byte limit named by its case.
  oversized.payloadLength = 1976;

  FrameDescription shortPoints = newLayoutFrame(1001, 1, 10);
  shortPoints.header.pointCount = 50;  // the section holds 10
  FrameDescription unknown = newLayoutFrame(1002, 2, 3);
  unknown.setLayout(FrameLayout::None);
  FrameDescription manySections = newLayoutFrame(1003, 3, 3);
  manySections.sectionCountOverride = true;
  // The section count is forced far beyond what the frame holds. Its first, whole section still
  // yields the three points counted below.
  manySections.header.sectionCount = 1000000;
  FrameDescription headerOnly = newLayoutFrame(1004, 4, 0);
  headerOnly.sections.clear();
  std::vector<uint8_t> cutHeader = encodeFrameBytes(headerOnly);
  // 40 bytes is shorter than the 63-byte frame header the driver expects.
  cutHeader.resize(40);
  FrameDescription hugeGrid = newLayoutFrame(1005, 5, 0);
  hugeGrid.sections = {makeSection(kSectionGrid, {0xFF, 0xFF, 0xFF, 0x7F})};

  const std::vector<Bad> cases = {
      {"garbage", {Datagram(10, 0xAB)}, "get invalid data !!!"},
      {"payload longer than datagram", {single(claimsMore, 100)}, "data is not complete !!!"},
      {"datagram over 1600 bytes", {single(oversized, 1976)}, "data is not complete !!!"},
      {"payload outside buffer", {single(outside, 100)}, "lies outside the 11776000-byte frame buffer"},
      {"points past frame end", encodeFrame(shortPoints, 200), "runs past the end"},
      {"unknown layout", encodeFrame(unknown), "has no known layout"},
      {"section count past frame", encodeFrame(manySections), "would start at byte"},
      {"frame shorter than header", splitIntoPackets(cutHeader, 1000, 9, 1, 2), "shorter than its 63-byte frame header"},
      {"grid count past frame", encodeFrame(hugeGrid), "runs past the end"},
  };
  // Each case waits for its own log line before the next is sent, so every malformed input is
  // handled separately.
  for (const Bad& c : cases)
  {
    driver.sender.send(c.datagrams);
    EXPECT_TRUE(driver.node->waitForOutput(c.line, 30)) << c.name << "\n" << driver.node->output();
  }
  // A well-formed frame after all the bad ones shows the driver still assembles and publishes.
  driver.sender.send(encodeFrame(newLayoutFrame(2000, 50, 4, 7), 100));
  ASSERT_TRUE(spinUntil([&] { return !info.messages().empty() && info.messages().back().frameID == 2000; }))
      << driver.node->output();
  spinFor(0.5);
  EXPECT_TRUE(driver.node->running());

  // Points only from whole sections (the frame with too many sections had
  // one); frames whose sections ran out still report their statistics.
  const auto published = points.messages();
  // Exactly two point messages are expected: three points from the many-sections frame and four
  // from frame 2000.
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[0].targetNum, 3u);
  EXPECT_EQ(published[1].targetNum, 4u);
  EXPECT_FLOAT_EQ(published[1].z[3], 0.125f * 7);
  std::vector<uint32_t> ids;
  for (const auto& r : info.messages()) ids.push_back(r.frameID);
  // Frames 1001 and 1005, whose sections ran past the end, still publish their info message, with
  // no points.
  EXPECT_EQ(ids, (std::vector<uint32_t>{1001, 1003, 1005, 2000}));
}

}  // namespace
