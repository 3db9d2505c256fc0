// The suite on a link with a real MTU: two network namespaces joined by a
// veth pair at MTU 1500. The simulated radar sends frames of 1600-byte
// datagrams from one, and its kernel sends each as two IP fragments. In the
// other, where this test, its master and the drivers run, a driver on a
// socket, a driver capturing live and tcpdump receive them; the converter and
// the replay then read tcpdump's capture; over IPv4, then IPv6. Needs root,
// ip and tcpdump; skipped otherwise. The namespaces are deleted at the end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <ros/ros.h>
#include <radar_msgs/RdInfo.h>
#include <radar_test_support/processes.h>

#include "veth_link.h"

using radar_test_support::ChildProcess;
using radar_test_support::countOf;
using radar_test_support::waitUntil;

namespace
{

const char* const kTcpdump = "/usr/bin/tcpdump";
constexpr int kPort = 9622;

veth_link::Link g_link;

bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

long fileSize(const std::string& path)
{
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

long fileSizeAfter(const std::string& path, double seconds)
{
  ::usleep(static_cast<useconds_t>(seconds * 1e6));
  return fileSize(path);
}

// A driver program with its private parameters.
std::unique_ptr<ChildProcess> startDriver(const std::string& node, const std::vector<std::pair<std::string, std::string>>& params,
                                          const std::vector<std::pair<std::string, int>>& numbers = {})
{
  for (const auto& p : params) ros::param::set("/" + node + "/" + p.first, p.second);
  for (const auto& p : numbers) ros::param::set("/" + node + "/" + p.first, p.second);
  ros::param::set("/" + node + "/freq_check", std::vector<double>{10.0, 0.0});
  return std::unique_ptr<ChildProcess>(new ChildProcess(DRIVER_PROGRAM, {"__name:=" + node}));
}

// Frames a driver decoded: its radar_info messages, one per frame.
class FrameCount
{
public:
  FrameCount(ros::NodeHandle& nh, const std::string& radar)
    : sub_(nh.subscribe<radar_msgs::RdInfo>("radar_info_" + radar, 1000,
                                            [this](const radar_msgs::RdInfo::ConstPtr&) { ++count_; }))
  {
  }
  int count() const { return count_; }
  bool connected() const { return sub_.getNumPublishers() > 0; }

private:
  std::atomic<int> count_{0};
  ros::Subscriber sub_;
};

// `frames` frames of 1600-byte datagrams over the link, by IPv4 or IPv6.
void sendOverTheLink(bool ipv6, int frames)
{
  ros::NodeHandle nh;
  const std::string v = ipv6 ? "6" : "4";
  const std::string address = ipv6 ? "2001:2::1" : "198.18.0.1";
  const std::string dir = radar_test_support::makeTempDir("radar_fragmented_link");
  const std::string capture = dir + "/link.pcap";

  // Each packet written as it comes: tcpdump ends without writing what it still holds.
  ChildProcess tcpdump(kTcpdump, {"-i", g_link.receivingDevice(), "-n", "--immediate-mode", "-U", "-Z", "root", "-w", capture});
  ASSERT_TRUE(tcpdump.waitForOutput("listening on", 30)) << tcpdump.output();
  auto socketDriver = startDriver("socket_driver" + v, {{"receive_method", "socket"}, {"localIp", address},
                                                        {"localPort", std::to_string(kPort)}, {"radar_num", v + "1"}});
  // The filter of a user who knows nothing of fragments: no fragment but the first has a port.
  auto captureDriver = startDriver("capture_driver" + v, {{"receive_method", "pcap"}, {"radar_num", v + "2"},
                                                          {"fliter_role", "udp dst port " + std::to_string(kPort)}},
                                   {{"ipv", ipv6 ? 6 : 4}});
  FrameCount socketFrames(nh, v + "1"), capturedFrames(nh, v + "2");
  ASSERT_TRUE(socketDriver->waitForOutput("start receive", 60)) << socketDriver->output();
  ASSERT_TRUE(captureDriver->waitForOutput("IPV" + v, 60)) << captureDriver->output();
  ASSERT_TRUE(waitUntil([&] { return socketFrames.connected() && capturedFrames.connected(); }, 60,
                        [] { ros::spinOnce(); }));

  ChildProcess sim(veth_link::Link::kIp, g_link.inSender({SIM_PROGRAM, "--address", address, "--port", std::to_string(kPort),
                         "--payload", "1576", "--frames", std::to_string(frames), "--rate", "10"}));
  ASSERT_EQ(sim.waitExit(60), 0) << sim.output();
  waitUntil([&] { return socketFrames.count() >= frames && capturedFrames.count() >= frames; }, 30,
            [] { ros::spinOnce(); });
  EXPECT_EQ(socketFrames.count(), frames) << socketDriver->output();
  EXPECT_EQ(capturedFrames.count(), frames) << captureDriver->output();
  EXPECT_EQ(countOf(captureDriver->output(), "lost packets"), 0u) << captureDriver->output();
  waitUntil(
      [&] {
        const long before = fileSize(capture);
        return fileSizeAfter(capture, 1.0) == before;
      },
      30);
  tcpdump.stop();
  socketDriver->stop();
  captureDriver->stop();

  // Every datagram crossed the link in fragments.
  ChildProcess count(kTcpdump, {"-r", capture, "-n", ipv6 ? "ip6[6] == 44" : "ip[6:2] & 0x1fff != 0"});
  count.waitExit(30);
  EXPECT_GE(countOf(count.output(), "\n"), static_cast<size_t>(frames)) << count.output();

  ChildProcess convert(CONVERT_PROGRAM, {"--quiet", capture, "--bag", dir + "/link.bag"});
  EXPECT_EQ(convert.waitExit(60), 0) << convert.output();
  EXPECT_NE(convert.output().find(" " + std::to_string(frames) + " frames decoded"), std::string::npos)
      << convert.output() << tcpdump.output();
  EXPECT_NE(convert.output().find("radar_convert: IP fragments: "), std::string::npos) << convert.output();

  auto replay = startDriver("replay_driver" + v, {{"replay_file", capture}, {"radar_num", v + "3"}},
                            {{"replay_subscriber_wait", 0}});
  EXPECT_TRUE(replay->waitForOutput("end of capture file", 60)) << replay->output();
  EXPECT_NE(replay->output().find(", " + std::to_string(frames) + " frames read"), std::string::npos)
      << replay->output();
  EXPECT_NE(replay->output().find("IP fragments in capture file"), std::string::npos) << replay->output();
  replay->stop();
  shell("rm -rf " + dir);
}

TEST(FragmentedLink, FramesOf1600ByteDatagramsArriveWhole)
{
  if (!g_link.ready()) GTEST_SKIP() << g_link.why();
  if (access(kTcpdump, X_OK) != 0) GTEST_SKIP() << "tcpdump is missing (scripts/bootstrap.sh installs it); skipped";
  sendOverTheLink(false, 50);
}

TEST(FragmentedLink, OverIpv6Too)
{
  if (!g_link.ready()) GTEST_SKIP() << g_link.why();
  if (access(kTcpdump, X_OK) != 0) GTEST_SKIP() << "tcpdump is missing (scripts/bootstrap.sh installs it); skipped";
  sendOverTheLink(true, 30);
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  g_link.build("radar");
  int result = 0;
  if (g_link.ready())
  {
    radar_test_support::RosMaster master;
    ros::init(argc, argv, "test_fragmented_link", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
    result = RUN_ALL_TESTS();
    ros::shutdown();
  }
  else
  {
    result = RUN_ALL_TESTS();
  }
  g_link.remove();
  return result;
}
