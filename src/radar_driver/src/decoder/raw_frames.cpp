// The datagrams of each complete frame as one message, for recording.
#include "radar_driver/frame_decoder.h"

namespace radar_driver
{

void FrameDecoder::collectRawDatagram(const radar_msgs::udp_packet& packet, size_t length, const AssemblyResult& r)
{
  if (r.frameStarted)
  {
    rawFrame_->datagrams.clear();
    rawFrame_->header.stamp = packet.header.stamp;
    rawFrame_->frameNumber = assembler_.current().frameNumber;
  }
  // Only datagrams the assembly kept belong to the frame; the rest of a
  // broken frame is dropped at the next first packet.
  if (!assembler_.collecting() && !r.frameComplete) return;
  rawFrame_->datagrams.emplace_back();
  radar_msgs::RawDatagram& d = rawFrame_->datagrams.back();
  d.stamp = packet.header.stamp;
  d.data.assign(packet.data.begin(), packet.data.begin() + static_cast<std::ptrdiff_t>(length));
}

// After the frame's decoding, so that it carries the time the section
// handlers took.
void FrameDecoder::publishRawFrame()
{
  rawFrame_->header.frame_id = frameIdText_;
  rawFrame_->decodeStamp = handledAt_.isZero() ? handlingTime() : handledAt_;
  sink_.publishShared(boost::shared_ptr<const radar_msgs::RawFrame>(rawFrame_));
  // The frame published is no longer ours to change.
  rawFrame_.reset();
  rawFrame_ = rawFrameMessages_.take();
  rawFrame_->datagrams.clear();
}

}  // namespace radar_driver
