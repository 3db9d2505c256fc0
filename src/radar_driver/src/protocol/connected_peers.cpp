/*
 * Lists the remote addresses of connected UDP sockets bound to a given local port, read from the
 * kernel's /proc/net/udp and /proc/net/udp6 tables. connectedPeers reads each table as text and
 * passes it to addConnectedPeers. That function skips the column-name line and keeps rows whose
 * state is "01". It decodes the local address and, when the port matches, inserts the decoded
 * remote address. Both tables feed one set, so a peer is kept once.
 */
#include "radar_driver/connected_peers.h"

#include <netinet/in.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace radar_driver
{
namespace
{

// The state the kernel lists for a connected UDP socket.
const char* const kConnected = "01";

// Reads exactly 8 uppercase hex digits from position at; a lowercase digit, any other character,
// or fewer than 8 characters left returns false.
bool hexWord(const std::string& text, size_t at, uint32_t& word)
{
  if (at + 8 > text.size()) return false;
  word = 0;
  for (size_t k = at; k < at + 8; ++k)
  {
    const char c = text[k];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    word = word << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

// "ADDRESS:PORT", the address as 1 (IPv4) or 4 (IPv6) 32-bit words, each
// printed as the kernel holds it in memory.
bool socketAddress(const std::string& text, bool ipv6, SenderAddress& address, uint16_t& port)
{
  const size_t words = ipv6 ? 4 : 1;
  const size_t colon = words * 8;
  // The text must be exactly the address digits, a colon and 4 port digits: 13 characters for
  // IPv4, 37 for IPv6.
  if (text.size() != colon + 5 || text[colon] != ':') return false;
  uint8_t bytes[16];
  for (size_t w = 0; w < words; ++w)
  {
    uint32_t word = 0;
    if (!hexWord(text, w * 8, word)) return false;
    // Storing the parsed value back into memory restores the bytes in the order the kernel held
    // them; on a little-endian host "0100007F" gives 7F 00 00 01, i.e. 127.0.0.1.
    std::memcpy(bytes + 4 * w, &word, sizeof(word));
  }
  uint32_t portWord = 0;
  // The 4 port digits are padded to 8 so hexWord can read them; "1F90" gives port 8080.
  if (!hexWord("0000" + text.substr(colon + 1), 0, portWord)) return false;
  port = static_cast<uint16_t>(portWord);
  address = SenderAddress::fromBytes(ipv6 ? AF_INET6 : AF_INET, bytes);
  return true;
}

}  // namespace

void addConnectedPeers(const std::string& table, bool ipv6, uint16_t port, std::set<SenderAddress>& peers)
{
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // column names
  while (std::getline(lines, line))
  {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state) || state != kConnected) continue;
    SenderAddress localAddress, remoteAddress;
    uint16_t localPort = 0, remotePort = 0;
    if (socketAddress(local, ipv6, localAddress, localPort) && localPort == port &&
        socketAddress(remote, ipv6, remoteAddress, remotePort))
      peers.insert(remoteAddress);
  }
}

std::set<SenderAddress> connectedPeers(uint16_t port)
{
  std::set<SenderAddress> peers;
  for (const bool ipv6 : {false, true})
  {
    // A table that cannot be opened gives no text and adds no peers.
    std::ifstream in(ipv6 ? "/proc/net/udp6" : "/proc/net/udp");
    std::ostringstream text;
    text << in.rdbuf();
    addConnectedPeers(text.str(), ipv6, port, peers);
  }
  return peers;
}

}  // namespace radar_driver
