#include "radar_driver/record_datagram.h"

#include "radar_driver/link_layer.h"

namespace radar_driver
{

RecordContent recordDatagram(const CaptureRecord& record, CaptureFilter& filter, size_t capacity,
                             const uint8_t*& datagram, size_t& length, std::string& filterError)
{
  filterError.clear();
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
  if (payloadLength > capacity) return RecordContent::Oversized;
  datagram = payload;
  return RecordContent::Datagram;
}

}  // namespace radar_driver
