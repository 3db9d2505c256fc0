/*
 * Turns one capture record into a UDP payload for the decoder. recordDatagram applies the capture
 * filter, finds the UDP payload in the link-layer frame and checks it against the buffer capacity.
 * RecordDatagrams::take first offers the record's IP packet to a reassembler; when a fragmented
 * datagram completes, it rebuilds a whole record from the original link header plus the
 * reassembled packet and runs that through recordDatagram. The returned pointer points into the
 * record's data or into whole_, which the next completed reassembly overwrites.
 */
#include "radar_driver/record_datagram.h"

#include <cstring>
#include <limits>

#include "radar_driver/link_layer.h"

namespace radar_driver
{

RecordContent recordDatagram(const CaptureRecord& record, CaptureFilter& filter, size_t capacity,
                             const uint8_t*& datagram, size_t& length, std::string& filterError)
{
  filterError.clear();
  // Filtered records return before any parsing, with the filter's message in filterError.
  if (!filter.passes(record, filterError)) return RecordContent::Filtered;
  const uint8_t* payload = nullptr;
  size_t payloadLength = 0;
  switch (findUdpPayload(record.linkType, record.data, record.length, payload, payloadLength))
  {
    case LinkParse::Udp:
      break;
    case LinkParse::Truncated:
      return RecordContent::CutShort;
    case LinkParse::UnsupportedLink:
      return RecordContent::OtherLink;
    case LinkParse::NotUdp:
      return RecordContent::NotUdp;
  }
  length = payloadLength;
  // length is set even for Oversized, so the caller can report the size; datagram is left
  // unchanged in that case.
  if (payloadLength > capacity) return RecordContent::Oversized;
  datagram = payload;
  return RecordContent::Datagram;
}

RecordContent RecordDatagrams::take(const CaptureRecord& record, CaptureFilter& filter, size_t capacity,
                                    const uint8_t*& datagram, size_t& length, std::string& filterError)
{
  RecordContent content = RecordContent::NotUdp;
  // true means the reassembly path settled the record and set content; false means no IP packet or
  // no fragment, so the record is parsed as it stands.
  if (takeFragment(record, captureTimeNs(record.time), filter, capacity, content, datagram, length, filterError))
    return content;
  return recordDatagram(record, filter, capacity, datagram, length, filterError);
}

bool RecordDatagrams::takeFragment(const CaptureRecord& record, int64_t nowNs, CaptureFilter& filter, size_t capacity,
                                   RecordContent& content, const uint8_t*& datagram, size_t& length,
                                   std::string& filterError)
{
  size_t offset = 0;
  int version = 0;
  if (findIpPacket(record.linkType, record.data, record.length, offset, version) != IpFound::Ip) return false;
  const uint8_t* ip = record.data + offset;
  const size_t n = record.length - offset;
  // A version of 0 leaves the IP version open; otherwise the header's top nibble must match, for
  // example 0x45 gives 4.
  if (n == 0 || (version != 0 && ip[0] >> 4 != version)) return false;
  filterError.clear();
  switch (reassembler_.add(ip, n, nowNs))
  {
    case IpReassembler::Result::NotFragment:
      return false;
    case IpReassembler::Result::Held:
    // Held and dropped fragments both report Fragment, which gives the caller a result but no
    // datagram.
    case IpReassembler::Result::Dropped:
      content = RecordContent::Fragment;
      return true;
    case IpReassembler::Result::Truncated:
      content = RecordContent::CutShort;
      return true;
    case IpReassembler::Result::Complete:
      break;
  }
  const std::vector<uint8_t>& packet = reassembler_.packet();
  // The link-layer bytes before offset are kept, so the rebuilt record parses with the same link
  // type as the original.
  whole_.assign(record.data, record.data + offset);
  whole_.insert(whole_.end(), packet.begin(), packet.end());
  CaptureRecord whole = record;
  whole.data = whole_.data();
  whole.length = whole_.size();
  whole.originalLength = static_cast<uint32_t>(whole_.size());
  // The largest capacity skips the Oversized result here; a reassembled payload longer than
  // capacity is instead cut to capacity below and still returned as a Datagram.
  content = recordDatagram(whole, filter, std::numeric_limits<size_t>::max(), datagram, length, filterError);
  if (content == RecordContent::Datagram && length > capacity) length = capacity;
  return true;
}

}  // namespace radar_driver
