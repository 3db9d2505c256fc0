#include "radar_driver/raw_frame_collector.h"

namespace radar_driver
{

void RawFrameCollector::collect(const radar_msgs::udp_packet& packet, size_t length, const AssemblyResult& r,
                                const FrameAssembler& assembler)
{
  if (r.frameStarted)
  {
    frame_->datagrams.clear();
    frame_->header.stamp = packet.header.stamp;
    frame_->frameNumber = assembler.current().frameNumber;
  }
  // Only datagrams the assembly kept belong to the frame; the rest of a
  // broken frame is dropped at the next first packet.
  if (!assembler.collecting() && !r.frameComplete) return;
  frame_->datagrams.emplace_back();
  radar_msgs::RawDatagram& d = frame_->datagrams.back();
  d.stamp = packet.header.stamp;
  d.data.assign(packet.data.begin(), packet.data.begin() + static_cast<std::ptrdiff_t>(length));
}

void RawFrameCollector::publish(const std::string& frameIdText, const ros::Time& decodeStamp, MessageSink& sink)
{
  frame_->header.frame_id = frameIdText;
  frame_->decodeStamp = decodeStamp;
  sink.publishShared(boost::shared_ptr<const radar_msgs::RawFrame>(frame_));
  // The frame published is no longer ours to change.
  frame_.reset();
  frame_ = messages_.take();
  frame_->datagrams.clear();
}

}  // namespace radar_driver
