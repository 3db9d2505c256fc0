// The frame decoder: datagrams into a message sink, with no master and no
// input, as the node, the converter, the fuzz targets and benchmarks drive it.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "radar_driver/driver_topics.h"
#include "radar_driver/frame_decoder.h"
#include "radar_driver/maximal_frame.h"
#include "radar_driver/recording_sink.h"
#include "radar_driver/sections/grid.h"

using namespace radar_driver;

namespace
{

// Copies each datagram into the start of the packet's data buffer and sets length to its size.
// Every packet gets the same fixed stamp, and the same message object is reused for each packet.
void feed(FrameDecoder& decoder, const std::vector<Datagram>& packets)
{
  radar_msgs::udp_packet packet;
  for (const Datagram& d : packets)
  {
    std::copy(d.begin(), d.end(), packet.data.begin());
    packet.length = static_cast<uint32_t>(d.size());
    packet.header.stamp = ros::Time(100, 0);
    decoder.parseRadar(packet);
  }
}

TEST(FrameDecoder, MaximalFramesOfBothLayoutsReachTheSink)
{
  for (const FrameLayout layout : {FrameLayout::New, FrameLayout::Old})
  {
    // hm_sw turns on the heat map, and od_sw selects whether objects are published in the new or
    // the old form.
    DriverParameters params;
    params.hm_sw = 1;
    params.od_sw = layout == FrameLayout::New ? "new" : "old";
    RecordingSink sink;
    FrameDecoder decoder(params, sink);
    const FrameDescription frame = maximalFrame(41, layout);
    feed(decoder, encodeFrame(frame));

    EXPECT_EQ(decoder.framesDecoded(), 1u);
    EXPECT_EQ(sink.points.count, 1u);
    ASSERT_EQ(sink.points.last.x.size(), kMaxPoints);
    // The expected points message is built by the same fill function over the frame's own point
    // payload, with an identity mount. Only the stamp is copied from what the decoder published.
    radar_msgs::RadarTarget expected;
    PointFrameInfo info;
    info.frameId = 41;
    info.frameIdText = "RD_1";
    info.radarId = 1;
    const radar_common::MountingTransform identity(0, 0, 0, 0, 0, 0);
    if (layout == FrameLayout::New)
      fillRadarTargetNew(frame.sections[0].payload.data(), kMaxPoints, identity, info, expected);
    else
      fillRadarTargetOld(frame.sections[0].payload.data(), kMaxPoints, identity, info, expected);
    expected.header.stamp = sink.points.last.header.stamp;
    EXPECT_TRUE(sink.points.last == expected);

    // The new layout publishes objects as odArray and the old one as tracks; both carry
    // kMaxObjects entries.
    EXPECT_EQ(layout == FrameLayout::New ? sink.objects.last.odArray.size() : sink.tracks.last.position_x.size(),
              kMaxObjects);
    EXPECT_EQ(sink.grid.count, 1u);
    EXPECT_EQ(sink.grid.last.grid_x.size(), sections::kMaxGridCells);
    // At least one heat map must be published; more than one is also accepted.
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

TEST(FrameDecoder, FrameMissingAPacketPublishesNothing)
{
  RecordingSink sink;
  FrameDecoder decoder(DriverParameters(), sink);
  std::vector<Datagram> packets = encodeFrame(maximalFrame(5));
  // Losing a middle packet means the frame is never complete, so nothing is decoded or published.
  dropPacket(packets, packets.size() / 2);
  feed(decoder, packets);
  EXPECT_EQ(decoder.framesDecoded(), 0u);
  EXPECT_EQ(sink.points.count + sink.rdInfo.count + sink.grid.count, 0u);
}

// Every section kind whose record has a fixed or counted size, alone in a
// new-layout frame that ends exactly where its record does: decoded in place
// up to the frame's last byte. One byte fewer and the record is not
// published, while the frame still is.
TEST(FrameDecoder, SectionsEndingAtTheFrameEndAreReadInPlace)
{
  // name labels failures, type selects the section to keep, and published counts that kind's
  // messages in the sink.
  struct Kind
  {
    const char* name;
    uint32_t type;
    std::function<uint64_t(RecordingSink&)> published;
  };
  const std::vector<Kind> kinds = {
      {"points", kSectionPoints, [](RecordingSink& s) { return s.points.count; }},
      {"grid", kSectionGrid, [](RecordingSink& s) { return s.grid.count; }},
      {"system state", kSectionSystem, [](RecordingSink& s) { return s.systemStateNew.count; }},
      {"process status", kSectionProcessStatus, [](RecordingSink& s) { return s.processStatus.count; }},
      {"alarm status", kSectionAlarmStatus, [](RecordingSink& s) { return s.alarmStatus.count; }},
      {"installation info", kSectionInstallInfo, [](RecordingSink& s) { return s.installInfo.count; }},
      {"RF status", kSectionRfStatus, [](RecordingSink& s) { return s.rfStatus.count; }},
  };
  const FrameDescription maximal = maximalFrame(7, FrameLayout::New);
  for (const Kind& kind : kinds)
  {
    // A cut of 0 leaves the section ending exactly at the frame end. A cut of 1 drops its last
    // byte, so the record must not be published, while rdInfo shows the frame still is.
    for (const size_t cut : {0, 1})
    {
      FrameDescription frame = maximal;
      frame.sections.clear();
      for (const Section& section : maximal.sections)
        if (section.type == kind.type) frame.sections.push_back(section);
      ASSERT_EQ(frame.sections.size(), 1u) << kind.name;
      std::vector<uint8_t>& payload = frame.sections[0].payload;
      payload.resize(payload.size() - cut);
      RecordingSink sink;
      FrameDecoder decoder(DriverParameters(), sink);
      feed(decoder, encodeFrame(frame));
      EXPECT_EQ(sink.rdInfo.count, 1u) << kind.name << ", " << cut << " byte(s) cut";
      EXPECT_EQ(kind.published(sink), cut == 0 ? 1u : 0u) << kind.name << ", " << cut << " byte(s) cut";
    }
  }
}

// Each message kind has a topic of its own for some parameters, so that no
// sink drops a kind silently.
TEST(FrameDecoder, EveryMessageKindHasATopic)
{
  DriverParameters all;
  all.hm_sw = 1;
  // Two parameter sets together switch on every optional kind: heat map and raw frames in both,
  // plus old-style objects in the second.
  all.raw_frames = 1;
  DriverParameters oldObjects = all;
  oldObjects.od_sw = "old";
  std::set<std::string> names;
  forEachKind(DriverMessages(), [&](auto* kind) {
    using M = std::remove_pointer_t<decltype(kind)>;
    // The two topic names are joined, so a kind that gets a topic under either set has a non-empty
    // name. The set must end with one entry per kind, so no two kinds may share the same pair of
    // names.
    const std::string name = driverTopic<M>(all).name + driverTopic<M>(oldObjects).name;
    EXPECT_FALSE(name.empty()) << ros::message_traits::datatype<M>();
    names.insert(name);
  });
  EXPECT_EQ(names.size(), kDriverMessageKinds);
}

}  // namespace
