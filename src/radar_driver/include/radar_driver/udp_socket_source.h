#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "radar_driver/packet_source.h"
#include "radar_driver/sender_address.h"

namespace radar_driver
{

// A UDP socket bound to all local addresses on `port`; `ipv4` chooses the
// address family. The kernel is asked for `receiveBuffer` bytes of receive
// buffer, so that datagrams arriving while a frame is decoded wait there.
// Datagrams the kernel drops for a full buffer are counted (SO_RXQ_OVFL).
//
// Given the radar's address, the port is shared: every socket on it is bound
// with SO_REUSEADDR, and the driver's sockets are connected to the radar (any
// source port). The kernel hands a unicast datagram to the socket that
// matches its sender most closely, a connected one before any other, and a
// broadcast datagram to every socket bound to its destination or the
// wildcard that matches it, which a connected socket does only for its own
// peer. So each driver on the port gets its radar's datagrams and no other's.
// A second, unconnected socket takes what no connected socket matches; those
// senders are counted as strangers, except other drivers' radars (broadcast
// copies reach every such socket) and radars whose drivers connect within a
// few seconds.
class UdpSocketSource : public PacketSource
{
public:
  UdpSocketSource(bool ipv4, const std::string& localIp, int port, int receiveBuffer,
                  const SenderAddress& radar = SenderAddress())
    : ipv4_(ipv4), localIp_(localIp), port_(port), receiveBuffer_(receiveBuffer), radar_(radar)
  {
  }
  ~UdpSocketSource() override;

  int open() override;
  void announce() override;
  Read next(uint8_t* out, size_t capacity, size_t& length) override;
  bool sender(SenderAddress& address) const override;
  void stop() override;

private:
  struct RadarSocket
  {
    int fd;
    uint32_t lastDropCount;  // the kernel's drop count at the socket's last datagram
  };

  // `report`: print the receive buffer granted and keep it for the health status.
  int openSocket(bool report);
  bool bindPort(int fd, const SenderAddress& local);
  bool connectToRadar(int fd, const SenderAddress& local);
  bool shareWithRadar();
  Read receive(RadarSocket& socket, uint8_t* out, size_t capacity, size_t& length);
  void countStrangers();
  bool otherRadar(const SenderAddress& sender);
  void holdUnclaimed(const SenderAddress& sender);
  void judgeUnclaimed();

  bool ipv4_;
  std::string localIp_;
  int port_;
  int receiveBuffer_;
  SenderAddress radar_;
  // The socket; on a shared port, one connected to the radar per local
  // address it may send to (wildcard, broadcast addresses).
  std::vector<RadarSocket> sockets_;
  int strangerFd_ = -1;         // shared port only: the datagrams no connected socket takes
  SenderAddress lastSender_;    // shared port only
  int64_t peersReadNs_ = -1;    // when otherRadars_ was read
  std::set<SenderAddress> otherRadars_;
  // Senders no driver on the port claims: held for a grace period first,
  // with their datagrams, then counted as strangers.
  struct Unclaimed
  {
    int64_t sinceNs;
    uint64_t datagrams;
  };
  std::map<SenderAddress, Unclaimed> unclaimed_;
  std::set<SenderAddress> strangers_;
};

}  // namespace radar_driver
