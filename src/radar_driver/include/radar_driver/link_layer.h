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

// Link types findUdpPayload handles.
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
