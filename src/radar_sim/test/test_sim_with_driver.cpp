// The simulated radar against the real driver: UDP on loopback, a private
// master, the driver's receive statistics and console as evidence.
#include <gtest/gtest.h>

#include <ros/ros.h>
#include <radar_msgs/RdInfo.h>
#include <radar_test_support/processes.h>

#include <radar_test_support/socket_driver.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

using radar_test_support::ChildProcess;
using radar_test_support::waitUntil;

namespace
{

struct SimRun
{
  std::vector<radar_msgs::RdInfo> infos;
  std::string driverOutput;
  std::string simOutput;
  int simExit = -1;
};

// Starts a driver for radar `radarNum` on a free port, lets the simulator send
// `frames` frames with `simArgs`, and collects what the driver reported:
// all frames, or until the driver prints `awaited`.
SimRun runSimAgainstDriver(const std::string& radarNum, int frames, const std::vector<std::string>& simArgs,
                           const std::string& awaited = "")
{
  SimRun run;
  // Guards run.infos, which the subscriber callback fills and the waiting predicate reads.
  std::mutex mutex;
  ros::NodeHandle nh;
  // The queue of 1000 holds every message that arrives between two spinOnce calls, so none are
  // dropped before they are counted.
  ros::Subscriber sub = nh.subscribe<radar_msgs::RdInfo>("radar_info_" + radarNum, 1000,
                                                         [&](const radar_msgs::RdInfo::ConstPtr& m) {
                                                           std::lock_guard<std::mutex> lock(mutex);
                                                           run.infos.push_back(*m);
                                                         });

  // Each radar number gets its own node name and topic, so the loop cases in one test do not share
  // a driver.
  SocketDriver socketDriver(DRIVER_PROGRAM, "radar_driver_" + radarNum, radarNum);
  ChildProcess& driver = socketDriver.process();
  EXPECT_TRUE(socketDriver.receiving()) << driver.output();
  // Sending only after the driver's publisher is linked to this subscriber means no decoded frame
  // is published before anyone listens. A lost frame there would leave run.infos short.
  EXPECT_TRUE(waitUntil([&] { return sub.getNumPublishers() > 0; }, 60, [] { ros::spinOnce(); }));

  std::vector<std::string> args{"--port",   std::to_string(socketDriver.port()), "--rate", "20",
                                "--frames", std::to_string(frames)};
  // simArgs go after the base arguments.
  args.insert(args.end(), simArgs.begin(), simArgs.end());
  ChildProcess sim(SIM_PROGRAM, args);
  // The simulator has sent everything once it exits, but the driver may still be decoding, so the
  // wait below follows.
  run.simExit = sim.waitExit(120);
  // The driver decodes each frame as its last datagram arrives.
  if (!awaited.empty())
    driver.waitForOutput(awaited, 30);
  else
    waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return run.infos.size() >= static_cast<size_t>(frames);
      },
      30, [] { ros::spinOnce(); });
  // One more spin delivers messages that arrived after the predicate last ran.
  ros::spinOnce();
  run.simOutput = sim.output();
  // The driver is stopped before its output is taken.
  driver.stop();
  run.driverOutput = driver.output();
  return run;
}

// A plain UDP socket on a free port of the loopback address of `family`;
// tells where the datagrams it received came from.
class PlainReceiver
{
public:
  // Both address structures are value-initialised, so their port is 0 and bind picks a free port.
  // getsockname then writes the chosen port back into the same structure, which port_ reads.
  // bound_ is false if either call fails.
  explicit PlainReceiver(int family) : fd_(::socket(family, SOCK_DGRAM, 0))
  {
    // A 4 MiB receive buffer keeps the datagrams that arrive while the sender runs, before
    // senders() reads them.
    const int bufferBytes = 4 * 1024 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof(bufferBytes));
    // After a second with no datagram, recvfrom returns -1; that is what ends the loop in
    // senders().
    timeval timeout{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    six.sin6_addr = in6addr_loopback;
    sockaddr_in four{};
    four.sin_family = AF_INET;
    four.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ipv6 = family == AF_INET6;
    socklen_t length = ipv6 ? sizeof(six) : sizeof(four);
    sockaddr* local = ipv6 ? reinterpret_cast<sockaddr*>(&six) : reinterpret_cast<sockaddr*>(&four);
    // The && skips getsockname when bind failed.
    bound_ = ::bind(fd_, local, length) == 0 && ::getsockname(fd_, local, &length) == 0;
    port_ = ntohs(ipv6 ? six.sin6_port : four.sin_port);
  }
  ~PlainReceiver() { ::close(fd_); }

  bool bound() const { return bound_; }
  uint16_t port() const { return port_; }

  // Address and port of every datagram waiting or arriving until a second passes without one.
  std::vector<std::pair<std::string, uint16_t>> senders()
  {
    std::vector<std::pair<std::string, uint16_t>> out;
    char buffer[2048];
    sockaddr_storage from{};
    socklen_t length = sizeof(from);
    // Any failure, the timeout included, ends the loop. Datagrams longer than 2048 bytes are cut
    // short, but their sender is still recorded.
    while (::recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length) >= 0)
    {
      char text[INET6_ADDRSTRLEN] = "";
      const bool six = from.ss_family == AF_INET6;
      // Both views alias the same storage; only the one that matches ss_family is read.
      const auto& v4 = reinterpret_cast<const sockaddr_in&>(from);
      const auto& v6 = reinterpret_cast<const sockaddr_in6&>(from);
      ::inet_ntop(from.ss_family, six ? static_cast<const void*>(&v6.sin6_addr) : &v4.sin_addr, text, sizeof(text));
      out.emplace_back(text, ntohs(six ? v6.sin6_port : v4.sin_port));
      // recvfrom overwrites length with the size of the sender's address, so it is reset before
      // the next call.
      length = sizeof(from);
    }
    return out;
  }

private:
  int fd_;
  bool bound_ = false;
  uint16_t port_ = 0;
};

}  // namespace

// Frames of either layout, crossing the 16-bit wrap of the frame ID, arrive
// whole: no lost-packet, lost-frame or reset report, every frame decoded.
TEST(SimWithDriver, CleanStreamDecodesWithoutLossReports)
{
  // Radar 5 runs the new layout and radar 4 the old one, each with its own driver and topic.
  const struct
  {
    const char* radar;
    const char* layout;
  } cases[] = {{"5", "new"}, {"4", "old"}};
  const int frames = 40;
  for (const auto& c : cases)
  {
    // Starting at 65520, 40 frames run through 65535 and wrap to 0 at the 17th frame.
    const SimRun run = runSimAgainstDriver(c.radar, frames, {"--layout", c.layout, "--start-id", "65520"});
    EXPECT_EQ(run.simExit, 0) << run.simOutput;
    EXPECT_EQ(run.driverOutput.find("lost some packet"), std::string::npos) << run.driverOutput;
    EXPECT_EQ(run.driverOutput.find("lost some frames"), std::string::npos) << run.driverOutput;
    // The check is for the substring "reset" anywhere in the driver's console.
    EXPECT_EQ(run.driverOutput.find("reset"), std::string::npos) << run.driverOutput;
    EXPECT_EQ(run.driverOutput.find("repeats"), std::string::npos) << run.driverOutput;
    // ASSERT ends the test here, so the loop below only indexes a full set of frames.
    ASSERT_EQ(run.infos.size(), static_cast<size_t>(frames)) << c.layout << "\n" << run.driverOutput;
    for (size_t i = 0; i < run.infos.size(); ++i)
    {
      // The expected ID is masked to 16 bits. For example, i = 15 gives 65535, i = 16 gives 65536
      // & 0xFFFF = 0, and i = 39 gives 23.
      EXPECT_EQ(run.infos[i].frameID, (65520u + i) & 0xFFFFu) << c.layout;
      EXPECT_EQ(run.infos[i].udpFrameLostCnt, 0u);
      EXPECT_GT(run.infos[i].targetNum, 0u);
      EXPECT_GT(run.infos[i].objNum, 0u);
      // The new layout is expected to report protocol version 2 and the old layout 0.
      EXPECT_EQ(run.infos[i].comProtV_II, std::string(c.layout) == "new" ? 2 : 0);
    }
    // 8.0 × 3.6 = 28.8, which is 8 m/s expressed in km/h.
    EXPECT_NEAR(run.infos.back().carSpeed, 8.0 * 3.6, 0.01);
  }
}

// The checks above can fail: asked for faults, the simulator makes the
// driver report them.
TEST(SimWithDriver, AskedForFaultsTheDriverReportsThem)
{
  // Each case pairs fault options, with a fixed seed where random faults are drawn, with the
  // report the driver must print.
  const struct
  {
    const char* radar;
    std::vector<std::string> args;
    const char* report;
  } cases[] = {
      {"3", {"--loss", "0.05", "--seed", "4"}, "lost some packet"},
      {"2", {"--reorder", "0.05", "--seed", "5"}, "lost some packet"},
      {"1", {"--restart-every", "10"}, "reset"},
  };
  for (const auto& c : cases)
  {
    // Passing the report as `awaited` returns as soon as the driver prints it. Waiting for all 30
    // frames instead could time out when faults keep frames from decoding.
    const SimRun run = runSimAgainstDriver(c.radar, 30, c.args, c.report);
    EXPECT_EQ(run.simExit, 0) << run.simOutput;
    // c.args[0] names the fault option in the failure message.
    EXPECT_NE(run.driverOutput.find(c.report), std::string::npos) << c.args[0] << "\n" << run.driverOutput;
  }
}

// --help must exit 0 and mention every option. An unparsable value must exit with status 2 and
// name both the value and the option.
TEST(SimProgram, HelpListsEveryOptionAndBadOptionsFail)
{
  ChildProcess help(SIM_PROGRAM, {"--help"});
  EXPECT_EQ(help.waitExit(30), 0);
  for (const char* option : {"--address", "--port", "--source-port", "--rate", "--frames", "--duration", "--layout",
                             "--source", "--mount", "--calib", "--radar", "--start-id", "--restart-every", "--no-time-sync",
                             "--ego-speed", "--clutter", "--heatmap", "--seed", "--loss", "--reorder", "--duplicate",
                             "--truncate", "--foreign", "--clean-edges", "--ledger", "--payload", "--maximal", "--help"})
    EXPECT_NE(help.output().find(option), std::string::npos) << option;

  ChildProcess bad(SIM_PROGRAM, {"--rate", "fast"});
  EXPECT_EQ(bad.waitExit(30), 2);
  EXPECT_NE(bad.output().find("bad value 'fast' for --rate"), std::string::npos) << bad.output();
}

// Several radars on one port are told apart by the address they send from:
// every datagram arrives from --source, and from --source-port when given too.
TEST(SimProgram, SendsFromTheSourceAddressGiven)
{
  // The receiver's family must match the destination: the IPv6 case sets --address ::1 to reach an
  // AF_INET6 receiver.
  const struct
  {
    int family;
    std::vector<std::string> args;
    std::string from;
    bool fromSourcePort;
  } cases[] = {
      {AF_INET, {"--source", "127.0.0.11"}, "127.0.0.11", false},
      {AF_INET, {"--source", "127.0.0.16"}, "127.0.0.16", true},
      {AF_INET, {}, "127.0.0.1", false},
      {AF_INET6, {"--address", "::1", "--source", "::1"}, "::1", false},
  };
  for (const auto& c : cases)
  {
    PlainReceiver receiver(c.family);
    ASSERT_TRUE(receiver.bound()) << c.from;
    std::vector<std::string> args{"--port", std::to_string(receiver.port()), "--frames", "3", "--rate", "20"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // A port is taken for every case, but it is passed only where fromSourcePort is set.
    const uint16_t sourcePort = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
    if (c.fromSourcePort) args.insert(args.end(), {"--source-port", std::to_string(sourcePort)});
    ChildProcess sim(SIM_PROGRAM, args);
    ASSERT_EQ(sim.waitExit(60), 0) << sim.output();
    EXPECT_NE(sim.output().find("send errors 0\n"), std::string::npos) << sim.output();
    const auto senders = receiver.senders();
    // Three frames give at least three datagrams.
    EXPECT_GE(senders.size(), 3u) << c.from;
    for (const auto& sender : senders)
    {
      EXPECT_EQ(sender.first, c.from);
      if (c.fromSourcePort)
      {
        EXPECT_EQ(sender.second, sourcePort);
      }
    }
  }
}

// An address the radar cannot send from ends the program before it sends,
// with one line naming the address and the status of a bad option.
TEST(SimProgram, SourceAddressesItCannotSendFromFailCleanly)
{
  // Each case gives the options and the exact line the program must print before it exits.
  const struct
  {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--source", "198.51.100.7"}, "radar_sim: --source 198.51.100.7 is not an address of this machine\n"},
      {{"--address", "::1", "--source", "2001:db8::7"},
       "radar_sim: --source 2001:db8::7 is not an address of this machine\n"},
      {{"--address", "::1", "--source", "127.0.0.11"},
       "radar_sim: --source 127.0.0.11 is an IPv4 address but --address ::1 is IPv6\n"},
      {{"--source", "radar7"}, "radar_sim: bad value 'radar7' for --source (see --help)\n"},
  };
  for (const auto& c : cases)
  {
    // The cases that start with --address target ::1, so their receiver is IPv6.
    PlainReceiver receiver(c.args.front() == "--address" ? AF_INET6 : AF_INET);
    std::vector<std::string> args{"--port", std::to_string(receiver.port()), "--frames", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildProcess sim(SIM_PROGRAM, args);
    // Exit status 2 is the same status the bad-option test expects.
    EXPECT_EQ(sim.waitExit(30), 2) << sim.output();
    EXPECT_NE(sim.output().find(c.line), std::string::npos) << sim.output();
    // "--source" appearing exactly once means a single line reports the problem.
    EXPECT_EQ(radar_test_support::countOf(sim.output(), "--source"), 1u) << sim.output();
    EXPECT_EQ(sim.output().find("radar_sim: sent"), std::string::npos) << sim.output();
    // An empty list, after senders() waits its second, shows that no datagram left the program.
    EXPECT_TRUE(receiver.senders().empty()) << c.line;
  }
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  // The private master is started before ros::init, which the node then registers with.
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_sim_with_driver", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  // This handle stays alive for all tests. Without it, the last handle in each runSimAgainstDriver
  // call would be destroyed and shut the node down between tests.
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}
