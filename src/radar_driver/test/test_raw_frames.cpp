// Raw frames (raw_frames 1) without a master: each complete frame's
// datagrams come out as one message, and decoding those datagrams again with
// their stamps gives every message of the first decoding, field for field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radar_driver/frame_decoder.h"
#include "radar_driver/maximal_frame.h"
#include "radar_driver/fuzz/serializing_sink.h"

using namespace radar_driver;

namespace
{

// Every message in the order the decoder hands them over, serialized (so that
// NaN fields, the first frame rate, compare equal to themselves), and the raw
// frames apart.
class AllMessages : public UniformSink<AllMessages>
{
public:
  AllMessages() { serializer_.log = &messages; }

  template <typename M>
  void take(const boost::shared_ptr<const M>& m)
  {
    if constexpr (std::is_same<M, radar_msgs::RawFrame>::value)
      raw.push_back(*m);
    else
      serializer_.take(m);
  }

  std::vector<fuzz::SerializingSink::Sent> messages;
  std::vector<radar_msgs::RawFrame> raw;

private:
  fuzz::SerializingSink serializer_;
};

struct Stamped
{
  Datagram bytes;
  ros::Time stamp;
};

void feed(FrameDecoder& decoder, const std::vector<Stamped>& datagrams)
{
  radar_msgs::udp_packet packet;
  for (const Stamped& d : datagrams)
  {
    std::copy(d.bytes.begin(), d.bytes.end(), packet.data.begin());
    packet.length = static_cast<uint32_t>(d.bytes.size());
    packet.header.stamp = d.stamp;
    decoder.parseRadar(packet);
  }
}

FrameDescription frame(uint32_t id, FrameLayout layout)
{
  FrameDescription f = maximalFrame(id, layout);
  f.frameNumber = static_cast<uint16_t>(id);
  f.header.timeSyncStatus = 0;  // stamped with the first datagram's receive time
  return f;
}

TEST(RawFrames, HoldTheDatagramsOfCompleteFramesAndDecodeToTheSameMessages)
{
  for (const FrameLayout layout : {FrameLayout::New, FrameLayout::Old})
  {
    SCOPED_TRACE(layout == FrameLayout::New ? "new layout" : "old layout");
    DriverParameters params;
    params.hm_sw = 1;
    params.od_sw = layout == FrameLayout::New ? "new" : "old";
    params.ego_x = 1.5f;
    params.ego_yaw = 10;

    // Frames 1 to 8 with faults between and inside them; which ones arrive
    // whole is noted.
    std::vector<Stamped> stream;
    std::vector<std::vector<Datagram>> whole;
    double t = 50.0;
    auto add = [&](const Datagram& d) { stream.push_back({d, ros::Time(t += 0.0003)}); };
    for (uint32_t id = 1; id <= 8; ++id)
    {
      std::vector<Datagram> packets = encodeFrame(frame(id, layout), 1400);
      const std::vector<Datagram> original = packets;
      switch (id)
      {
        case 2: dropPacket(packets, 3); break;                        // lost
        case 3: add(Datagram(10, 0xAB)); break;                        // a stranger's short datagram first
        case 4: packets = reorderPackets(packets, {0, 2, 1}); break;   // disordered, the rest missing
        case 5: truncatePacket(packets, 1, 30); break;                 // cut short
        case 6: duplicatePacket(packets, 2); break;                    // duplicated
        case 7: dropPacket(packets, packets.size() - 1); break;        // last packet lost
        default: break;
      }
      for (const Datagram& d : packets) add(d);
      if (id == 1 || id == 3 || id == 8) whole.push_back(original);
      t += 0.1;
    }

    AllMessages first;
    params.raw_frames = 1;
    FrameDecoder live(params, first);
    feed(live, stream);
    ASSERT_EQ(live.framesDecoded(), whole.size());
    ASSERT_EQ(first.raw.size(), whole.size());
    for (size_t f = 0; f < whole.size(); ++f)
    {
      const radar_msgs::RawFrame& r = first.raw[f];
      EXPECT_EQ(r.header.frame_id, "RD_1");
      ASSERT_EQ(r.datagrams.size(), whole[f].size()) << f;
      EXPECT_EQ(r.header.stamp, r.datagrams.front().stamp);
      for (size_t i = 0; i < whole[f].size(); ++i) EXPECT_EQ(r.datagrams[i].data, whole[f][i]) << f << "/" << i;
    }

    // The raw frames, and nothing else, into a second decoder.
    std::vector<Stamped> recorded;
    for (const radar_msgs::RawFrame& r : first.raw)
      for (const radar_msgs::RawDatagram& d : r.datagrams) recorded.push_back({d.data, d.stamp});
    AllMessages second;
    params.raw_frames = 0;
    FrameDecoder replay(params, second);
    feed(replay, recorded);
    EXPECT_TRUE(second.raw.empty());
    ASSERT_EQ(second.messages.size(), first.messages.size());
    for (size_t i = 0; i < first.messages.size(); ++i)
      EXPECT_TRUE(second.messages[i] == first.messages[i]) << i << " " << first.messages[i].type;
  }
}

}  // namespace
