// Finding the radar datagram in captured frames of each link type.
#include <gtest/gtest.h>

#include <pcap/dlt.h>

#include <string>
#include <vector>

#include "radar_driver/capture_writer.h"
#include "radar_driver/link_layer.h"

using namespace radar_driver;

namespace
{

std::vector<uint8_t> datagram(size_t n)
{
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(i * 13 + 1);
  return d;
}

// out is left empty unless the frame parses as UDP.
LinkParse parse(int linkType, const std::vector<uint8_t>& frame, std::vector<uint8_t>& out)
{
  const uint8_t* payload = nullptr;
  size_t length = 0;
  const LinkParse r = findUdpPayload(linkType, frame.data(), frame.size(), payload, length);
  out.assign(payload, payload + (r == LinkParse::Udp ? length : 0));
  return r;
}

TEST(LinkLayer, EveryLinkTypeAndIpVersion)
{
  // Each link type is tried with IPv4, IPv6, and IPv4 carrying 12 option bytes, so the IPv4 header
  // length has to be read from the header rather than assumed to be 20.
  const LinkKind kinds[] = {LinkKind::Ethernet, LinkKind::LinuxCooked, LinkKind::LinuxCooked2,
                            LinkKind::RawIp, LinkKind::Null, LinkKind::Loop};
  const auto d = datagram(300);
  for (LinkKind kind : kinds)
  {
    for (int variant = 0; variant < 3; ++variant)
    {
      UdpEndpoints e;
      e.ipv6 = variant == 1;
      e.ipv4OptionBytes = variant == 2 ? 12 : 0;
      std::vector<uint8_t> out;
      EXPECT_EQ(parse(linkTypeFor(kind), wrapDatagram(kind, e, d), out), LinkParse::Udp)
          << static_cast<int>(kind) << "/" << variant;
      EXPECT_EQ(out, d) << static_cast<int>(kind) << "/" << variant;
    }
  }
}

TEST(LinkLayer, EmptyDatagramIsStillUdp)
{
  // out starts non-empty to show that a zero-length payload clears it.
  std::vector<uint8_t> out{1};
  EXPECT_EQ(parse(DLT_EN10MB, wrapDatagram(LinkKind::Ethernet, UdpEndpoints(), {}), out), LinkParse::Udp);
  EXPECT_TRUE(out.empty());
}

TEST(LinkLayer, SkipsWhatIsNotUdp)
{
  UdpEndpoints tcp;
  // Protocol 6 is TCP.
  tcp.ipProtocol = 6;
  std::vector<uint8_t> out;
  EXPECT_EQ(parse(DLT_LINUX_SLL, wrapDatagram(LinkKind::LinuxCooked, tcp, datagram(40)), out), LinkParse::NotUdp);
  tcp.ipv6 = true;
  EXPECT_EQ(parse(DLT_EN10MB, wrapDatagram(LinkKind::Ethernet, tcp, datagram(40)), out), LinkParse::NotUdp);

  // ARP over Ethernet.
  std::vector<uint8_t> arp = wrapDatagram(LinkKind::Ethernet, UdpEndpoints(), datagram(10));
  // EtherType 0x0806 is ARP.
  arp[12] = 0x08;
  arp[13] = 0x06;
  EXPECT_EQ(parse(DLT_EN10MB, arp, out), LinkParse::NotUdp);

  // A fragment (more-fragments bit set) is not taken.
  std::vector<uint8_t> fragment = wrapDatagram(LinkKind::RawIp, UdpEndpoints(), datagram(40));
  // Byte 6 holds the IPv4 flags, and 0x20 sets more-fragments with offset 0; fragments are left to
  // reassembly rather than taken as UDP.
  fragment[6] = 0x20;
  EXPECT_EQ(parse(DLT_RAW, fragment, out), LinkParse::NotUdp);
}

TEST(LinkLayer, TruncatedCapturesAndUnknownLinks)
{
  const std::vector<uint8_t> full = wrapDatagram(LinkKind::Ethernet, UdpEndpoints(), datagram(200));
  std::vector<uint8_t> out;
  // The cuts fall at empty, inside the 14-byte Ethernet header, right at its end, inside the IPv4
  // header, inside the UDP header (which ends at 42) and one byte short of the payload; every one
  // is Truncated.
  for (size_t cut : {0ul, 5ul, 13ul, 14ul, 30ul, 41ul, full.size() - 1})
  {
    const std::vector<uint8_t> part(full.begin(), full.begin() + cut);
    EXPECT_EQ(parse(DLT_EN10MB, part, out), LinkParse::Truncated) << cut;
  }
  EXPECT_EQ(parse(DLT_IEEE802_11, full, out), LinkParse::UnsupportedLink);
  EXPECT_FALSE(linkTypeSupported(DLT_IEEE802_11));
  EXPECT_TRUE(linkTypeSupported(DLT_LINUX_SLL));
}

TEST(LinkLayer, VlanTagAndIpv6ExtensionHeader)
{
  const auto d = datagram(64);
  std::vector<uint8_t> out;
  // One 802.1Q tag, and an 802.1ad tag around it.
  for (const std::vector<uint16_t>& ids : {std::vector<uint16_t>{5}, std::vector<uint16_t>{100, 5}})
  {
    UdpEndpoints tagged;
    tagged.vlanIds = ids;
    const std::vector<uint8_t> frame = wrapDatagram(LinkKind::Ethernet, tagged, d);
    // Each tag adds 4 bytes; a single tag uses EtherType 0x8100, and the outer of two uses 0x88A8.
    ASSERT_EQ(frame.size(), wrapDatagram(LinkKind::Ethernet, UdpEndpoints(), d).size() + 4 * ids.size());
    EXPECT_EQ(frame[12], ids.size() == 1 ? 0x81 : 0x88);
    EXPECT_EQ(parse(DLT_EN10MB, frame, out), LinkParse::Udp) << ids.size();
    EXPECT_EQ(out, d);
  }

  // Raw IPv6 with an 8-byte hop-by-hop header in front of UDP.
  UdpEndpoints e;
  e.ipv6 = true;
  std::vector<uint8_t> ip = wrapDatagram(LinkKind::RawIp, e, d);
  ip[6] = 0;  // next header: hop-by-hop
  // The hop-by-hop header names UDP (17) next, has a length of 0 meaning 8 bytes, and carries a
  // 4-byte padding option.
  const std::vector<uint8_t> hop = {17, 0, 1, 4, 0, 0, 0, 0};
  ip.insert(ip.begin() + 40, hop.begin(), hop.end());
  // The IPv6 payload length in bytes 4-5 grows by the 8 inserted bytes.
  const uint16_t payload = static_cast<uint16_t>(((ip[4] << 8) | ip[5]) + 8);
  ip[4] = static_cast<uint8_t>(payload >> 8);
  ip[5] = static_cast<uint8_t>(payload);
  EXPECT_EQ(parse(DLT_RAW, ip, out), LinkParse::Udp);
  EXPECT_EQ(out, d);
}

TEST(LinkLayer, LiveCaptureSkip)
{
  struct Case
  {
    size_t caplen, skip;
    SkipResult result;
    size_t length;
  };
  // The datagram length is caplen minus skip, so 100 - 44 = 56. A capture shorter than the skip
  // gives ShorterThanSkip, and more than 1600 bytes after the skip gives TooLong; the length stays
  // 0 whenever no datagram is returned.
  const Case cases[] = {
      {100, 44, SkipResult::Datagram, 56},     {44, 44, SkipResult::Datagram, 0},
      {43, 44, SkipResult::ShorterThanSkip, 0}, {10, 64, SkipResult::ShorterThanSkip, 0},
      {1644, 44, SkipResult::Datagram, 1600},  {1645, 44, SkipResult::TooLong, 0},
      {1600, 0, SkipResult::Datagram, 1600},   {1601, 0, SkipResult::TooLong, 0},
  };
  for (const Case& c : cases)
  {
    size_t length = 0;
    EXPECT_EQ(datagramAfterSkip(c.caplen, c.skip, 1600, length), c.result) << c.caplen << "/" << c.skip;
    EXPECT_EQ(length, c.length) << c.caplen << "/" << c.skip;
  }
}

}  // namespace
