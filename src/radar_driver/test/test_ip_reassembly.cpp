// IP fragments of captured records put back together into the radar's
// datagrams: IPv4 and IPv6, any order, duplicates, overlaps, expiry and the
// memory limits.
#include <gtest/gtest.h>

#include <pcap/dlt.h>

#include <map>
#include <string>
#include <vector>

#include "radar_driver/capture_writer.h"
#include "radar_driver/ip_reassembler.h"
#include "radar_driver/record_datagram.h"

using namespace radar_driver;

namespace
{

// Capacity of the record buffer; a reassembled datagram longer than this is handed over cut to
// 1600 bytes.
constexpr size_t kCapacity = 1600;
// With this MTU, A's 1600 bytes become 3 fragments, B's 700 become 2 and L's 2000 become 4.
constexpr size_t kMtu = 600;
// Nanoseconds per millisecond.
constexpr int64_t kMs = 1000000;

// The seed is the datagram's letter, so the datagrams' bytes differ from one another.
std::vector<uint8_t> payload(size_t n, uint8_t seed)
{
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(i * 7 + seed);
  return d;
}

// The datagrams of the cases: the radar's (A, B, L), and a stranger's (F)
// with the same IP identification as A.
struct Datagram
{
  std::vector<uint8_t> bytes;
  std::vector<std::vector<uint8_t>> fragments;  // raw IP packets
};

// F shares IP identification 1 with A but differs in the last byte of its source address, so it
// only stays apart from A if partials are keyed on the source as well as the ID.
std::map<char, Datagram> datagrams(bool ipv6)
{
  struct Shape
  {
    char name;
    size_t size;
    uint32_t id;
    bool stranger;
  };
  std::map<char, Datagram> out;
  for (const Shape& s : {Shape{'A', 1600, 1, false}, Shape{'B', 700, 2, false}, Shape{'L', 2000, 3, false},
                        Shape{'F', 900, 1, true}})
  {
    UdpEndpoints e;
    e.ipv6 = ipv6;
    e.ipId = s.id;
    e.dontFragment = false;
    if (s.stranger)
    {
      // Both address families are set because the same shape is built once for IPv4 and once for
      // IPv6.
      e.source4[3] = 77;
      e.source6[15] = 77;
    }
    Datagram& d = out[s.name];
    d.bytes = payload(s.size, static_cast<uint8_t>(s.name));
    d.fragments = wrapFragments(LinkKind::RawIp, e, d.bytes, kMtu);
  }
  return out;
}

// A's second fragment starting 8 bytes early, over the end of the first.
std::vector<uint8_t> overlapping(std::vector<uint8_t> fragment, bool ipv6)
{
  // IPv4 keeps flags and offset in bytes 6-7 with the offset in the low 13 bits, so subtracting 1
  // moves it back 8 bytes. In IPv6 the fragment header follows the 40-byte fixed header, its field
  // at 42-43 holds the offset shifted left by 3, so subtracting 8 does the same.
  const size_t at = ipv6 ? 42 : 6;
  const uint16_t field = static_cast<uint16_t>(fragment[at] << 8 | fragment[at + 1]);
  const uint16_t moved = ipv6 ? static_cast<uint16_t>(field - 8) : static_cast<uint16_t>(field - 1);
  fragment[at] = static_cast<uint8_t>(moved >> 8);
  fragment[at + 1] = static_cast<uint8_t>(moved);
  return fragment;
}

struct Sent
{
  char datagram;  // '*': A's second fragment made to overlap the first
  size_t fragment;
  int64_t ms;
};

struct Case
{
  const char* name;
  std::vector<Sent> sent;
  std::string out;  // the datagrams completed, in order
  uint64_t reassembled, expired, overlaps, duplicates;
};

// Interleaved B has only 2 fragments and completes before A's last, giving "BA". In the overlap
// case A never completes, even after the proper second and last fragments. A's partial from 0 ms
// has expired by 30002 ms, so its last fragment is held alone and not handed over.
const Case kCases[] = {
    {"in order", {{'A', 0, 0}, {'A', 1, 0}, {'A', 2, 0}}, "A", 1, 0, 0, 0},
    {"reversed", {{'A', 2, 0}, {'A', 1, 0}, {'A', 0, 0}}, "A", 1, 0, 0, 0},
    {"interleaved", {{'A', 0, 0}, {'B', 0, 1}, {'A', 1, 2}, {'B', 1, 3}, {'A', 2, 4}}, "BA", 2, 0, 0, 0},
    {"duplicated", {{'A', 0, 0}, {'A', 1, 0}, {'A', 1, 1}, {'A', 0, 2}, {'A', 2, 3}}, "A", 1, 0, 0, 2},
    {"overlapping", {{'A', 0, 0}, {'*', 1, 1}, {'A', 1, 2}, {'A', 2, 3}}, "", 0, 0, 1, 0},
    {"lost last fragment expires",
     {{'A', 0, 0}, {'A', 1, 5}, {'B', 0, 29000}, {'B', 1, 30001}, {'A', 2, 30002}},
     "B", 1, 1, 0, 0},
    {"over 1600 bytes is cut", {{'L', 3, 0}, {'L', 1, 0}, {'L', 0, 0}, {'L', 2, 0}}, "L", 1, 0, 0, 0},
    {"stranger with the same ID", {{'A', 0, 0}, {'F', 0, 0}, {'A', 1, 0}, {'F', 1, 0}, {'A', 2, 0}}, "FA", 2, 0, 0, 0},
};

TEST(IpReassembly, FragmentsGiveTheDatagramsTheSocketGets)
{
  for (const bool ipv6 : {false, true})
  {
    const std::map<char, Datagram> all = datagrams(ipv6);
    ASSERT_EQ(all.at('A').fragments.size(), 3u);
    ASSERT_EQ(all.at('L').fragments.size(), 4u);
    for (const Case& c : kCases)
    {
      const std::string label = std::string(ipv6 ? "IPv6 " : "IPv4 ") + c.name;
      RecordDatagrams records;
      // An empty filter expression lets every record through.
      CaptureFilter noFilter("");
      std::string out;
      for (const Sent& s : c.sent)
      {
        const std::vector<uint8_t> fragment = s.datagram == '*' ? overlapping(all.at('A').fragments[s.fragment], ipv6)
                                                                : all.at(s.datagram).fragments.at(s.fragment);
        CaptureRecord record;
        record.linkType = DLT_RAW;
        // Milliseconds are split into whole seconds and nanoseconds on top of a fixed base time.
        record.time.sec = 1700000000 + s.ms / 1000;
        record.time.nsec = static_cast<uint32_t>(s.ms % 1000 * kMs);
        record.data = fragment.data();
        record.length = record.originalLength = static_cast<uint32_t>(fragment.size());
        const uint8_t* datagram = nullptr;
        size_t length = 0;
        std::string error;
        // take reports Fragment while a datagram is still partial, and Datagram with datagram and
        // length pointing at the UDP payload once it is whole.
        const RecordContent content = records.take(record, noFilter, kCapacity, datagram, length, error);
        if (content != RecordContent::Datagram)
        {
          EXPECT_EQ(content, RecordContent::Fragment) << label;
          continue;
        }
        const std::vector<uint8_t>& sent = all.at(s.datagram).bytes;
        // Only the first kCapacity bytes are expected, which is how L comes out 1600 bytes long.
        const std::vector<uint8_t> expected(sent.begin(), sent.begin() + std::min(sent.size(), kCapacity));
        EXPECT_EQ(std::vector<uint8_t>(datagram, datagram + length), expected) << label << " " << s.datagram;
        out += s.datagram;
      }
      EXPECT_EQ(out, c.out) << label;
      const ReassemblyCounts& n = records.counts();
      // Every record sent is a fragment, so the fragment count equals the number of records.
      EXPECT_EQ(n.fragments, c.sent.size()) << label;
      EXPECT_EQ(n.reassembled, c.reassembled) << label;
      EXPECT_EQ(n.expired, c.expired) << label;
      EXPECT_EQ(n.overlaps, c.overlaps) << label;
      EXPECT_EQ(n.duplicates, c.duplicates) << label;
      // These cases stay within the default limits, so nothing is evicted.
      EXPECT_EQ(n.evicted, 0u) << label;
    }
  }
}

// First fragments of 1000 different IDs each open a partial datagram that never completes.
TEST(IpReassembly, FloodOfFirstFragmentsStaysWithinTheLimits)
{
  ReassemblyLimits limits;
  limits.maxPartials = 16;
  limits.maxBytes = 24 * 1024;
  for (const bool ipv6 : {false, true})
  {
    IpReassembler reassembler(limits);
    UdpEndpoints e;
    e.ipv6 = ipv6;
    e.dontFragment = false;
    for (uint32_t id = 100; id < 1100; ++id)
    {
      e.ipId = id;
      const std::vector<uint8_t> first = wrapFragments(LinkKind::RawIp, e, payload(1400, 1), kMtu).front();
      EXPECT_EQ(reassembler.add(first.data(), first.size(), id * kMs), IpReassembler::Result::Held);
      ASSERT_LE(reassembler.partials(), limits.maxPartials);
      ASSERT_LE(reassembler.heldBytes(), limits.maxBytes);
    }
    // Every partial not still held was evicted, so evictions are 1000 minus the partials left.
    EXPECT_EQ(reassembler.counts().evicted, 1000u - reassembler.partials());
    // The newest partial datagrams are the ones kept: a whole datagram still comes through.
    e.ipId = 1;
    const std::vector<uint8_t> d = payload(1500, 9);
    IpReassembler::Result last = IpReassembler::Result::NotFragment;
    for (const std::vector<uint8_t>& f : wrapFragments(LinkKind::RawIp, e, d, kMtu))
      last = reassembler.add(f.data(), f.size(), 2000 * kMs);
    EXPECT_EQ(last, IpReassembler::Result::Complete) << ipv6;
    const std::vector<uint8_t>& packet = reassembler.packet();
    // IP header plus 8-byte UDP header plus payload (20 + 8 for IPv4, 40 + 8 for IPv6): the
    // rebuilt packet carries no fragment header.
    ASSERT_EQ(packet.size(), (ipv6 ? 48u : 28u) + d.size());
    EXPECT_EQ(std::vector<uint8_t>(packet.end() - static_cast<long>(d.size()), packet.end()), d);
  }
}

TEST(IpReassembly, ReassembledPacketIsTheUnfragmentedOne)
{
  for (const bool ipv6 : {false, true})
  {
    UdpEndpoints e;
    e.ipv6 = ipv6;
    e.ipId = 0x4242;
    e.dontFragment = false;
    // 1600 bytes at an MTU of 1500 split into exactly two fragments.
    const std::vector<uint8_t> d = payload(1576 + 24, 3);
    const std::vector<std::vector<uint8_t>> fragments = wrapFragments(LinkKind::RawIp, e, d, 1500);
    ASSERT_EQ(fragments.size(), 2u);
    for (const std::vector<uint8_t>& f : fragments) EXPECT_LE(f.size(), 1500u);
    IpReassembler reassembler;
    // The last fragment comes first and is held until the first one arrives.
    EXPECT_EQ(reassembler.add(fragments[1].data(), fragments[1].size(), 0), IpReassembler::Result::Held);
    EXPECT_EQ(reassembler.add(fragments[0].data(), fragments[0].size(), 0), IpReassembler::Result::Complete);
    // The whole packet as a host that does not fragment sends it, checksum included.
    EXPECT_EQ(reassembler.packet(), wrapDatagram(LinkKind::RawIp, e, d)) << ipv6;
    // A completed datagram releases everything it held.
    EXPECT_EQ(reassembler.partials(), 0u);
    EXPECT_EQ(reassembler.heldBytes(), 0u);
  }
}

TEST(IpReassembly, WholePacketsAndBrokenFragments)
{
  const std::vector<uint8_t> whole = wrapDatagram(LinkKind::RawIp, UdpEndpoints(), payload(100, 1));
  IpReassembler reassembler;
  EXPECT_EQ(reassembler.add(whole.data(), whole.size(), 0), IpReassembler::Result::NotFragment);
  // Ten bytes are too short to show fragment fields, and the packet is still passed through as not
  // a fragment.
  EXPECT_EQ(reassembler.add(whole.data(), 10, 0), IpReassembler::Result::NotFragment);

  UdpEndpoints e;
  e.dontFragment = false;
  std::vector<uint8_t> first = wrapFragments(LinkKind::RawIp, e, payload(1000, 1), kMtu).front();
  // One byte short of the length the header declares.
  EXPECT_EQ(reassembler.add(first.data(), first.size() - 1, 0), IpReassembler::Result::Truncated);
  // A fragment that is not the last must carry a multiple of 8 bytes.
  first[3] = static_cast<uint8_t>(first[3] - 1);
  EXPECT_EQ(reassembler.add(first.data(), first.size(), 0), IpReassembler::Result::Dropped);
  EXPECT_EQ(reassembler.counts().malformed, 1u);
  // Both the truncated and the dropped record count as fragments.
  EXPECT_EQ(reassembler.counts().fragments, 2u);

  // An IPv6 fragment header on a whole datagram (offset 0, no more fragments).
  UdpEndpoints v6;
  v6.ipv6 = true;
  const std::vector<uint8_t> d = payload(200, 5);
  std::vector<uint8_t> atomic = wrapDatagram(LinkKind::RawIp, v6, d);
  // Next header 44 marks a fragment header. The inserted 8 bytes name UDP (17) as the next header,
  // give offset 0 with no more-fragments bit and identification 9, and byte 5 grows the payload
  // length by 8.
  atomic[6] = 44;
  atomic.insert(atomic.begin() + 40, {17, 0, 0, 0, 0, 0, 0, 9});
  atomic[5] = static_cast<uint8_t>(atomic[5] + 8);
  EXPECT_EQ(reassembler.add(atomic.data(), atomic.size(), 0), IpReassembler::Result::Complete);
  EXPECT_EQ(reassembler.packet(), wrapDatagram(LinkKind::RawIp, v6, d));
  EXPECT_EQ(reassembler.partials(), 0u);
}

TEST(IpReassembly, FilterDecidesOnTheReassembledDatagram)
{
  // A port filter: the second fragment alone has no port to match.
  CaptureFilter filter("udp src port 9504");
  RecordDatagrams records;
  for (const uint16_t port : {uint16_t(9504), uint16_t(7000)})
  {
    UdpEndpoints e;
    e.sourcePort = port;
    e.ipId = port;
    e.dontFragment = false;
    const std::vector<uint8_t> d = payload(1000, 2);
    std::vector<RecordContent> contents;
    for (const std::vector<uint8_t>& f : wrapFragments(LinkKind::LinuxCooked, e, d, 1500 - 500))
    {
      CaptureRecord record;
      record.linkType = DLT_LINUX_SLL;
      record.data = f.data();
      record.length = record.originalLength = static_cast<uint32_t>(f.size());
      const uint8_t* datagram = nullptr;
      size_t length = 0;
      std::string error;
      contents.push_back(records.take(record, filter, kCapacity, datagram, length, error));
      if (contents.back() == RecordContent::Datagram)
      {
        EXPECT_EQ(std::vector<uint8_t>(datagram, datagram + length), d);
      }
    }
    // The first fragment is always held as Fragment; only the whole datagram meets the filter.
    const RecordContent last = port == 9504 ? RecordContent::Datagram : RecordContent::Filtered;
    EXPECT_EQ(contents, (std::vector<RecordContent>{RecordContent::Fragment, last})) << port;
  }
}

}  // namespace
