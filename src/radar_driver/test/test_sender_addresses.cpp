// Sender addresses: parsing and normalising, the source of an IP packet, the
// tally of refused senders, and the kernel's list of connected UDP sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "radar_driver/connected_peers.h"
#include "radar_driver/sender_address.h"
#include "radar_driver/sender_tally.h"

using namespace radar_driver;

namespace
{

// Fails the test if the text does not parse, but still returns the address so the test keeps
// running.
SenderAddress address(const std::string& text)
{
  SenderAddress a;
  EXPECT_TRUE(SenderAddress::parse(text, a)) << text;
  return a;
}

// Each case checks both the parse result and text(); an invalid input leaves the address showing
// as an empty string.
TEST(SenderAddress, ParseAndText)
{
  struct Case
  {
    const char* text;
    bool valid;
    const char* shown;
  };
  // Invalid inputs cover empty text, an octet above 255, a trailing space, a host name and an
  // address with a port; an IPv4-mapped IPv6 address is shown in dotted form.
  const std::vector<Case> cases = {
      {"192.168.1.11", true, "192.168.1.11"},
      {"fe80::a:1", true, "fe80::a:1"},
      {"::ffff:10.0.0.5", true, "10.0.0.5"},  // an IPv4 address seen by an IPv6 socket
      {"::1", true, "::1"},
      {"", false, ""},
      {"300.1.1.1", false, ""},
      {"192.168.1.11 ", false, ""},
      {"radar", false, ""},
      {"192.168.1.11:9504", false, ""},
  };
  for (const Case& c : cases)
  {
    SenderAddress a;
    EXPECT_EQ(SenderAddress::parse(c.text, a), c.valid) << c.text;
    EXPECT_EQ(a.text(), c.shown) << c.text;
  }
  // The mapped and plain forms compare equal, so one radar seen through either kind of socket
  // counts as a single sender.
  EXPECT_EQ(address("::ffff:10.0.0.5"), address("10.0.0.5"));
  EXPECT_NE(address("10.0.0.5"), address("10.0.0.6"));
}

TEST(SenderAddress, SourceOfIpPacketsAndSocketAddresses)
{
  // 0x45 is version 4 with a 5-word (20-byte) header; the source address sits at bytes 12 to 15,
  // and one byte less than 20 gives an empty address.
  std::vector<uint8_t> v4(20, 0);
  v4[0] = 0x45;
  const uint8_t source4[4] = {172, 16, 3, 4};
  std::copy(source4, source4 + 4, v4.begin() + 12);
  EXPECT_EQ(SenderAddress::fromIpPacket(v4.data(), v4.size()).text(), "172.16.3.4");
  EXPECT_TRUE(SenderAddress::fromIpPacket(v4.data(), 19).empty());

  // 0x60 is version 6; the source address occupies bytes 8 to 23 of the 40-byte fixed header, so
  // bytes fe 80 … 07 read as fe80::7, and 39 or 0 bytes give empty.
  std::vector<uint8_t> v6(40, 0);
  v6[0] = 0x60;
  v6[8] = 0xfe;
  v6[9] = 0x80;
  v6[23] = 0x07;
  EXPECT_EQ(SenderAddress::fromIpPacket(v6.data(), v6.size()).text(), "fe80::7");
  EXPECT_TRUE(SenderAddress::fromIpPacket(v6.data(), 39).empty());
  EXPECT_TRUE(SenderAddress::fromIpPacket(v6.data(), 0).empty());

  sockaddr_in6 mapped{};
  mapped.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "::ffff:127.0.0.11", &mapped.sin6_addr);
  EXPECT_EQ(SenderAddress::fromSocket(reinterpret_cast<sockaddr*>(&mapped), sizeof(mapped)), address("127.0.0.11"));
  // A length of sizeof(sockaddr_in) is too short for an IPv6 socket address, so the result is
  // empty.
  EXPECT_TRUE(SenderAddress::fromSocket(reinterpret_cast<sockaddr*>(&mapped), sizeof(sockaddr_in)).empty());
}

TEST(SenderTally, CountsRanksAndNamesEachSenderOnce)
{
  SenderTally tally;
  EXPECT_EQ(tally.top(5), "none");
  for (const char* s : {"10.0.0.2", "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.2", "10.0.0.1"})
    tally.count(address(s));
  EXPECT_EQ(tally.total(), 6u);
  EXPECT_EQ(tally.top(2), "10.0.0.2 (3), 10.0.0.1 (2)");
  size_t more = 0;
  EXPECT_EQ(tally.takeNew(2, more), (std::vector<std::string>{"10.0.0.2", "10.0.0.1"}));
  EXPECT_EQ(more, 1u);
  tally.count(address("10.0.0.1"));
  EXPECT_TRUE(tally.takeNew(2, more).empty());
  EXPECT_EQ(more, 0u);

  // A flood of forged senders: every datagram counts, the table stays bounded.
  for (uint32_t k = 0; k < 3 * SenderTally::kMaxSenders; ++k)
  {
    // The last two bytes of the address follow k, so each iteration uses a new sender address.
    const uint8_t bytes[4] = {10, 1, static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k)};
    tally.count(SenderAddress::fromBytes(AF_INET, bytes));
  }
  EXPECT_EQ(tally.total(), 7u + 3 * SenderTally::kMaxSenders);
  const std::vector<std::string> named = tally.takeNew(100, more);
  // Named plus unnamed senders never exceed kMaxSenders, however many addresses were counted.
  EXPECT_LE(named.size() + more, SenderTally::kMaxSenders);
}

TEST(ConnectedPeers, FromTheKernelsSocketTables)
{
  // Port 0x2520 = 9504; the state 01 marks a connected socket.
  const std::string v4 =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
      "  10: 00000000:2520 0B00007F:0000 01 00000000:00000000 00:00000000 00000000     0        0 1 2 0 0\n"
      "  11: 00000000:2520 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 2 2 0 0\n"
      "  12: 00000000:2521 0C00007F:0000 01 00000000:00000000 00:00000000 00000000     0        0 3 2 0 0\n"
      "  13: 00000000:2520 0D00007F 01 broken\n";
  // The first row's remote address is IPv4-mapped and comes out as 127.0.0.14. The second row has
  // a nonzero remote port and is still taken. The v4 rows with state 07, with another local port,
  // or broken are left out.
  const std::string v6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue\n"
      "   1: 00000000000000000000000000000000:2520 0000000000000000FFFF00000E00007F:0000 01 00000000:00000000\n"
      "   2: 00000000000000000000000000000000:2520 000080FE000000000000000007000000:1F90 01 00000000:00000000\n";
  // A std::set drops duplicates and keeps its own ordering, which sets the order of the expected
  // list.
  std::set<SenderAddress> peers;
  addConnectedPeers(v4, false, 9504, peers);
  addConnectedPeers(v6, true, 9504, peers);
  std::vector<std::string> texts;
  for (const SenderAddress& a : peers) texts.push_back(a.text());
  EXPECT_EQ(texts, (std::vector<std::string>{"127.0.0.11", "127.0.0.14", "fe80::7"}));

  // And the kernel's own list: a socket connected here is on it.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  // Binding to port 0 lets the kernel pick a port, which getsockname then reads back.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
  socklen_t length = sizeof(local);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.23", &peer.sin_addr);
  // Connecting a UDP socket records its peer, so the socket's row in the kernel table carries the
  // remote address and the connected state.
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)), 0);
  // sin_port is in network byte order, so it is converted before the search by local port.
  EXPECT_EQ(connectedPeers(ntohs(local.sin_port)).count(address("127.0.0.23")), 1u);
  ::close(fd);
}

}  // namespace
