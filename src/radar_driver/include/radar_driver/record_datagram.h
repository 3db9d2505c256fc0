// What a capture file record gives the driver: its UDP datagram, or why not.
// The replay and the offline converter take records alike through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "radar_driver/capture_file.h"
#include "radar_driver/capture_filter.h"

namespace radar_driver
{

enum class RecordContent
{
  Datagram,   // datagram/length set
  Filtered,   // the filter rejects it (filterError says why when the filter does not suit its link type)
  NotUdp,     // another protocol, an IP fragment, or no IP at all
  CutShort,   // its headers or UDP payload are cut short
  OtherLink,  // a link type the driver cannot read
  Oversized   // a UDP payload longer than `capacity`; length set
};

// The record's UDP payload, in place inside the record, when `filter` passes
// it and it fits `capacity` bytes.
RecordContent recordDatagram(const CaptureRecord& record, CaptureFilter& filter, size_t capacity,
                             const uint8_t*& datagram, size_t& length, std::string& filterError);

}  // namespace radar_driver
