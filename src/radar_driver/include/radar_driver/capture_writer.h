// Writes radar datagrams into capture files (libpcap's dump format) wrapped
// in UDP, IPv4 or IPv6 and one of several link-layer headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <radar_common/file_output.h>

struct pcap;
struct pcap_dumper;

namespace radar_driver
{

enum class LinkKind
{
  Ethernet,
  LinuxCooked,   // Linux cooked capture v1, as on the "any" device
  LinuxCooked2,  // Linux cooked capture v2
  RawIp,
  Null,          // BSD loopback, host byte order family
  Loop           // BSD loopback, network byte order family
};

int linkTypeFor(LinkKind kind);

struct UdpEndpoints
{
  bool ipv6 = false;
  std::array<uint8_t, 4> source4{{192, 168, 1, 200}};
  std::array<uint8_t, 4> destination4{{192, 168, 1, 203}};
  std::array<uint8_t, 16> source6{{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  std::array<uint8_t, 16> destination6{{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
  uint16_t sourcePort = 9504;
  uint16_t destinationPort = 9504;
  // IPv4 options (padded to a multiple of 4 bytes with end-of-option bytes).
  size_t ipv4OptionBytes = 0;
  // IP protocol of the payload; anything but 17 makes it "not UDP" (the UDP
  // header is then written anyway, as opaque bytes).
  uint8_t ipProtocol = 17;
  // IPv4: identification and "don't fragment"; IPv6: the fragment header's
  // identification when wrapFragments splits the datagram.
  uint32_t ipId = 0;
  bool dontFragment = true;
  // 802.1Q tags between the Ethernet addresses and the EtherType, outermost
  // first (Ethernet only); with more than one, the outer ones are 802.1ad.
  std::vector<uint16_t> vlanIds;
};

// The datagram inside UDP, IP and the link-layer header of `kind`, with the
// IPv4 header checksum and the UDP checksum (over IPv4 or IPv6) filled in.
std::vector<uint8_t> wrapDatagram(LinkKind kind, const UdpEndpoints& endpoints, const std::vector<uint8_t>& datagram);

// What a link of `mtu` bytes carries of the datagram: its IP packet as it
// is when it fits, else the IP fragments a sending host makes of it, each
// of at most `mtu` bytes, in order.
std::vector<std::vector<uint8_t>> wrapFragments(LinkKind kind, const UdpEndpoints& endpoints,
                                                const std::vector<uint8_t>& datagram, size_t mtu);

// libpcap's writer into a file that takes its name only when complete: it is
// written under a temporary name and renamed by close() (or the destructor);
// after a write error nothing is left under either name.
class CaptureFileWriter
{
public:
  CaptureFileWriter(const std::string& path, LinkKind kind);
  ~CaptureFileWriter();
  CaptureFileWriter(const CaptureFileWriter&) = delete;
  CaptureFileWriter& operator=(const CaptureFileWriter&) = delete;

  // Open, and no write has failed.
  bool ok() const { return dumper_ != nullptr && !file_.failed(); }
  LinkKind kind() const { return kind_; }
  // "cannot write PATH: REASON" once opening or a write failed.
  std::string error() const { return file_.error(); }

  // Writes an already wrapped frame with a capture time in seconds. False
  // once a write has failed.
  bool writeFrame(const std::vector<uint8_t>& frame, double timestamp);
  // Wraps the datagram for this file's link type and writes it.
  bool writeDatagram(const std::vector<uint8_t>& datagram, double timestamp, const UdpEndpoints& endpoints = UdpEndpoints());
  // Completes the file. False with error() when it could not be written
  // (or was never opened); a second call gives the first one's result.
  bool close();

private:
  bool checkStream();

  LinkKind kind_;
  radar_common::AtomicFile file_;
  pcap* handle_ = nullptr;
  pcap_dumper* dumper_ = nullptr;
  bool closed_ = false;  // committed under its name
};

}  // namespace radar_driver
