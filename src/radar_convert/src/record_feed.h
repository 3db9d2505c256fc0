// The converter's step per capture record: the record's UDP datagram, if
// any, to the decoder, stamped with its capture time, which also becomes the
// bag time of the messages it brings out.
#pragma once

#include <cstdint>

#include <radar_msgs/udp_packet.h>
#include <ros/time.h>

#include "bag_sink.h"
#include "radar_driver/capture_file.h"
#include "radar_driver/capture_filter.h"
#include "radar_driver/record_datagram.h"
#include "radar_driver/frame_decoder.h"

namespace radar_driver
{

// Records of the file that reached the decoder, and those that did not.
struct RecordTally
{
  uint64_t records = 0, datagrams = 0, bytes = 0;
  uint64_t notUdp = 0, cutShort = 0, otherLink = 0, filtered = 0, oversized = 0;
  uint64_t fragments = 0;  // IP fragments that completed no datagram
};

// The capture time as a ROS time, held to ROS's range.
ros::Time rosTime(const CaptureTime& time);

class RecordFeed
{
public:
  RecordFeed(CaptureFilter& filter, FrameDecoder& decoder, BagSink& sink) : filter_(filter), decoder_(decoder), sink_(sink) {}

  // True when the record's datagram went to the decoder.
  bool feed(const CaptureRecord& record);
  const RecordTally& tally() const { return tally_; }
  const ReassemblyCounts& reassembly() const { return records_.counts(); }
  // Partial datagrams still waiting for fragments.
  size_t partials() const { return records_.partials(); }

private:
  CaptureFilter& filter_;
  FrameDecoder& decoder_;
  BagSink& sink_;
  RecordDatagrams records_;
  radar_msgs::udp_packet packet_;
  RecordTally tally_;
};

}  // namespace radar_driver
