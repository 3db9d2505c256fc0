// What a capture file record gives the driver: its UDP datagram, or why not.
// The replay and the offline converter take records alike through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "radar_driver/capture_file.h"
#include "radar_driver/capture_filter.h"
#include "radar_driver/ip_reassembler.h"

namespace radar_driver
{

enum class RecordContent
{
  Datagram,   // datagram/length set
  Filtered,   // the filter rejects it (filterError says why when the filter does not suit its link type)
  NotUdp,     // another protocol, or no IP at all
  CutShort,   // its headers or UDP payload are cut short
  OtherLink,  // a link type the driver cannot read
  Oversized,  // a UDP payload longer than `capacity`; length set
  Fragment    // an IP fragment that completed no datagram (held for reassembly, or dropped)
};

// The record's UDP payload, in place inside the record, when `filter` passes
// it and it fits `capacity` bytes. An IP fragment is NotUdp here.
RecordContent recordDatagram(const CaptureRecord& record, CaptureFilter& filter, size_t capacity,
                             const uint8_t*& datagram, size_t& length, std::string& filterError);

// Records one after the other, their IP fragments put back together first.
// The filter decides on a reassembled datagram as on a record holding it
// whole: the last fragment's link-layer header, then the IP packet. A
// reassembled UDP payload longer than `capacity` is cut to `capacity` bytes,
// as a socket reading into a buffer of that size cuts it.
class RecordDatagrams
{
public:
  explicit RecordDatagrams(const ReassemblyLimits& limits = ReassemblyLimits()) : reassembler_(limits) {}

  // Any record, at the time of its capture.
  RecordContent take(const CaptureRecord& record, CaptureFilter& filter, size_t capacity, const uint8_t*& datagram,
                     size_t& length, std::string& filterError);
  // Only an IP fragment, arrived at `nowNs` on the caller's clock: false for
  // any other record, which the caller reads its own way.
  bool takeFragment(const CaptureRecord& record, int64_t nowNs, CaptureFilter& filter, size_t capacity,
                    RecordContent& content, const uint8_t*& datagram, size_t& length, std::string& filterError);

  IpReassembler& reassembler() { return reassembler_; }
  size_t partials() const { return reassembler_.partials(); }
  const ReassemblyCounts& counts() const { return reassembler_.counts(); }

private:
  IpReassembler reassembler_;
  std::vector<uint8_t> whole_;  // link-layer header and reassembled packet
};

}  // namespace radar_driver
