// Start-up lines and topics of the driver for given parameters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <regex>
#include <set>

#include "driver_harness.h"

using namespace driver_test;

namespace
{

// Asks the ROS master for every topic advertised right now and returns the names as a set, so that
// a comparison ignores order and duplicates. The tests call it again on each poll because the
// driver advertises its topics some time after it starts.
std::set<std::string> advertisedTopics()
{
  ros::master::V_TopicInfo topics;
  ros::master::getTopics(topics);
  std::set<std::string> names;
  for (const auto& t : topics) names.insert(t.name);
  return names;
}

// The output with the numbered device list (which depends on the machine)
// replaced by one line "<devices>".
std::string withoutDeviceList(const std::string& out)
{
  // Any run of matches of "digits, dot, space, rest of the line" collapses into one line. For
  // example, "1. eth0 ...\n2. any ...\n" becomes "<devices>\n", so the expected text does not
  // depend on the machine's interfaces.
  return std::regex_replace(out, std::regex("(\\d+\\. [^\\n]*\\n)+"), "<devices>\n");
}

TEST(DriverStartup, DefaultParametersLinesAndTopics)
{
  // Only freq_check is given, so the radar ID defaults to 1 (the "RD_1" prefix) and the time
  // offset defaults to zero.
  auto node = startDriver("radar_driver", {{"freq_check", std::vector<double>{10, 15}}});
  const std::string head = "RD_1 UDP data frequency check number and limit: 10, 15\n"
                           "RD_1 Time offset: 0.000000000 s\n"
                           "-----\tThe Radar ID is: 1 !!!!!\t-----\n";
  // The full capture start-up text (device, buffer, pcap filter) is compared only when running as
  // root. Otherwise only the three common head lines are checked, because what follows them is not
  // fixed.
  if (::geteuid() == 0)
  {
    // Waits for the last expected line with a timeout of 30, so that the whole start-up text is
    // present before it is compared. On failure, the output seen so far is printed.
    ASSERT_TRUE(node->waitForOutput("-----Radar 1: IPV4 -----\n", 30)) << node->output();
    // Default capture settings as they appear in the output: device "any", a buffer of 33554432
    // bytes (32 × 1024 × 1024), and a filter on port 9504 towards 192.168.1.203.
    EXPECT_EQ(withoutDeviceList(node->output()),
              head +
                  "<devices>\n"
                  "-----success: device: any-----\n"
                  "capture buffer: 33554432 bytes\n"
                  "\n"
                  "-----pcap filtterRole: src port 9504 and dst port 9504 and dst host 192.168.1.203; filterState: "
                  "0-----\n"
                  "-----Radar 1: IPV4 -----\n");
  }
  else
  {
    // Without root, only the radar ID line is awaited. The output is then compared over the length
    // of the head alone, so any later lines do not matter.
    ASSERT_TRUE(node->waitForOutput("-----\tThe Radar ID is", 30)) << node->output();
    EXPECT_EQ(node->output().substr(0, head.size()), head);
  }

  // Both "system_state" and "System_State" spellings are advertised, and both must be present.
  const std::set<std::string> expected = {"/Radar_point_1", "/Radar_od_1", "/Radar_point_1_system_info",
                                          "/Radar_point_1_system_state", "/Radar_point_1_System_State",
                                          "/radar_info_1", "/occupiedGrid_1", "/process_status_1",
                                          "/alarm_status_1", "/install_info_1", "/rf_status_1"};
  // Kept outside the lambda so that the last polled set is still visible after the wait ends.
  std::set<std::string> driverTopics;
  // Polls until the set matches exactly, because topics appear asynchronously. The set is cleared
  // on each try so that names from an earlier poll cannot linger.
  ASSERT_TRUE(waitUntil([&] {
    driverTopics.clear();
    // Picks this driver's topics out of everything on the master: names ending in "_1", or
    // containing "_1_" such as "/Radar_point_1_system_info". The size check keeps compare() from
    // being given a start before the string.
    for (const auto& t : advertisedTopics())
      if (t.size() > 2 && (t.compare(t.size() - 2, 2, "_1") == 0 || t.find("_1_") != std::string::npos))
        driverTopics.insert(t);
    return driverTopics == expected;
  }, 30)) << "topics differ";
}

TEST(DriverStartup, SocketModeLines)
{
  // A UDP port that is free on loopback at this moment, passed on to the driver as its local port.
  const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  // localPort and radar_num are given as strings here, so numeric text must be accepted. The
  // offset of 1 s plus 500000000 ns is printed as "1.500000000 s". Setting od_sw "old" and hm_sw 1
  // changes which topics are advertised.
  auto node = startDriver("socket_51", {{"receive_method", "socket"}, {"localIp", "127.0.0.1"},
                                        {"localPort", std::to_string(port)}, {"radar_num", "51"},
                                        {"freq_check", std::vector<double>{20, 9.5}}, {"time_offset_s", 1}, {"time_offset_ns", 500000000},
                                        {"od_sw", "old"}, {"hm_sw", 1},
                                        {"receive_buffer", 131072}});
  // The exact full output for socket mode, including the 131072-byte receive buffer that was both
  // asked for and granted.
  const std::string expected = "RD_51 UDP data frequency check number and limit: 20, 9.5\n"
                               "RD_51 Time offset: 1.500000000 s\n"
                               "-----\tThe Radar ID is: 51 !!!!!\t-----\n"
                               "socket\n"
                               " *** using IPV4 *** \n"
                               "127.0.0.1\t" + std::to_string(port) + "\n"
                               "socket receive buffer: 131072 bytes asked, 131072 granted\n"
                               " *** start receive **** \n\n\n";
  ASSERT_TRUE(node->waitForOutput(expected, 30)) << node->output();
  // Comparing the whole output, not just a prefix, means that any extra warning line fails the
  // test.
  EXPECT_EQ(node->output(), expected);
  // With od_sw "old" and hm_sw on, the track and heat-map topics exist, but the od topic must not.
  ASSERT_TRUE(waitUntil([&] {
    const auto topics = advertisedTopics();
    return topics.count("/Radar_track_51") && topics.count("/heatMap_51") && !topics.count("/Radar_od_51");
  }, 30));
}

TEST(DriverStartup, Ipv6SocketBindsAllAddresses)
{
  const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  // The port is passed as an int here, unlike the string in the IPv4 test. Only the printed IPv6
  // line with the address and port is checked.
  auto node = startDriver("socket_52", {{"receive_method", "socket"}, {"localIp", "fe80::1"},
                                        {"localPort", static_cast<int>(port)}, {"radar_num", "52"}, {"freq_check", std::vector<double>{10, 0}}});
  ASSERT_TRUE(node->waitForOutput(" *** start receive **** ", 30)) << node->output();
  EXPECT_NE(node->output().find(" *** using IPV6 *** \nfe80::1\t" + std::to_string(port) + "\n"), std::string::npos);
}

TEST(DriverStartup, BadParametersAreExplained)
{
  // With no freq_check at all, the driver reports that it is missing and then uses "10, 0".
  auto noFreq = startDriver("bad_53", {{"receive_method", "none"}, {"radar_num", "53"}});
  EXPECT_TRUE(noFreq->waitForOutput("RD_53 parameter freq_check is missing", 30)) << noFreq->output();
  EXPECT_TRUE(noFreq->waitForOutput("RD_53 UDP data frequency check number and limit: 10, 0\n", 30))
      << noFreq->output();

  // A port text that is not a number leads to a message and no input being opened. The node must
  // still be running afterwards.
  auto badPort = startDriver("bad_54", {{"receive_method", "socket"}, {"localPort", "95x4"}, {"radar_num", "54"},
                                        {"freq_check", std::vector<double>{10, 0}}});
  EXPECT_TRUE(badPort->waitForOutput("RD_54 localPort \"95x4\" is not a port number (1 to 65535); no input is opened",
                                     30)) << badPort->output();
  EXPECT_TRUE(badPort->running());

  // A freq_check with a single element counts as missing. An int radar_num of 12 yields both the
  // ID and the "RD_12" prefix.
  auto shortFreq = startDriver("bad_55", {{"receive_method", "none"}, {"radar_num", 12}, {"freq_check", std::vector<double>{5}}});
  EXPECT_TRUE(shortFreq->waitForOutput("-----\tThe Radar ID is: 12 !!!!!\t-----", 30)) << shortFreq->output();
  EXPECT_NE(shortFreq->output().find("RD_12 parameter freq_check is missing"), std::string::npos);

  // Wrong-typed numbers fall back to their defaults with a line each; the
  // node stays up and still receives.
  const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  // One wrong-typed value per parameter: strings for hm_sw, ego_yaw and time_offset_s, and a
  // double (1.5) for the integer receive_buffer.
  auto wrongTypes = startDriver("bad_57", {{"receive_method", "socket"}, {"localIp", "127.0.0.1"},
                                           {"localPort", std::to_string(port)}, {"radar_num", "57"},
                                           {"freq_check", std::vector<double>{10, 0}}, {"hm_sw", "on"},
                                           {"ego_yaw", "ten"}, {"receive_buffer", 1.5}, {"time_offset_s", "soon"}});
  // Each fallback line is awaited separately. The last entry shows that the node still reaches the
  // receive stage.
  for (const std::string& line : {std::string("parameter /bad_57/hm_sw is not an integer; using 0\n"),
                                  std::string("parameter /bad_57/ego_yaw is not a number; using 0\n"),
                                  std::string("parameter /bad_57/receive_buffer is not an integer; using 33554432\n"),
                                  std::string("parameter /bad_57/time_offset_s is not an integer; treated as not set\n"),
                                  std::string(" *** start receive **** ")})
    EXPECT_TRUE(wrongTypes->waitForOutput(line, 30)) << line << wrongTypes->output();
  EXPECT_TRUE(wrongTypes->running());
}

// As the viewers do: before any start-up line, topic or input.
TEST(DriverStartup, RadarNumberThatCannotNameATopicStopsWithAMessage)
{
  // A hyphenated radar_num cannot form a topic name. The node must exit with status 1 within the
  // timeout of 60.
  auto node = startDriver("bad_number", {{"radar_num", "front-left"}, {"freq_check", std::vector<double>{10, 0}}});
  EXPECT_EQ(1, node->waitExit(60)) << node->output();
  EXPECT_NE(std::string::npos, node->output().find("radar_num \"front-left\" cannot be part of a topic name ("))
      << node->output();
  // Proves that the driver stops before printing any of its normal start-up lines.
  EXPECT_EQ(std::string::npos, node->output().find("The Radar ID is")) << node->output();
}

TEST(DriverStartup, PortInUseIsReported)
{
  const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  const int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(port);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  auto node = startDriver("busy_56", {{"receive_method", "socket"}, {"localIp", "127.0.0.1"},
                                      {"localPort", std::to_string(port)}, {"radar_num", "56"}, {"freq_check", std::vector<double>{10, 0}}});
  EXPECT_TRUE(node->waitForOutput("cannot bind UDP port " + std::to_string(port), 30)) << node->output();
  // A bind failure is reported but does not end the node.
  EXPECT_TRUE(node->running());
  ::close(blocker);
}

}  // namespace
