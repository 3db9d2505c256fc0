#pragma once

#include <cstdint>
#include <string>

#include "radar_driver/packet_source.h"

namespace radar_driver
{

// A UDP socket bound to all local addresses on `port`; `ipv4` chooses the
// address family. The kernel is asked for `receiveBuffer` bytes of receive
// buffer, so that datagrams arriving while a frame is decoded wait there.
// Datagrams the kernel drops for a full buffer are counted (SO_RXQ_OVFL).
class UdpSocketSource : public PacketSource
{
public:
  UdpSocketSource(bool ipv4, const std::string& localIp, int port, int receiveBuffer)
    : ipv4_(ipv4), localIp_(localIp), port_(port), receiveBuffer_(receiveBuffer)
  {
  }
  ~UdpSocketSource() override;

  int open() override;
  void announce() override;
  Read next(uint8_t* out, size_t capacity, size_t& length) override;
  void stop() override;

private:
  bool ipv4_;
  std::string localIp_;
  int port_;
  int receiveBuffer_;
  int fd_ = -1;
  uint32_t lastDropCount_ = 0;  // the kernel's drop count at the last datagram
};

}  // namespace radar_driver
