/*
 * Finds the UDP payload in a captured frame for the pcap link types linkTypeSupported accepts.
 * findIpPacket steps over the link-layer header to where IP starts, and gives the IP version where
 * that header states it. findUdpPayload then parses IPv4 or IPv6 up to UDP and returns a pointer
 * into the frame with the payload length. IP fragments and non-UDP packets come back as NotUdp.
 * datagramAfterSkip instead drops a fixed number of leading bytes.
 */
#include "radar_driver/link_layer.h"

#include <pcap/dlt.h>

#include "radar_driver/byte_order.h"

#ifndef DLT_LINUX_SLL2
// Defined when the pcap header lacks it, so the switches compile.
#define DLT_LINUX_SLL2 276
#endif

namespace radar_driver
{
namespace
{

constexpr uint16_t kEtherIPv4 = 0x0800;
constexpr uint16_t kEtherIPv6 = 0x86DD;
constexpr uint16_t kEtherVlan = 0x8100;
constexpr uint16_t kEtherQinQ = 0x88A8;
constexpr uint8_t kProtoUdp = 17;
constexpr size_t kUdpHeaderSize = 8;

// The length comes from the UDP length field, so trailing bytes such as Ethernet padding are left
// out; a length of exactly 8 gives an empty payload.
LinkParse udpPayload(const uint8_t* p, size_t n, const uint8_t*& payload, size_t& payloadLength)
{
  if (n < kUdpHeaderSize) return LinkParse::Truncated;
  const uint16_t udpLength = loadU16BE(p + 4);
  if (udpLength < kUdpHeaderSize) return LinkParse::Truncated;
  if (udpLength > n) return LinkParse::Truncated;
  payload = p + kUdpHeaderSize;
  payloadLength = udpLength - kUdpHeaderSize;
  return LinkParse::Udp;
}

LinkParse ipv4(const uint8_t* p, size_t n, const uint8_t*& payload, size_t& payloadLength)
{
  if (n < 20) return LinkParse::Truncated;
  if ((p[0] >> 4) != 4) return LinkParse::NotUdp;
  const size_t headerLength = static_cast<size_t>(p[0] & 0x0F) * 4;
  if (headerLength < 20) return LinkParse::NotUdp;
  if (n < headerLength) return LinkParse::Truncated;
  const uint16_t fragment = loadU16BE(p + 6);
  const bool moreFragments = (fragment & 0x2000) != 0;
  const uint16_t fragmentOffset = fragment & 0x1FFF;
  // Every fragment, the first included, is NotUdp.
  if (p[9] != kProtoUdp || moreFragments || fragmentOffset != 0) return LinkParse::NotUdp;
  size_t total = loadU16BE(p + 2);
  if (total < headerLength) return LinkParse::NotUdp;
  if (total > n) total = n;  // capture cut short; the UDP length check decides
  return udpPayload(p + headerLength, total - headerLength, payload, payloadLength);
}

LinkParse ipv6(const uint8_t* p, size_t n, const uint8_t*& payload, size_t& payloadLength)
{
  if (n < 40) return LinkParse::Truncated;
  if ((p[0] >> 4) != 6) return LinkParse::NotUdp;
  uint8_t next = p[6];
  size_t pos = 40;
  // end is where the IP payload ends, cut to the captured bytes.
  size_t end = 40 + static_cast<size_t>(loadU16BE(p + 4));
  if (end > n) end = n;
  // Hop-by-hop, routing and destination options headers may precede UDP.
  while (next == 0 || next == 43 || next == 60)
  {
    // Needs 8 bytes at pos, the smallest extension header, before reading its two fields.
    if (end < pos + 8) return LinkParse::Truncated;
    next = p[pos];
    pos += (static_cast<size_t>(p[pos + 1]) + 1) * 8;
  }
  // A fragment header (44) ends the walk, so IPv6 fragments are NotUdp.
  if (next != kProtoUdp) return LinkParse::NotUdp;
  if (pos > end) return LinkParse::Truncated;
  return udpPayload(p + pos, end - pos, payload, payloadLength);
}

// Where IP starts behind a link-layer header: `version` 4 or 6 as the
// header says, 0 when only the packet's first nibble tells.
IpFound ipByEtherType(uint16_t type, size_t offset, size_t& ipOffset, int& version)
{
  if (type != kEtherIPv4 && type != kEtherIPv6) return IpFound::NotIp;
  ipOffset = offset;
  version = type == kEtherIPv4 ? 4 : 6;
  return IpFound::Ip;
}

// BSD loopback families: AF_INET is 2 everywhere, AF_INET6 differs by system.
IpFound ipByFamily(uint32_t family, size_t& ipOffset, int& version)
{
  ipOffset = 4;
  if (family == 2)
    version = 4;
  else if (family == 10 || family == 24 || family == 28 || family == 30)
    version = 6;
  else
    return IpFound::NotIp;
  return IpFound::Ip;
}

}  // namespace

bool linkTypeSupported(int linkType)
{
  // Keep in step with the cases findIpPacket handles.
  switch (linkType)
  {
    case DLT_EN10MB:
    case DLT_LINUX_SLL:
    case DLT_LINUX_SLL2:
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6:
    case DLT_NULL:
    case DLT_LOOP:
      return true;
    default:
      return false;
  }
}

SkipResult datagramAfterSkip(size_t caplen, size_t skip, size_t capacity, size_t& length)
{
  // e.g. caplen 1042 with skip 42 gives 1000 bytes if capacity is at least 1000.
  if (caplen < skip) return SkipResult::ShorterThanSkip;
  if (caplen - skip > capacity) return SkipResult::TooLong;
  length = caplen - skip;
  return SkipResult::Datagram;
}

IpFound findIpPacket(int linkType, const uint8_t* frame, size_t caplen, size_t& ipOffset, int& version)
{
  switch (linkType)
  {
    case DLT_EN10MB:
    {
      size_t pos = 12;
      if (caplen < pos + 2) return IpFound::Truncated;
      uint16_t type = loadU16BE(frame + pos);
      while (type == kEtherVlan || type == kEtherQinQ)
      {
        // Each 802.1Q or 802.1ad tag adds 4 bytes: one tag puts the type at 16 and IP at 18.
        pos += 4;
        if (caplen < pos + 2) return IpFound::Truncated;
        type = loadU16BE(frame + pos);
      }
      return ipByEtherType(type, pos + 2, ipOffset, version);
    }
    case DLT_LINUX_SLL:
      if (caplen < 16) return IpFound::Truncated;
      // The 16-byte cooked header ends with the protocol.
      return ipByEtherType(loadU16BE(frame + 14), 16, ipOffset, version);
    case DLT_LINUX_SLL2:
      if (caplen < 20) return IpFound::Truncated;
      // SLL2 puts the protocol first in a 20-byte header.
      return ipByEtherType(loadU16BE(frame), 20, ipOffset, version);
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6:
      ipOffset = 0;
      // Raw IP gives version 0, leaving the first nibble to decide.
      version = linkType == DLT_IPV4 ? 4 : linkType == DLT_IPV6 ? 6 : 0;
      return IpFound::Ip;
    case DLT_NULL:
    {
      if (caplen < 4) return IpFound::Truncated;
      // Host byte order of the capturing machine: accept either.
      uint32_t family = loadU32(frame);
      // A small family read in the other byte order exceeds 0xFFFF, so it is read again
      // big-endian.
      if (family > 0xFFFF) family = loadU32BE(frame);
      return ipByFamily(family, ipOffset, version);
    }
    case DLT_LOOP:
      if (caplen < 4) return IpFound::Truncated;
      return ipByFamily(loadU32BE(frame), ipOffset, version);
    default:
      return IpFound::UnsupportedLink;
  }
}

LinkParse findUdpPayload(int linkType, const uint8_t* frame, size_t caplen, const uint8_t*& payload,
                         size_t& payloadLength)
{
  size_t offset = 0;
  int version = 0;
  switch (findIpPacket(linkType, frame, caplen, offset, version))
  {
    case IpFound::Ip:
      break;
    case IpFound::NotIp:
      return LinkParse::NotUdp;
    case IpFound::Truncated:
      return LinkParse::Truncated;
    case IpFound::UnsupportedLink:
      return LinkParse::UnsupportedLink;
  }
  const uint8_t* ip = frame + offset;
  const size_t n = caplen - offset;
  // A version named by the link layer wins over the packet's own nibble.
  if (version == 4) return ipv4(ip, n, payload, payloadLength);
  if (version == 6) return ipv6(ip, n, payload, payloadLength);
  if (n < 1) return LinkParse::Truncated;
  if ((ip[0] >> 4) == 4) return ipv4(ip, n, payload, payloadLength);
  if ((ip[0] >> 4) == 6) return ipv6(ip, n, payload, payloadLength);
  return LinkParse::NotUdp;
}

}  // namespace radar_driver
