// The driver program as a node receiving on a UDP socket at a free loopback
// port, for tests that send it datagrams. Needs ros::init and a master.
#pragma once

#include <ros/ros.h>
#include <radar_test_support/processes.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Datagrams the kernel dropped at the UDP sockets bound to `port`
// (/proc/net/udp).
inline uint64_t kernelDropsAtPort(uint16_t port)
{
  std::ifstream in("/proc/net/udp");
  std::string line;
  std::getline(in, line);
  uint64_t drops = 0;
  while (std::getline(in, line))
  {
    std::istringstream fields(line);
    std::string slot, local, field, last;
    fields >> slot >> local;
    const size_t colon = local.find(':');
    if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
    while (fields >> field) last = field;
    drops += std::stoull(last);
  }
  return drops;
}

class SocketDriver
{
public:
  // Private parameters set after the ones above, so they may replace them.
  using Params = std::vector<std::pair<std::string, XmlRpc::XmlRpcValue>>;

  SocketDriver(const std::string& program, const std::string& node, const std::string& radarNum,
               const Params& extra = {})
    : port_(configure(node, radarNum, extra)), process_(program, {"__name:=" + node})
  {
  }

  uint16_t port() const { return port_; }
  radar_test_support::ChildProcess& process() { return process_; }

  // True once the node listens.
  bool receiving() const { return process_.waitForOutput("start receive", 60); }

private:
  static uint16_t configure(const std::string& node, const std::string& radarNum, const Params& extra)
  {
    const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
    // Set here rather than on the command line, where numbers would not stay strings.
    const std::string ns = "/" + node + "/";
    ros::param::set(ns + "freq_check", std::vector<double>{10.0, 1.0});
    ros::param::set(ns + "radar_num", radarNum);
    ros::param::set(ns + "receive_method", std::string("socket"));
    ros::param::set(ns + "localIp", std::string("127.0.0.1"));
    ros::param::set(ns + "localPort", std::to_string(port));
    for (const auto& p : extra) ros::param::set(ns + p.first, p.second);
    return port;
  }

  uint16_t port_;
  radar_test_support::ChildProcess process_;
};
