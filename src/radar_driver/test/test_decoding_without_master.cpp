// The node class decoding datagrams into a message sink, with no master and
// no input: what the fuzz targets and benchmarks drive.
#include <gtest/gtest.h>

#include "radar_driver/frame_decoder.h"
#include "radar_driver/maximal_frame.h"
#include "radar_driver/recording_sink.h"
#include "radar_driver/sections/grid.h"

using namespace radar_driver;

namespace
{

// Each datagram is copied into the message's data buffer with its length and a fixed stamp of 100
// s, then passed to parseRadar in order, as received datagrams would be.
void feed(FrameDecoder& node, const std::vector<Datagram>& packets)
{
  radar_msgs::udp_packet packet;
  for (const Datagram& d : packets)
  {
    std::copy(d.begin(), d.end(), packet.data.begin());
    packet.length = static_cast<uint32_t>(d.size());
    packet.header.stamp = ros::Time(100, 0);
    node.parseRadar(packet);
  }
}

TEST(DecodingWithoutMaster, MaximalFramesOfBothLayoutsReachTheSink)
{
  for (const FrameLayout layout : {FrameLayout::New, FrameLayout::Old})
  {
    DriverParameters params;
    params.hm_sw = 1;
    // The layout setting must match the layout of the frame encoded below.
    params.od_sw = layout == FrameLayout::New ? "new" : "old";
    RecordingSink sink;
    FrameDecoder node(params, sink);
    const FrameDescription frame = maximalFrame(41, layout);
    feed(node, encodeFrame(frame));

    EXPECT_EQ(node.framesDecoded(), 1u);
    EXPECT_EQ(sink.points.count, 1u);
    ASSERT_EQ(sink.points.last.x.size(), kMaxPoints);
    radar_msgs::RadarTarget expected;
    PointFrameInfo info;
    info.frameId = 41;
    info.frameIdText = "RD_1";
    info.radarId = 1;
    const radar_common::MountingTransform identity(0, 0, 0, 0, 0, 0);
    // The expected points come from the same fill function applied directly to the frame's first
    // section with an identity mounting, so the node must pass that payload through unchanged;
    // only the stamp, set during decoding, is taken from the sink.
    if (layout == FrameLayout::New)
      fillRadarTargetNew(frame.sections[0].payload.data(), kMaxPoints, identity, info, expected);
    else
      fillRadarTargetOld(frame.sections[0].payload.data(), kMaxPoints, identity, info, expected);
    expected.header.stamp = sink.points.last.header.stamp;
    EXPECT_TRUE(sink.points.last == expected);

    // The new layout publishes objects and the old layout publishes tracks, each filled to
    // kMaxObjects.
    EXPECT_EQ(layout == FrameLayout::New ? sink.objects.last.odArray.size() : sink.tracks.last.position_x.size(),
              kMaxObjects);
    EXPECT_EQ(sink.grid.count, 1u);
    EXPECT_EQ(sink.grid.last.grid_x.size(), sections::kMaxGridCells);
    // The heat map is only required to be published at least once.
    EXPECT_GE(sink.heatMap.count, 1u);
    EXPECT_EQ(sink.rdInfo.count, 1u);
    EXPECT_EQ(sink.rdInfo.last.targetNum, kMaxPoints);
    EXPECT_EQ(sink.processStatus.count, 1u);
    EXPECT_EQ(sink.alarmStatus.count, 1u);
    EXPECT_EQ(sink.installInfo.count, 1u);
    EXPECT_EQ(sink.rfStatus.count, 1u);
    EXPECT_EQ(layout == FrameLayout::New ? sink.systemStateNew.count : sink.systemState.count, 1u);
  }
}

TEST(DecodingWithoutMaster, FrameMissingAPacketPublishesNothing)
{
  RecordingSink sink;
  FrameDecoder node(DriverParameters(), sink);
  std::vector<Datagram> packets = encodeFrame(maximalFrame(5));
  // Dropping the middle datagram leaves the frame incomplete: no frame is counted and no points,
  // info or grid reach the sink.
  dropPacket(packets, packets.size() / 2);
  feed(node, packets);
  EXPECT_EQ(node.framesDecoded(), 0u);
  EXPECT_EQ(sink.points.count + sink.rdInfo.count + sink.grid.count, 0u);
}

}  // namespace
