/*
 * Holds a sender's IP address as a family plus up to 16 raw bytes. It can be built from raw bytes,
 * text, a socket address or the header of a captured IP packet. Every route goes through
 * fromBytes, which folds IPv4-mapped IPv6 addresses to plain IPv4, so one sender compares equal
 * whichever way it arrived. text() turns the address back into standard notation.
 */
#include "radar_driver/sender_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace radar_driver
{
namespace
{
// The IPv4-mapped IPv6 prefix: ten zero bytes, then two 0xff bytes.
const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
}

SenderAddress SenderAddress::fromBytes(int family, const uint8_t* bytes)
{
  SenderAddress a;
  if (family == AF_INET6 && std::memcmp(bytes, kMappedPrefix, sizeof(kMappedPrefix)) == 0)
    return fromBytes(AF_INET, bytes + sizeof(kMappedPrefix));
  // Any other family yields a default, empty address.
  if (family != AF_INET && family != AF_INET6) return a;
  a.family_ = family;
  // Only 4 bytes are read for IPv4 and 16 for IPv6.
  std::memcpy(a.bytes_.data(), bytes, family == AF_INET ? 4 : 16);
  return a;
}

bool SenderAddress::parse(const std::string& text, SenderAddress& out)
{
  uint8_t bytes[16] = {};
  // IPv4 text is tried first and IPv6 only if that fails; on failure `out` is not changed.
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1)
    out = fromBytes(AF_INET, bytes);
  else if (inet_pton(AF_INET6, text.c_str(), bytes) == 1)
    out = fromBytes(AF_INET6, bytes);
  else
    return false;
  return true;
}

SenderAddress SenderAddress::fromSocket(const sockaddr* address, socklen_t length)
{
  if (address == nullptr) return SenderAddress();
  // The length check rejects a sockaddr too short for its family, and memcpy reads it into an
  // aligned local.
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in)))
  {
    sockaddr_in v4;
    std::memcpy(&v4, address, sizeof(v4));
    return fromBytes(AF_INET, reinterpret_cast<const uint8_t*>(&v4.sin_addr));
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6)))
  {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof(v6));
    return fromBytes(AF_INET6, v6.sin6_addr.s6_addr);
  }
  return SenderAddress();
}

SenderAddress SenderAddress::fromIpPacket(const uint8_t* packet, size_t length)
{
  if (length < 1) return SenderAddress();
  // The IP version is the high nibble of the first byte.
  const int version = packet[0] >> 4;
  // IPv4: source at byte 12 of a header of at least 20; IPv6: at byte 8 of 40.
  if (version == 4 && length >= 20) return fromBytes(AF_INET, packet + 12);
  if (version == 6 && length >= 40) return fromBytes(AF_INET6, packet + 8);
  return SenderAddress();
}

std::string SenderAddress::text() const
{
  char text[INET6_ADDRSTRLEN] = {};
  // An empty address, or one inet_ntop cannot format, gives an empty string.
  if (empty() || inet_ntop(family_, bytes_.data(), text, sizeof(text)) == nullptr) return "";
  return text;
}

}  // namespace radar_driver
