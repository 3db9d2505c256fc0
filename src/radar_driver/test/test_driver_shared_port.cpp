// Drivers sharing one UDP port, each given its radar's address: every
// driver assembles its own radar's frames only, and datagrams of any other
// sender are refused, counted on /diagnostics and named on the console.
// Without the address a driver keeps its port to itself.
#include <gtest/gtest.h>

#include <diagnostic_msgs/DiagnosticArray.h>

#include <map>

#include "driver_harness.h"

using namespace driver_test;
using namespace radar_driver;

namespace
{

std::vector<Param> sharedPortParams(const std::string& radarNum, uint16_t port, const std::string& radarAddress)
{
  std::vector<Param> params{{"receive_method", "socket"}, {"localIp", "127.0.0.1"},
                            {"localPort", std::to_string(port)}, {"radar_num", radarNum},
                            {"freq_check", std::vector<double>{10, 0}}};
  if (!radarAddress.empty()) params.emplace_back("radar_address", radarAddress);
  return params;
}

std::vector<uint32_t> frameIds(Collector<radar_msgs::RdInfo>& info)
{
  std::vector<uint32_t> ids;
  for (const auto& r : info.messages()) ids.push_back(r.frameID);
  return ids;
}

// The latest value of every key of every status on /diagnostics, by status name.
class DiagnosticValues
{
public:
  explicit DiagnosticValues(ros::NodeHandle& nh)
    : sub_(nh.subscribe<diagnostic_msgs::DiagnosticArray>(
          "/diagnostics", 100, [this](const diagnostic_msgs::DiagnosticArrayConstPtr& array) {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& status : array->status)
              for (const auto& kv : status.values) values_[status.name][kv.key] = kv.value;
          }))
  {
  }

  // "(absent)" until the status has the key.
  std::string value(const std::string& statusName, const std::string& key)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& status : values_)
      if (status.first.find(statusName) != std::string::npos && status.second.count(key) != 0)
        return status.second.at(key);
    return "(absent)";
  }

private:
  std::mutex mutex_;
  std::map<std::string, std::map<std::string, std::string>> values_;
  ros::Subscriber sub_;
};

TEST(SharedPort, EachDriverAssemblesOnlyItsRadarAndStrangersAreCounted)
{
  ros::NodeHandle nh;
  const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  auto first = startDriver("shared_71", sharedPortParams("71", port, "127.0.0.11"));
  Collector<radar_msgs::RdInfo> firstInfo(nh, "radar_info_71");
  Collector<radar_msgs::RdInfo> secondInfo(nh, "radar_info_72");
  DiagnosticValues diagnostics(nh);
  ASSERT_TRUE(first->waitForOutput(" *** start receive **** ", 30)) << first->output();
  EXPECT_TRUE(first->waitForOutput("UDP port " + std::to_string(port) + " is shared", 1)) << first->output();
  // Radar 2 sends before its driver runs: the first driver sees it unclaimed,
  // but its driver claims it soon enough not to be a stranger.
  UdpSender radar1(port, "127.0.0.11"), radar2(port, "127.0.0.12"), stranger(port, "127.0.0.99");
  radar2.send(encodeFrame(newLayoutFrame(199, 19, 30, 2), 300));
  auto second = startDriver("shared_72", sharedPortParams("72", port, "127.0.0.12"));
  ASSERT_TRUE(second->waitForOutput(" *** start receive **** ", 30)) << second->output();
  ASSERT_TRUE(spinUntil([&] { return firstInfo.connected() && secondInfo.connected(); }));

  // Interleaved datagram by datagram; the stranger sends well-formed frames
  // with frame IDs of both radars, and garbage.
  for (uint32_t k = 0; k < 10; ++k)
  {
    const auto own1 = encodeFrame(newLayoutFrame(100 + k, 10 + k, 30, 1), 300);
    const auto own2 = encodeFrame(newLayoutFrame(200 + k, 20 + k, 30, 2), 300);
    const auto forged = encodeFrame(newLayoutFrame(101 + k, 11 + k, 30, 3), 300);
    for (size_t d = 0; d < std::max({own1.size(), own2.size(), forged.size()}); ++d)
    {
      if (d < own1.size()) radar1.send(own1[d]);
      if (d < forged.size()) stranger.send(forged[d]);
      if (d < own2.size()) radar2.send(own2[d]);
    }
    stranger.send(Datagram(37, static_cast<uint8_t>(k)));
  }
  std::vector<uint32_t> want1, want2;
  for (uint32_t k = 0; k < 10; ++k)
  {
    want1.push_back(100 + k);
    want2.push_back(200 + k);
  }
  ASSERT_TRUE(spinUntil([&] { return firstInfo.size() >= 10 && secondInfo.size() >= 10; }))
      << first->output() << second->output();
  spinFor(0.5);
  EXPECT_EQ(frameIds(firstInfo), want1);
  EXPECT_EQ(frameIds(secondInfo), want2);

  // The stranger's unicast datagrams reach one of the two drivers, which
  // counts and names it.
  uint64_t counted = 0;
  ASSERT_TRUE(spinUntil([&] {
    counted = 0;
    for (const char* radar : {"radar 71", "radar 72"})
    {
      const std::string total = diagnostics.value(radar, "datagrams from other senders (total)");
      if (total != "(absent)") counted += std::stoull(total);
    }
    return counted >= 10 * (encodeFrame(newLayoutFrame(101, 11, 30, 3), 300).size() + 1);
  })) << counted;
  const std::string named = diagnostics.value("radar 71", "other senders, most datagrams first") +
                            diagnostics.value("radar 72", "other senders, most datagrams first");
  EXPECT_NE(named.find("127.0.0.99 ("), std::string::npos) << named;
  EXPECT_EQ(named.find("127.0.0.12"), std::string::npos) << named;
  EXPECT_NE((first->output() + second->output()).find("refuses datagrams from 127.0.0.99: not radar_address"),
            std::string::npos);
  EXPECT_EQ(diagnostics.value("radar 71", "radar address"), "127.0.0.11");
  EXPECT_TRUE(first->running());
  EXPECT_TRUE(second->running());
}

TEST(SharedPort, WithoutTheAddressADriverKeepsItsPort)
{
  struct Case
  {
    const char* name;
    const char* firstAddress;   // of the driver that binds first
    const char* secondAddress;  // of the driver that cannot
  };
  const std::vector<Case> cases = {
      {"two drivers without the address", "", ""},
      {"a shared driver after one without", "", "127.0.0.12"},
      {"one without after a shared driver", "127.0.0.11", ""},
  };
  int radar = 73;
  for (const Case& c : cases)
  {
    const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
    auto holder = startDriver("shared_" + std::to_string(radar), sharedPortParams(std::to_string(radar), port, c.firstAddress));
    ++radar;
    ASSERT_TRUE(holder->waitForOutput(" *** start receive **** ", 30)) << c.name << holder->output();
    auto refused = startDriver("shared_" + std::to_string(radar), sharedPortParams(std::to_string(radar), port, c.secondAddress));
    ++radar;
    EXPECT_TRUE(refused->waitForOutput("cannot bind UDP port " + std::to_string(port) + ": Address already in use", 30))
        << c.name << refused->output();
    EXPECT_TRUE(holder->running()) << c.name;
  }
}

TEST(SharedPort, LiveCaptureRefusesOtherSendersToo)
{
  if (::geteuid() != 0) GTEST_SKIP() << "live capture needs root; skipped";
  ros::NodeHandle nh;
  const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  Collector<radar_msgs::RdInfo> info(nh, "radar_info_78");
  auto node = startDriver("shared_78", {{"receive_method", "pcap"}, {"radar_num", "78"}, {"ipv", 4},
                                        {"freq_check", std::vector<double>{10, 0}},
                                        {"fliter_role", "udp and dst port " + std::to_string(port)},
                                        {"radar_address", "127.0.0.11"}});
  ASSERT_TRUE(node->waitForOutput("-----Radar 78: IPV4 -----", 30)) << node->output();
  ASSERT_TRUE(spinUntil([&] { return info.connected(); })) << node->output();

  // Nobody listens on the port; the capture sees both senders. Frames go
  // out until one comes through (the capture may start late).
  UdpSender radar(port, "127.0.0.11"), stranger(port, "127.0.0.99");
  uint32_t id = 1;
  ASSERT_TRUE(spinUntil([&] {
    stranger.send(encodeFrame(newLayoutFrame(900 + id, static_cast<uint16_t>(id), 8, 3), 200));
    radar.send(encodeFrame(newLayoutFrame(id, static_cast<uint16_t>(id), 8, 3), 200));
    ++id;
    return info.size() >= 3;
  }, 60)) << node->output();
  for (const uint32_t frame : frameIds(info)) EXPECT_LT(frame, 900u);
  EXPECT_TRUE(node->waitForOutput("refuses datagrams from 127.0.0.99: not radar_address 127.0.0.11", 10))
      << node->output();
}

TEST(SharedPort, AddressThatIsNoneIsRefusedAtStart)
{
  const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  auto node = startDriver("shared_79", sharedPortParams("79", port, "192.168.1.300"));
  EXPECT_TRUE(node->waitForOutput("RD_79 radar_address \"192.168.1.300\" is not an IPv4 or IPv6 address; no input is opened", 30))
      << node->output();
}

}  // namespace
