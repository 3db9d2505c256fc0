// The driver reading capture files (written with the encoder and libpcap's
// dump API) and capturing live on loopback.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "driver_harness.h"
#include "radar_driver/capture_bytes.h"
#include "radar_driver/capture_writer.h"

using namespace driver_test;
using namespace radar_driver;

namespace
{

// Four new-layout frames with ids 1 to 4 and one old-layout frame with three point records, so
// every replay covers both layouts.
std::vector<FrameDescription> sampleFrames()
{
  std::vector<FrameDescription> frames;
  for (uint32_t id = 1; id <= 4; ++id) frames.push_back(newLayoutFrame(id, static_cast<uint16_t>(id + 10), 20, static_cast<int>(id)));
  FrameDescription old;
  old.setLayout(FrameLayout::Old);
  old.frameNumber = 15;
  old.header.frameId = 5;
  old.header.pointCount = 3;
  std::vector<OldPointRecord> records(3);
  for (int i = 0; i < 3; ++i) records[i] = OldPointRecord{int16_t(i * 100), -50, 7, int16_t(-i), 0, 0, 500, 600, 0, 2, 0, 0};
  old.sections.push_back(oldPointSection(records));
  frames.push_back(old);
  return frames;
}

// Payload size per datagram handed to encodeFrame, which splits each frame over several datagrams;
// datagramCount must use the same value to match the count the driver prints.
constexpr size_t kPayload = 300;

size_t datagramCount(const std::vector<FrameDescription>& frames)
{
  size_t n = 0;
  for (const auto& f : frames) n += encodeFrame(f, kPayload).size();
  return n;
}

// Messages compared without their receive time stamps.
radar_msgs::RadarTarget unstamped(radar_msgs::RadarTarget m)
{
  m.header.stamp = ros::Time();
  return m;
}

// Sends only after the driver has printed its start line and the subscriber is connected, then
// waits until one message per frame has arrived.
std::vector<radar_msgs::RadarTarget> sendViaSocket(const std::vector<FrameDescription>& frames)
{
  ros::NodeHandle nh;
  const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  auto node = startDriver("driver_41", {{"receive_method", "socket"}, {"localIp", "127.0.0.1"},
                                        {"localPort", std::to_string(port)}, {"radar_num", "41"}, {"freq_check", std::vector<double>{10, 0}}});
  Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_41");
  EXPECT_TRUE(node->waitForOutput(" *** start receive **** ", 30)) << node->output();
  EXPECT_TRUE(spinUntil([&] { return points.connected(); })) << node->output();
  UdpSender sender(port);
  for (const auto& f : frames) sender.send(encodeFrame(f, kPayload));
  EXPECT_TRUE(points.waitFor(frames.size())) << node->output();
  return points.messages();
}

// What the driver publishes for `frames` received on its socket (the same
// frames for every caller, so computed once).
const std::vector<radar_msgs::RadarTarget>& viaSocket(const std::vector<FrameDescription>& frames)
{
  static const std::vector<radar_msgs::RadarTarget> published = sendViaSocket(frames);
  return published;
}

struct FileCase
{
  const char* name;
  LinkKind link;
  bool ipv6;
  size_t ipv4Options;
};

TEST(DriverReplay, CaptureFilesPublishWhatTheSocketPublishes)
{
  const std::vector<FrameDescription> frames = sampleFrames();
  const std::vector<radar_msgs::RadarTarget>& expected = viaSocket(frames);
  ASSERT_EQ(expected.size(), frames.size());

  const std::string dir = radar_test_support::makeTempDir("driver_replay");
  // The cases cover five link kinds, IPv6, and IPv4 headers with 8 option bytes.
  const FileCase cases[] = {
      {"ethernet-ipv4-options", LinkKind::Ethernet, false, 8},
      {"cooked-ipv6", LinkKind::LinuxCooked, true, 0},
      {"cooked2-ipv4", LinkKind::LinuxCooked2, false, 0},
      {"raw-ipv6", LinkKind::RawIp, true, 0},
      {"null-ipv4", LinkKind::Null, false, 0},
  };
  for (const FileCase& c : cases)
  {
    const std::string path = dir + "/" + c.name + ".pcap";
    {
      CaptureFileWriter writer(path, c.link);
      ASSERT_TRUE(writer.ok()) << path;
      UdpEndpoints radar;
      radar.ipv6 = c.ipv6;
      radar.ipv4OptionBytes = c.ipv4Options;
      UdpEndpoints other = radar;
      // One TCP segment follows each frame, so the driver's summary must report as many skipped
      // records as there are frames.
      other.ipProtocol = 6;  // a TCP segment in between: skipped
      double t = 1000.0;
      for (const auto& f : frames)
      {
        // Each datagram is stamped 1 ms after the one before, starting just after 1000 s.
        for (const auto& d : encodeFrame(f, kPayload)) writer.writeDatagram(d, t += 0.001, radar);
        writer.writeDatagram(Datagram(40, 0x55), t += 0.001, other);
      }
    }

    ros::NodeHandle nh;
    // The case's index in the table makes each driver's node name unique.
    auto node = startDriver(std::string("replay_") + std::to_string(&c - cases),
                            {{"replay_file", path}, {"replay_rate", 10.0}, {"radar_num", "41"}, {"freq_check", std::vector<double>{10, 0}}});
    Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_41");
    // The summary must match exactly, with the datagram count computed from the same payload size
    // used for writing.
    const std::string summary = "RD_41 end of capture file " + path + ": " + std::to_string(datagramCount(frames)) +
                                " datagrams, " + std::to_string(frames.size()) + " frames read (" +
                                std::to_string(frames.size()) + " other records skipped)";
    ASSERT_TRUE(node->waitForOutput(summary, 60)) << c.name << "\n" << node->output();
    // The replay waited for the subscriber, which gets every frame.
    ASSERT_TRUE(points.waitFor(frames.size())) << c.name;
    const auto published = points.messages();
    ASSERT_EQ(published.size(), expected.size()) << c.name;
    // Receive stamps differ between the socket and the replay, so messages are compared without
    // them.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(unstamped(published[i]), unstamped(expected[i])) << c.name << " " << i;
    // The driver is stopped before the next case starts another one publishing on the same topic.
    node->stop();
  }
}

TEST(DriverReplay, PacedReplayPublishesEveryFrame)
{
  const std::vector<FrameDescription> frames = sampleFrames();
  const std::vector<radar_msgs::RadarTarget>& expected = viaSocket(frames);
  ASSERT_EQ(expected.size(), frames.size());

  const std::string dir = radar_test_support::makeTempDir("driver_paced");
  const std::string path = dir + "/paced.pcap";
  {
    CaptureFileWriter writer(path, LinkKind::Ethernet);
    UdpEndpoints other;
    other.ipProtocol = 6;
    // The capture starts with a TCP segment; the radar's frames follow 5 s
    // later, which leaves the subscriber below time to connect.
    writer.writeDatagram(Datagram(20, 1), 50.0, other);
    double t = 55.0;
    for (const auto& f : frames)
    {
      for (const auto& d : encodeFrame(f, kPayload)) writer.writeDatagram(d, t);
      // Frames are 0.3 s apart, and with replay_paced set the driver is expected to follow those
      // gaps.
      t += 0.3;
    }
  }
  ros::NodeHandle nh;
  Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_41");
  auto node = startDriver("replay_paced", {{"replay_file", path}, {"replay_paced", 1}, {"radar_num", "41"},
                                           {"freq_check", std::vector<double>{10, 0}}});
  // The first line confirms the replay is paced; the second waits for the end-of-file summary.
  ASSERT_TRUE(node->waitForOutput("paced by its time stamps", 30)) << node->output();
  ASSERT_TRUE(node->waitForOutput(std::to_string(frames.size()) + " frames read", 60)) << node->output();
  ASSERT_TRUE(points.waitFor(frames.size())) << node->output();
  const auto published = points.messages();
  ASSERT_EQ(published.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(unstamped(published[i]), unstamped(expected[i])) << i;
}

TEST(DriverReplay, PcapngFileIsRead)
{
  const std::vector<FrameDescription> frames = sampleFrames();
  const std::vector<radar_msgs::RadarTarget>& expected = viaSocket(frames);
  ASSERT_EQ(expected.size(), frames.size());
  const std::string path = radar_test_support::makeTempDir("driver_pcapng") + "/frames.pcapng";
  {
    CaptureBytes file(CaptureFormat::Pcapng, false, LinkKind::Ethernet);
    // Counted in hundredths of a second from 1000: the first datagram is 1001, that is 10 s and
    // 10000000 ns.
    uint32_t hundredths = 1000;
    for (const auto& f : frames)
    {
      for (const auto& d : encodeFrame(f, kPayload))
      {
        ++hundredths;
        CaptureTime t;
        t.sec = hundredths / 100;
        t.nsec = hundredths % 100 * 10000000u;
        file.writeDatagram(d, t);
      }
    }
    ASSERT_TRUE(file.save(path));
  }
  ros::NodeHandle nh;
  Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_41");
  // The launch files set receive_method "socket"; a replay names its file, not the socket.
  auto node = startDriver("replay_ng", {{"replay_file", path}, {"replay_rate", 10.0}, {"radar_num", "41"},
                                        {"receive_method", "socket"}, {"freq_check", std::vector<double>{10, 0}}});
  ASSERT_TRUE(node->waitForOutput(std::to_string(datagramCount(frames)) + " datagrams, " +
                                  std::to_string(frames.size()) + " frames read", 60)) << node->output();
  ASSERT_TRUE(points.waitFor(frames.size())) << node->output();
  EXPECT_EQ(unstamped(points.messages().back()), unstamped(expected.back()));
  // The output must name the file and its format and must have no line saying "socket", showing
  // that the replay file took precedence over receive_method.
  const std::string output = node->output();
  EXPECT_NE(output.find("RD_41 replaying capture file " + path + " (pcapng)"), std::string::npos) << output;
  EXPECT_EQ(output.find("\nsocket\n"), std::string::npos) << output;
}

TEST(DriverReplay, UnreadableFileIsReported)
{
  auto node = startDriver("replay_missing", {{"replay_file", "/nonexistent/file.pcap"}, {"radar_num", "43"},
                                             {"freq_check", std::vector<double>{10, 0}}});
  // The missing file must be reported with the radar's prefix, and the node must keep running
  // afterwards.
  EXPECT_TRUE(node->waitForOutput("RD_43 cannot read capture file /nonexistent/file.pcap", 30)) << node->output();
  EXPECT_TRUE(node->running());
}

// Sends encoder frames to ::1 or 127.0.0.1 until the driver publishes one.
class LoopbackSender
{
public:
  // The socket's family follows ipv6, and only the matching destination address is filled, always
  // loopback on the given port.
  LoopbackSender(bool ipv6, uint16_t port) : ipv6_(ipv6), fd_(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0))
  {
    if (ipv6)
    {
      to6_.sin6_family = AF_INET6;
      to6_.sin6_addr = in6addr_loopback;
      to6_.sin6_port = htons(port);
    }
    else
    {
      to4_.sin_family = AF_INET;
      to4_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to4_.sin_port = htons(port);
    }
  }
  ~LoopbackSender() { ::close(fd_); }
  void send(const std::vector<Datagram>& datagrams)
  {
    for (const auto& d : datagrams)
    {
      if (ipv6_)
        ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to6_), sizeof(to6_));
      else
        ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to4_), sizeof(to4_));
    }
  }

private:
  bool ipv6_;
  int fd_;
  // Both addresses start zeroed; the one for the other family stays unused.
  sockaddr_in to4_{};
  sockaddr_in6 to6_{};
};

TEST(DriverLiveCapture, LoopbackDatagramsAreCaptured)
{
  // Live capture needs root, so without it the test is skipped rather than failed.
  if (::geteuid() != 0)
  {
    GTEST_SKIP() << "live capture needs root; skipped";
  }
  for (const bool ipv6 : {false, true})
  {
    ros::NodeHandle nh;
    const std::string radar = ipv6 ? "46" : "44";
    const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
    Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_" + radar);
    // The filter expression limits the capture to UDP sent to this test's port, and ipv selects
    // the IP version.
    auto node = startDriver("live_" + radar,
                            {{"receive_method", "pcap"}, {"radar_num", radar}, {"ipv", ipv6 ? 6 : 4},
                             {"freq_check", std::vector<double>{10, 0}},
                             {"fliter_role", "udp and dst port " + std::to_string(port)}});
    // The driver's banner for the chosen IP version must appear before any frame is sent.
    ASSERT_TRUE(node->waitForOutput("-----Radar " + radar + ": IPV" + (ipv6 ? "6" : "4") + " -----", 30))
        << node->output();
    ASSERT_TRUE(spinUntil([&] { return points.connected(); })) << node->output();

    // Nobody listens on the port; the capture sees the datagrams anyway.
    // Frames go out until one comes through (the capture may start late).
    LoopbackSender sender(ipv6, port);
    uint32_t id = 1;
    // Each poll sends a new frame with a higher id until one is published, for up to 60 s.
    ASSERT_TRUE(spinUntil([&] {
      sender.send(encodeFrame(newLayoutFrame(id, static_cast<uint16_t>(id), 8, 3), 200));
      ++id;
      return points.size() > 0;
    }, 60)) << node->output();
    const auto m = points.messages().back();
    // Eight points, and the last argument of 3 appears as a z of 0.125 × 3 = 0.375 on the first
    // point.
    EXPECT_EQ(m.targetNum, 8u) << radar;
    EXPECT_FLOAT_EQ(m.z[0], 0.125f * 3) << radar;
    EXPECT_EQ(m.header.frame_id, "RD_" + radar);

    // A frame with no traffic after it is handed over too, not held until
    // later packets fill the capture's block.
    sender.send(encodeFrame(newLayoutFrame(id, static_cast<uint16_t>(id), 8, 5), 200));
    // The last argument of 5 gives z = 0.625, which tells this frame apart from the ones sent
    // before.
    EXPECT_TRUE(spinUntil([&] {
      const auto all = points.messages();
      return !all.empty() && all.back().z[0] == 0.125f * 5;
    }, 10)) << "last frame held back, radar " << radar;
  }
}

}  // namespace
