// Shared pieces of the driver's integration tests: the driver program as a
// child process, a UDP sender on loopback and message collectors.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <radar_msgs/RadarTarget.h>
#include <radar_msgs/RdInfo.h>
#include <ros/ros.h>

#include <radar_test_support/processes.h>

#include "radar_driver/frame_samples.h"
#include "radar_driver/frame_encoder.h"

namespace driver_test
{

using radar_test_support::ChildProcess;
using radar_test_support::waitUntil;

inline void spinFor(double seconds)
{
  waitUntil([] { return false; }, seconds, [] { ros::spinOnce(); });
}

inline bool spinUntil(const std::function<bool()>& condition, double seconds = 30.0)
{
  return waitUntil(condition, seconds, [] { ros::spinOnce(); });
}

// A private parameter of the driver as the parameter server holds it.
struct Param
{
  Param(const char* key, const char* text) : key(key), value(std::string(text)) {}
  Param(const char* key, const std::string& text) : key(key), value(text) {}
  Param(const char* key, int number) : key(key), value(number) {}
  Param(const char* key, double number) : key(key), value(number) {}
  Param(const char* key, std::vector<double> list) : key(key)
  {
    value.setSize(static_cast<int>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) value[static_cast<int>(i)] = list[i];
  }
  std::string key;
  XmlRpc::XmlRpcValue value;
};

// The driver under the node name `name` with the given private parameters,
// set on the master before it starts.
inline std::unique_ptr<ChildProcess> startDriver(const std::string& name, const std::vector<Param>& params)
{
  for (const Param& p : params) ros::param::set("/" + name + "/" + p.key, p.value);
  return std::unique_ptr<ChildProcess>(new ChildProcess(NODE_PROGRAM, {"__name:=" + name}));
}

// Sends to `port` on 127.0.0.1, from the loopback address `source` when given.
class UdpSender
{
public:
  explicit UdpSender(uint16_t port, const char* source = nullptr) : fd_(::socket(AF_INET, SOCK_DGRAM, 0))
  {
    to_.sin_family = AF_INET;
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to_.sin_port = htons(port);
    if (source == nullptr) return;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof(from)) != 0)
      throw std::runtime_error(std::string("cannot send from ") + source);
  }
  ~UdpSender() { ::close(fd_); }

  void send(const std::vector<uint8_t>& datagram)
  {
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof(to_));
    // Keep well below the receive buffer of a busy machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void send(const std::vector<radar_driver::Datagram>& datagrams)
  {
    for (const auto& d : datagrams) send(d);
  }

private:
  int fd_;
  sockaddr_in to_{};
};

template <typename M>
class Collector
{
public:
  Collector(ros::NodeHandle& nh, const std::string& topic)
    : sub_(nh.subscribe<M>(topic, 1000, [this](const boost::shared_ptr<const M>& m) {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(*m);
      }))
  {
  }

  bool connected() const { return sub_.getNumPublishers() > 0; }
  size_t size()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }
  std::vector<M> messages()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  bool waitFor(size_t count, double seconds = 30.0)
  {
    return spinUntil([&] { return size() >= count; }, seconds);
  }

private:
  std::mutex mutex_;
  std::vector<M> messages_;
  ros::Subscriber sub_;
};

}  // namespace driver_test
