// IPv4 header and UDP checksums of the capture writer, checked the way a
// receiver checks them and against values computed elsewhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "radar_driver/capture_writer.h"

using namespace radar_driver;

namespace
{

// The receiver's test (RFC 1071): the one's complement sum of all 16-bit
// words, checksum included, is 0xFFFF.
uint16_t foldedSum(const std::vector<uint8_t>& bytes)
{
  uint64_t sum = 0;
  for (size_t i = 0; i < bytes.size(); ++i) sum += (i % 2 == 0) ? uint64_t(bytes[i]) << 8 : bytes[i];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t from, size_t n)
{
  return std::vector<uint8_t>(v.begin() + from, v.begin() + from + n);
}

std::vector<uint8_t> data(size_t n, uint8_t seed)
{
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(seed * 31 + i * 17);
  return d;
}

// Pseudo header followed by the UDP header and payload of a raw IP packet.
std::vector<uint8_t> udpWithPseudoHeader(const std::vector<uint8_t>& ip)
{
  std::vector<uint8_t> out;
  size_t udpAt;
  if ((ip[0] >> 4) == 4)
  {
    udpAt = (ip[0] & 0x0F) * 4u;
    out = slice(ip, 12, 8);
    out.push_back(0);
    out.push_back(ip[9]);
    const size_t length = ip.size() - udpAt;
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
  }
  else
  {
    udpAt = 40;
    out = slice(ip, 8, 32);
    const size_t length = ip.size() - udpAt;
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(length >> shift));
    out.insert(out.end(), {0, 0, 0, ip[6]});
  }
  out.insert(out.end(), ip.begin() + udpAt, ip.end());
  return out;
}

TEST(CaptureChecksums, KnownValues)
{
  // The IPv4 header example of the Wikipedia article on the header checksum.
  UdpEndpoints e;
  e.source4 = {{192, 168, 0, 1}};
  e.destination4 = {{192, 168, 0, 199}};
  const std::vector<uint8_t> header = slice(wrapDatagram(LinkKind::RawIp, e, data(87, 0)), 0, 20);
  const std::vector<uint8_t> expected = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                                         0xb8, 0x61, 0xc0, 0xa8, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7};
  EXPECT_EQ(header, expected);

  // UDP checksums of the payload "radar" between the default endpoints,
  // computed with an independent script.
  const std::vector<uint8_t> radar = {'r', 'a', 'd', 'a', 'r'};
  const std::vector<uint8_t> v4 = wrapDatagram(LinkKind::RawIp, UdpEndpoints(), radar);
  EXPECT_EQ(v4[20 + 6], 0xe7);
  EXPECT_EQ(v4[20 + 7], 0xec);
  UdpEndpoints six;
  six.ipv6 = true;
  const std::vector<uint8_t> v6 = wrapDatagram(LinkKind::RawIp, six, radar);
  EXPECT_EQ(v6[40 + 6], 0x6f);
  EXPECT_EQ(v6[40 + 7], 0xcc);
}

TEST(CaptureChecksums, EveryPacketPassesTheReceiversCheck)
{
  for (const bool ipv6 : {false, true})
  {
    for (const size_t options : {size_t(0), size_t(4), size_t(40)})
    {
      if (ipv6 && options > 0) continue;
      for (size_t length = 0; length <= 1600; length += (length < 40 ? 1 : 157))
      {
        SCOPED_TRACE(std::string(ipv6 ? "IPv6" : "IPv4") + " options " + std::to_string(options) + " length " +
                     std::to_string(length));
        UdpEndpoints e;
        e.ipv6 = ipv6;
        e.ipv4OptionBytes = options;
        e.sourcePort = static_cast<uint16_t>(1000 + length);
        const std::vector<uint8_t> ip = wrapDatagram(LinkKind::RawIp, e, data(length, static_cast<uint8_t>(length)));
        if (!ipv6)
        {
          EXPECT_EQ(foldedSum(slice(ip, 0, (ip[0] & 0x0F) * 4u)), 0xFFFF);
        }
        const size_t udpAt = ipv6 ? 40 : (ip[0] & 0x0F) * 4u;
        EXPECT_FALSE(ip[udpAt + 6] == 0 && ip[udpAt + 7] == 0) << "a UDP checksum of 0 means none";
        EXPECT_EQ(foldedSum(udpWithPseudoHeader(ip)), 0xFFFF);
      }
    }
  }
}

}  // namespace
