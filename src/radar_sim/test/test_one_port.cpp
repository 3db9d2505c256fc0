// Six radars on one UDP port, told apart by their addresses: six simulated
// radars at 20 Hz with maximal frames send from six addresses to one port,
// and six drivers, each given its radar's "radar_address", run as programs
// and then as nodelets in one manager. A stranger sends well-formed frames
// and random datagrams to the same port. Each driver must publish exactly
// the frames of its own radar's ledger, whole, and name the stranger on
// /diagnostics. Over loopback (unicast), and over a veth link between two
// network namespaces to its broadcast address (root only).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <diagnostic_msgs/DiagnosticArray.h>
#include <radar_msgs/RdInfo.h>
#include <ros/ros.h>
#include <radar_test_support/processes.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "radar_sim/frame_ledger.h"
#include "veth_link.h"

using radar_test_support::ChildProcess;
using radar_test_support::countOf;
using radar_test_support::waitUntil;

namespace
{

const char kNodelet[] = "/usr/lib/nodelet/nodelet";
constexpr int kRadars = 6;
constexpr int kFrames = 60;  // 3 s at 20 Hz

veth_link::Link g_link;

// Where the radars send from and to, and how the programs reach that network.
struct Network
{
  std::string destination;                       // the port's host, or the link's broadcast address
  std::function<std::string(int)> radarAddress;  // radar 0 to 5
  std::string strangerAddress;
  bool overLink;                                 // the radars are at the far end of g_link
};

Network loopback()
{
  return {"127.0.0.1", [](int n) { return "127.0.0." + std::to_string(11 + n); }, "127.0.0.99", false};
}

class FrameIds
{
public:
  FrameIds(ros::NodeHandle& nh, const std::string& topic)
    : sub_(nh.subscribe<radar_msgs::RdInfo>(topic, 1000,
                                            [this](const radar_msgs::RdInfoConstPtr& m) {
                                              std::lock_guard<std::mutex> lock(mutex_);
                                              ids_.push_back(m->frameID);
                                            }))
  {
  }
  bool connected() const { return sub_.getNumPublishers() > 0; }
  std::vector<uint32_t> ids()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_;
  }

private:
  std::mutex mutex_;
  std::vector<uint32_t> ids_;
  ros::Subscriber sub_;
};

// The latest values of the reception status of each radar.
class ReceptionValues
{
public:
  explicit ReceptionValues(ros::NodeHandle& nh)
    : sub_(nh.subscribe<diagnostic_msgs::DiagnosticArray>(
          "/diagnostics", 100, [this](const diagnostic_msgs::DiagnosticArrayConstPtr& array) {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& status : array->status)
              for (const auto& kv : status.values) values_[status.hardware_id][kv.key] = kv.value;
          }))
  {
  }
  std::string value(int radar, const std::string& key)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& values = values_["radar " + std::to_string(radar)];
    const auto found = values.find(key);
    return found == values.end() ? "(absent)" : found->second;
  }

private:
  std::mutex mutex_;
  std::map<std::string, std::map<std::string, std::string>> values_;
  ros::Subscriber sub_;
};

std::vector<uint32_t> ledgerIds(const std::string& path)
{
  std::ifstream in(path);
  std::vector<radar_sim::LedgerEntry> entries;
  EXPECT_TRUE(radar_sim::readLedger(in, entries)) << path;
  std::vector<uint32_t> ids;
  for (const auto& e : entries) ids.push_back(e.frameId);
  return ids;
}

ChildProcess* sender(std::vector<std::unique_ptr<ChildProcess>>& processes, const Network& net,
                     std::vector<std::string> args)
{
  args.insert(args.begin(), SIM_PROGRAM);
  processes.emplace_back(net.overLink ? new ChildProcess(veth_link::Link::kIp, g_link.inSender(args))
                                      : new ChildProcess(args.front(), {args.begin() + 1, args.end()}));
  return processes.back().get();
}

void runSixRadars(const Network& net, bool nodelets, const std::string& label)
{
  ros::NodeHandle nh;
  const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  const std::string dir = radar_test_support::makeTempDir("one_port");
  const std::string ns = "/" + label;
  std::vector<std::unique_ptr<ChildProcess>> processes;
  std::unique_ptr<ChildProcess> manager;
  if (nodelets)
    manager.reset(new ChildProcess(kNodelet, {"manager", "__name:=radar_manager", "__ns:=" + label,
                                              "_num_worker_threads:=4"}));
  std::vector<std::unique_ptr<FrameIds>> published;
  for (int n = 0; n < kRadars; ++n)
  {
    const std::string node = ns + "/radar_driver_" + std::to_string(n);
    ros::param::set(node + "/radar_num", std::to_string(n));
    ros::param::set(node + "/receive_method", std::string("socket"));
    ros::param::set(node + "/localIp", std::string("0.0.0.0"));
    ros::param::set(node + "/localPort", std::to_string(port));
    ros::param::set(node + "/radar_address", net.radarAddress(n));
    ros::param::set(node + "/freq_check", std::vector<double>{10.0, 1.0});
    const std::string name = "__name:=radar_driver_" + std::to_string(n);
    if (nodelets)
      processes.emplace_back(new ChildProcess(kNodelet, {"load", "radar_driver/DriverNodelet", "radar_manager", name,
                                                         "__ns:=" + label}));
    else
      processes.emplace_back(new ChildProcess(DRIVER_PROGRAM, {name, "__ns:=" + label}));
    published.emplace_back(new FrameIds(nh, ns + "/radar_info_" + std::to_string(n)));
  }
  auto outputs = [&] {
    std::string text = manager ? manager->output() : "";
    for (const auto& p : processes) text += p->output();
    return text;
  };
  ASSERT_TRUE(waitUntil([&] { return countOf(outputs(), " *** start receive **** ") == kRadars; }, 60)) << outputs();
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& p : published)
          if (!p->connected()) return false;
        return true;
      },
      60, [] { ros::spinOnce(); }))
      << outputs();
  ReceptionValues reception(nh);

  // The stranger forges frames with radar 0's frame IDs, and sends random
  // and malformed datagrams between them.
  const std::string portText = std::to_string(port);
  std::vector<ChildProcess*> radars;
  for (int n = 0; n < kRadars; ++n)
    radars.push_back(sender(processes, net,
                            {"--address", net.destination, "--port", portText, "--source", net.radarAddress(n),
                             "--maximal", "--rate", "20", "--frames", std::to_string(kFrames), "--start-id",
                             std::to_string(1000 * (n + 1)), "--ledger", dir + "/radar" + std::to_string(n) + ".ledger"}));
  ChildProcess* stranger = sender(processes, net,
                                  {"--address", net.destination, "--port", portText, "--source", net.strangerAddress,
                                   "--rate", "20", "--frames", std::to_string(kFrames), "--start-id", "1000",
                                   "--foreign", "0.3", "--truncate", "0.1"});
  for (ChildProcess* sim : radars) ASSERT_EQ(0, sim->waitExit(120)) << sim->output();
  ASSERT_EQ(0, stranger->waitExit(120)) << stranger->output();

  for (int n = 0; n < kRadars; ++n)
  {
    const std::vector<uint32_t> want = ledgerIds(dir + "/radar" + std::to_string(n) + ".ledger");
    ASSERT_EQ(want.size(), static_cast<size_t>(kFrames)) << label << " radar " << n;
    EXPECT_TRUE(waitUntil([&] { return published[n]->ids().size() >= want.size(); }, 30, [] { ros::spinOnce(); }))
        << label << " radar " << n;
    EXPECT_EQ(published[n]->ids(), want) << label << " radar " << n << "\n" << outputs();
  }
  // Every driver has reported its whole run; no datagram of its own radar
  // was refused, and the stranger is named by at least one.
  std::string named;
  EXPECT_TRUE(waitUntil(
      [&] {
        named.clear();
        for (int n = 0; n < kRadars; ++n)
        {
          if (reception.value(n, "frames complete (total)") != std::to_string(kFrames)) return false;
          named += reception.value(n, "other senders, most datagrams first");
        }
        return named.find(net.strangerAddress + " (") != std::string::npos;
      },
      30, [] { ros::spinOnce(); }))
      << label << ": " << named;
  for (int n = 0; n < kRadars; ++n)
  {
    EXPECT_EQ(reception.value(n, "datagrams refused (total)"), "0") << label << " radar " << n;
    EXPECT_EQ(reception.value(n, "frames lost (total)"), "0") << label << " radar " << n;
    EXPECT_EQ(reception.value(n, "radar address"), net.radarAddress(n)) << label << " radar " << n;
  }
  EXPECT_NE(outputs().find("refuses datagrams from " + net.strangerAddress), std::string::npos) << outputs();
  for (auto& p : processes) p->stop();
  if (manager) manager->stop();
}

TEST(OnePort, SixRadarsOverLoopbackAsPrograms) { runSixRadars(loopback(), false, "programs"); }

TEST(OnePort, SixRadarsOverLoopbackAsNodelets) { runSixRadars(loopback(), true, "nodelets"); }

Network broadcastLink()
{
  return {g_link.broadcast, [](int n) { return g_link.senderAddress(11 + n); }, g_link.senderAddress(99),
          true};
}

TEST(OnePort, SixRadarsBroadcastOnALinkAsPrograms)
{
  if (!g_link.ready()) GTEST_SKIP() << g_link.why();
  runSixRadars(broadcastLink(), false, "broadcast_programs");
}

TEST(OnePort, SixRadarsBroadcastOnALinkAsNodelets)
{
  if (!g_link.ready()) GTEST_SKIP() << g_link.why();
  runSixRadars(broadcastLink(), true, "broadcast_nodelets");
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  // When root, everything runs in the link's receiving namespace, loopback included.
  g_link.build("one_port", {11, 12, 13, 14, 15, 16, 99});
  int result = 0;
  {
    radar_test_support::RosMaster master;
    ros::init(argc, argv, "test_one_port", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
    result = RUN_ALL_TESTS();
    ros::shutdown();
  }
  g_link.remove();
  return result;
}
