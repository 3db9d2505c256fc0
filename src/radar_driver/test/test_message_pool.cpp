// Messages handed over as shared pointers: the pool never gives out a message
// somebody else holds, and a decoder whose sink keeps every message publishes
// the same messages as one whose sink only reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "radar_driver/maximal_frame.h"
#include "radar_driver/message_pool.h"
#include "radar_driver/frame_decoder.h"
#include "radar_test_support/messages.h"

using namespace radar_driver;

namespace
{

// Compared as bytes: a first frame rate may be NaN, which equals nothing.
using radar_test_support::serializedBytes;

using Pool = MessagePool<radar_msgs::RdInfo>;
using Ptr = boost::shared_ptr<radar_msgs::RdInfo>;

TEST(MessagePool, GivesOutTheSameMessageWhileNobodyElseHoldsIt)
{
  Pool pool;
  Ptr first = pool.take();
  first->frameID = 7;
  radar_msgs::RdInfo* const address = first.get();
  first.reset();
  const Ptr again = pool.take();
  EXPECT_EQ(address, again.get());
  EXPECT_EQ(7u, again->frameID);  // buffers and values stay for the next fill
}

TEST(MessagePool, NeverGivesOutAHeldMessage)
{
  // More held than the pool keeps: the pool lets go of some, never hands one out.
  for (const std::size_t size : {1u, 2u, 4u})
  {
    Pool pool(size);
    std::vector<Ptr> held;
    std::set<radar_msgs::RdInfo*> addresses;
    for (uint32_t k = 0; k < 3 * size; ++k)
    {
      held.push_back(pool.take());
      held.back()->frameID = k;
      addresses.insert(held.back().get());
    }
    EXPECT_EQ(held.size(), addresses.size()) << "pool of " << size;
    for (uint32_t k = 0; k < held.size(); ++k) EXPECT_EQ(k, held[k]->frameID) << "pool of " << size;
    // Let one go: it may come back, the others may not.
    held.erase(held.begin());
    const Ptr next = pool.take();
    EXPECT_TRUE(std::none_of(held.begin(), held.end(), [&](const Ptr& h) { return h == next; }));
  }
}

TEST(MessagePool, TakeLastCarriesTheLastMessagesContent)
{
  struct Case
  {
    const char* name;
    bool holdLast;
  };
  for (const Case c : {Case{"last let go", false}, Case{"last held", true}})
  {
    Pool pool;
    Ptr last = pool.take();
    last->frameID = 11;
    last->resetcnt = 3;
    radar_msgs::RdInfo* const address = last.get();
    if (!c.holdLast) last.reset();
    const Ptr next = pool.takeLast();
    EXPECT_EQ(c.holdLast, next.get() != address) << c.name;
    EXPECT_EQ(11u, next->frameID) << c.name;
    EXPECT_EQ(3, next->resetcnt) << c.name;
    next->frameID = 12;
    if (c.holdLast)
    {
      EXPECT_EQ(11u, last->frameID) << c.name;
    }
  }
}

TEST(MessagePool, TakeLastWithCarryBringsOnlyWhatTheChangeKeeps)
{
  Pool pool;
  const Ptr held = pool.take();
  held->frameID = 5;
  held->resetcnt = 9;
  int carried = 0;
  auto carry = [&](const radar_msgs::RdInfo& from, radar_msgs::RdInfo& to) {
    ++carried;
    to.resetcnt = from.resetcnt;
  };
  Ptr next = pool.takeLast(carry);
  EXPECT_EQ(1, carried);
  EXPECT_NE(held, next);
  EXPECT_EQ(9, next->resetcnt);
  EXPECT_EQ(next, pool.current());  // the last taken
  // Nobody else holds it now: the same message, nothing carried.
  const radar_msgs::RdInfo* const address = next.get();
  next.reset();
  EXPECT_EQ(address, pool.takeLast(carry).get());
  EXPECT_EQ(1, carried);
}

// Every message the decoder hands over, in order, as copies taken then.
template <typename M>
using Log = std::vector<M>;
using Logs = PerKind<Log>::type;

// Reads each message while it is handed over, like a program's publishers.
class ReadingSink : public UniformSink<ReadingSink>
{
public:
  template <typename M>
  void take(const boost::shared_ptr<const M>& m)
  {
    std::get<Log<M>>(log).push_back(*m);
  }

  Logs log;
};

// Also keeps every message it is handed, as subscribers in the same process
// and a latched publisher would.
class KeepingSink : public UniformSink<KeepingSink>
{
public:
  template <typename M>
  void take(const boost::shared_ptr<const M>& m)
  {
    std::get<Log<M>>(log).push_back(*m);
    const M copy = *m;
    checks.push_back([m, copy] { return serializedBytes(*m) == serializedBytes(copy); });
  }

  // Kept messages that differ from the copy taken when they were handed over.
  std::size_t changed() const
  {
    std::size_t n = 0;
    for (const auto& check : checks) n += check() ? 0 : 1;
    return n;
  }

  Logs log;
  std::vector<std::function<bool()>> checks;
};

void feed(FrameDecoder& node, const std::vector<Datagram>& packets, uint32_t second)
{
  radar_msgs::udp_packet packet;
  for (const Datagram& d : packets)
  {
    std::copy(d.begin(), d.end(), packet.data.begin());
    packet.length = static_cast<uint32_t>(d.size());
    packet.header.stamp = ros::Time(second, 0);
    node.parseRadar(packet);
  }
}

// A maximal frame without the sections of type `dropped`.
FrameDescription without(FrameDescription frame, const std::set<uint32_t>& dropped)
{
  frame.sections.erase(std::remove_if(frame.sections.begin(), frame.sections.end(),
                                      [&](const Section& s) { return dropped.count(s.type) > 0; }),
                       frame.sections.end());
  return frame;
}

template <typename M>
void expectSameLog(const std::vector<M>& reading, const std::vector<M>& keeping, const char* what)
{
  ASSERT_EQ(reading.size(), keeping.size()) << what;
  for (std::size_t i = 0; i < reading.size(); ++i) EXPECT_EQ(serializedBytes(reading[i]), serializedBytes(keeping[i])) << what << " #" << i;
}

TEST(MessagePool, DecoderKeepsNoHandedOverMessageAndPublishesTheSameEitherWay)
{
  const uint32_t kHeatMap = 4, kObjects = 2, kGrid = 13;
  for (const FrameLayout layout : {FrameLayout::New, FrameLayout::Old})
  {
    DriverParameters params;
    params.hm_sw = 1;
    params.raw_frames = 1;
    params.od_sw = layout == FrameLayout::New ? "new" : "old";
    ReadingSink reading;
    KeepingSink keeping;
    FrameDecoder readingNode(params, reading), keepingNode(params, keeping);
    // Frames whose messages carry fields of the frames before: the CFAR list
    // without a heat map goes out with the last map, and the other way round.
    const std::vector<FrameDescription> frames{
        maximalFrame(1, layout), without(maximalFrame(2, layout), {kHeatMap}), maximalFrame(3, layout),
        without(maximalFrame(4, layout), {kHeatMap, kObjects, kGrid}), maximalFrame(5, layout),
        maximalFrame(6, layout)};
    for (std::size_t k = 0; k < frames.size(); ++k)
    {
      const std::vector<Datagram> packets = encodeFrame(frames[k]);
      feed(readingNode, packets, 100 + static_cast<uint32_t>(k));
      feed(keepingNode, packets, 100 + static_cast<uint32_t>(k));
    }
    const char* name = layout == FrameLayout::New ? "new layout" : "old layout";
    EXPECT_EQ(frames.size(), keepingNode.framesDecoded()) << name;
    EXPECT_EQ(0u, keeping.changed()) << name;
    EXPECT_EQ(frames.size(), std::get<Log<radar_msgs::RadarTarget>>(keeping.log).size()) << name;
    EXPECT_EQ(2 * frames.size() - 2, std::get<Log<radar_msgs::FloatVecType>>(keeping.log).size()) << name;
    forEachKind(DriverMessages(), [&](auto* kind) {
      using M = std::remove_pointer_t<decltype(kind)>;
      expectSameLog(std::get<Log<M>>(reading.log), std::get<Log<M>>(keeping.log),
                    ros::message_traits::datatype<M>());
    });
  }
}

}  // namespace
