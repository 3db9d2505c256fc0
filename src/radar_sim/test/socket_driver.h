// The driver program as a node receiving on a UDP socket at a free loopback
// port, for tests that send it datagrams. Needs ros::init and a master.
#pragma once

#include <ros/ros.h>
#include <radar_test_support/processes.h>

#include <string>
#include <vector>

class SocketDriver
{
public:
  SocketDriver(const std::string& program, const std::string& node, const std::string& radarNum)
    : port_(configure(node, radarNum)), process_(program, {"__name:=" + node})
  {
  }

  uint16_t port() const { return port_; }
  radar_test_support::ChildProcess& process() { return process_; }

  // True once the node listens.
  bool receiving() const { return process_.waitForOutput("start receive", 60); }

private:
  static uint16_t configure(const std::string& node, const std::string& radarNum)
  {
    const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
    // Set here rather than on the command line, where numbers would not stay strings.
    const std::string ns = "/" + node + "/";
    ros::param::set(ns + "freq_check", std::vector<double>{10.0, 1.0});
    ros::param::set(ns + "radar_num", radarNum);
    ros::param::set(ns + "receive_method", std::string("socket"));
    ros::param::set(ns + "localIp", std::string("127.0.0.1"));
    ros::param::set(ns + "localPort", std::to_string(port));
    return port;
  }

  uint16_t port_;
  radar_test_support::ChildProcess process_;
};
