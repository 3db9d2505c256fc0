// Finds the UDP payload in a captured link-layer frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace radar_driver
{

enum class LinkParse
{
  Udp,              // payload/payloadLength set
  NotUdp,           // another protocol, an IP fragment, or a frame that is no IP
  Truncated,        // headers or the UDP payload cut short by the capture
  UnsupportedLink   // link type not handled
};

// `linkType` is the pcap DLT value of the capture.
LinkParse findUdpPayload(int linkType, const uint8_t* frame, size_t caplen, const uint8_t*& payload,
                         size_t& payloadLength);

enum class IpFound
{
  Ip,              // ipOffset/version set
  NotIp,           // another network protocol
  Truncated,       // the link-layer header is cut short
  UnsupportedLink  // link type not handled
};

// Where the IP packet of a captured frame starts: `ipOffset` bytes in, of IP
// `version` 4 or 6 as the link layer says, or 0 when only the packet's first
// nibble tells (raw IP).
IpFound findIpPacket(int linkType, const uint8_t* frame, size_t caplen, size_t& ipOffset, int& version);

// Link types findUdpPayload and findIpPacket handle.
bool linkTypeSupported(int linkType);

enum class SkipResult
{
  Datagram,         // `length` bytes follow the skipped header bytes
  ShorterThanSkip,  // the captured frame ends inside the bytes to skip
  TooLong           // what follows does not fit `capacity`
};

// Live capture takes the datagram as everything after a fixed number of
// leading bytes.
SkipResult datagramAfterSkip(size_t caplen, size_t skip, size_t capacity, size_t& length);

}  // namespace radar_driver
