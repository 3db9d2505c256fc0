// The datagrams of the frame being assembled, kept to be published as one
// message when the frame is complete (raw_frames 1), for recording.
#pragma once

#include <cstddef>
#include <string>

#include <radar_msgs/RawFrame.h>
#include <radar_msgs/udp_packet.h>

#include "radar_driver/frame_assembler.h"
#include "radar_driver/message_pool.h"
#include "radar_driver/message_sink.h"

namespace radar_driver
{

class RawFrameCollector
{
public:
  RawFrameCollector() : frame_(messages_.take()) { frame_->datagrams.clear(); }

  // The datagram the assembler just took, with its result.
  void collect(const radar_msgs::udp_packet& packet, size_t length, const AssemblyResult& r,
               const FrameAssembler& assembler);
  // The complete frame's datagrams; the next frame starts empty.
  void publish(const std::string& frameIdText, const ros::Time& decodeStamp, MessageSink& sink);

private:
  MessagePool<radar_msgs::RawFrame> messages_;
  boost::shared_ptr<radar_msgs::RawFrame> frame_;
};

}  // namespace radar_driver
