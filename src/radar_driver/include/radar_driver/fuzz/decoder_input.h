// Runs the driver's fuzz inputs (format in datagram_input.h) through the
// frame decoder as the node's receive thread would hand the datagrams over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <radar_msgs/udp_packet.h>
#include <ros/time.h>

#include "radar_driver/fuzz/datagram_input.h"
#include "radar_driver/message_sink.h"
#include "radar_driver/frame_decoder.h"

namespace radar_driver
{
namespace fuzz
{

// Hands the datagrams of `data` to `decoder` with the stamps the settings byte
// chooses, through one packet reused for every datagram. The clock the node
// reads for its own stamps stands still, so that an input always gives the
// same messages.
inline void feedDatagrams(FrameDecoder& decoder, radar_msgs::udp_packet& packet, const uint8_t* data, size_t size)
{
  if (size == 0) return;
  ros::Time::setNow(ros::Time(2000, 0));
  ros::Time stamp(1000, 0);
  const ros::Duration step = stepFor(data[0]);
  forEachDatagram(data, size, [&](const uint8_t* bytes, size_t length) {
    // A socket hands over at most the buffer; the rest of a longer datagram is lost.
    const size_t kept = std::min(length, packet.data.size());
    std::copy(bytes, bytes + kept, packet.data.begin());
    packet.length = static_cast<uint32_t>(kept);
    packet.header.stamp = stamp;
    stamp += step;
    decoder.parseRadar(packet, DatagramTimes());
  });
}

// One decoder for a stream of inputs. Each input meets a decoder in exactly
// the state of a fresh one: it is built anew in place, around the frame
// assembler of the one before, so that its 11.7 MB buffer is allocated once.
class ReusableDecoder
{
public:
  // The decoder for the next input.
  FrameDecoder& fresh(const DriverParameters& params, MessageSink& sink)
  {
    FrameAssembler assembler = decoder_ ? decoder_->takeFrameAssembler() : FrameAssembler(kFrameBufferSize);
    decoder_.reset();
    decoder_.emplace(params, sink, std::move(assembler));
    return *decoder_;
  }

  void run(const uint8_t* data, size_t size, MessageSink& sink)
  {
    if (size == 0) return;
    feedDatagrams(fresh(parametersFor(data[0]), sink), packet_, data, size);
  }

private:
  std::optional<FrameDecoder> decoder_;
  radar_msgs::udp_packet packet_;
};

}  // namespace fuzz
}  // namespace radar_driver
