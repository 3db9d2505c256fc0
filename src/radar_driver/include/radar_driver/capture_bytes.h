// Builds capture files in memory, in every form the capture file reader
// takes: pcap with microsecond or nanosecond time stamps or the modified
// record headers, and pcapng with several interfaces, each in either byte
// order. libpcap's writer (CaptureFileWriter) knows only microsecond pcap in
// the host's byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "radar_driver/capture_file.h"
#include "radar_driver/capture_writer.h"

namespace radar_driver
{

enum class CaptureFormat
{
  Pcap,          // microsecond time stamps
  PcapNano,      // nanosecond time stamps
  PcapModified,  // microseconds, 24-byte record headers
  Pcapng,        // interfaces in microseconds (no resolution option)
  PcapngNano     // interfaces in nanoseconds (if_tsresol 9)
};

const char* captureFormatName(CaptureFormat format);

class CaptureBytes
{
public:
  // The file header, and for pcapng the section header and interface 0, of
  // link type `kind`.
  CaptureBytes(CaptureFormat format, bool bigEndian, LinkKind kind);

  // Another interface of a pcapng file, its time stamps `offsetSec` seconds
  // after what its records hold (if_tsoffset); returns its index. A pcap file
  // has one link type: there it returns 0 and writes nothing.
  uint32_t addInterface(LinkKind kind, int64_t offsetSec = 0);
  // One record of an already wrapped frame, on `interface` (pcapng).
  void writeFrame(const std::vector<uint8_t>& frame, const CaptureTime& time, uint32_t interface = 0);
  // Wraps the datagram for the interface's link type and writes it.
  void writeDatagram(const std::vector<uint8_t>& datagram, const CaptureTime& time,
                     const UdpEndpoints& endpoints = UdpEndpoints(), uint32_t interface = 0);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // False when the file cannot be written.
  bool save(const std::string& path) const;

private:
  void put16(std::vector<uint8_t>& out, uint16_t v) const;
  void put32(std::vector<uint8_t>& out, uint32_t v) const;
  void block(uint32_t type, const std::vector<uint8_t>& body);

  CaptureFormat format_;
  bool big_;
  std::vector<LinkKind> interfaces_;
  std::vector<uint8_t> bytes_;
};

}  // namespace radar_driver
