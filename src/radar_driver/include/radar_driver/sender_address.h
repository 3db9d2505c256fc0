// The IPv4 or IPv6 address a datagram came from. An IPv4 address seen by an
// IPv6 socket (::ffff:a.b.c.d) is kept as the IPv4 address, so that both
// compare equal. No ROS.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace radar_driver
{

class SenderAddress
{
public:
  SenderAddress() = default;

  // False when `text` is no IPv4 or IPv6 address.
  static bool parse(const std::string& text, SenderAddress& out);
  // The address of a socket address (AF_INET or AF_INET6); empty otherwise.
  static SenderAddress fromSocket(const sockaddr* address, socklen_t length);
  // The source of the IPv4 or IPv6 packet at `packet`; empty when cut short.
  static SenderAddress fromIpPacket(const uint8_t* packet, size_t length);
  // 4 or 16 bytes of an address in network byte order.
  static SenderAddress fromBytes(int family, const uint8_t* bytes);

  bool empty() const { return family_ == 0; }
  bool isIpv4() const { return family_ == AF_INET; }
  // 4 or 16 bytes in network byte order.
  const uint8_t* bytes() const { return bytes_.data(); }
  std::string text() const;

  bool operator==(const SenderAddress& other) const { return family_ == other.family_ && bytes_ == other.bytes_; }
  bool operator!=(const SenderAddress& other) const { return !(*this == other); }
  bool operator<(const SenderAddress& other) const
  {
    return family_ != other.family_ ? family_ < other.family_ : bytes_ < other.bytes_;
  }

private:
  int family_ = 0;  // AF_INET, AF_INET6, or 0 for none
  std::array<uint8_t, 16> bytes_{};
};

}  // namespace radar_driver
