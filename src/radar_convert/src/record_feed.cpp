/*
 * Passes the UDP datagram of each capture record to the decoder. feed counts the record and lets
 * RecordDatagrams classify it against the filter and the packet buffer's size. Every non-datagram
 * result only raises its own count in the tally. A datagram is copied into the reused udp_packet
 * and stamped with the capture time. That time is also set on the sink before parseRadar, so the
 * messages it completes carry it.
 */
#include "record_feed.h"

#include <cstring>
#include <string>

#include "radar_driver/record_datagram.h"

namespace radar_driver
{

ros::Time rosTime(const CaptureTime& t)
{
  // Negative seconds become TIME_MIN, and seconds beyond the 32-bit range become TIME_MAX.
  if (t.sec < 0) return ros::TIME_MIN;
  if (t.sec > 0xFFFFFFFFll) return ros::TIME_MAX;
  const ros::Time time(static_cast<uint32_t>(t.sec), t.nsec);
  // A time below TIME_MIN, such as exactly zero, is raised to it.
  return time < ros::TIME_MIN ? ros::TIME_MIN : time;
}

bool RecordFeed::feed(const CaptureRecord& record)
{
  ++tally_.records;
  const uint8_t* datagram = nullptr;
  size_t length = 0;
  std::string error;
  // The buffer's size goes to take with the record; only a Datagram result goes on to the copy
  // below.
  switch (records_.take(record, filter_, packet_.data.size(), datagram, length, error))
  {
    case RecordContent::Datagram:
      break;
    case RecordContent::Filtered: ++tally_.filtered; return false;
    case RecordContent::NotUdp: ++tally_.notUdp; return false;
    case RecordContent::CutShort: ++tally_.cutShort; return false;
    case RecordContent::OtherLink: ++tally_.otherLink; return false;
    case RecordContent::Oversized: ++tally_.oversized; return false;
    // Only fragments that complete no datagram are counted here; a completing fragment comes back
    // as Datagram.
    case RecordContent::Fragment: ++tally_.fragments; return false;
  }
  std::memcpy(packet_.data.data(), datagram, length);
  packet_.length = static_cast<uint32_t>(length);
  packet_.header.stamp = rosTime(record.time);
  // Set before parseRadar so that any message this datagram completes gets the capture time as its
  // bag time.
  sink_.setTime(packet_.header.stamp);
  ++tally_.datagrams;
  tally_.bytes += length;
  decoder_.parseRadar(packet_);
  return true;
}

}  // namespace radar_driver
