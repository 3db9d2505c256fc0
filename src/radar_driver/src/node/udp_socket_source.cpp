#include "radar_driver/udp_socket_source.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "radar_driver/connected_peers.h"
#include "radar_driver/receive_buffer.h"

namespace radar_driver
{

UdpSocketSource::~UdpSocketSource()
{
  for (const RadarSocket& socket : sockets_) ::close(socket.fd);
  if (strangerFd_ >= 0) ::close(strangerFd_);
}

namespace
{

const int kOne = 1;

int64_t steadyNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A socket address of the family of the socket: IPv4, or IPv6 with an IPv4
// address mapped into it.
socklen_t socketAddress(bool ipv4, const SenderAddress& address, int port, sockaddr_storage& out)
{
  out = sockaddr_storage{};
  if (ipv4)
  {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    if (address.empty())
      v4.sin_addr.s_addr = htonl(INADDR_ANY);
    else
      std::memcpy(&v4.sin_addr, address.bytes(), 4);
    std::memcpy(&out, &v4, sizeof(v4));
    return sizeof(v4);
  }
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(static_cast<uint16_t>(port));
  if (address.empty())
    v6.sin6_addr = in6addr_any;
  else if (address.isIpv4())
  {
    v6.sin6_addr.s6_addr[10] = 0xff;
    v6.sin6_addr.s6_addr[11] = 0xff;
    std::memcpy(&v6.sin6_addr.s6_addr[12], address.bytes(), 4);
  }
  else
    std::memcpy(&v6.sin6_addr, address.bytes(), 16);
  std::memcpy(&out, &v6, sizeof(v6));
  return sizeof(v6);
}

// The broadcast addresses a radar at `radar` may send to: that of each
// local IPv4 subnet it is on, and the limited broadcast address.
std::vector<SenderAddress> broadcastAddressesFor(const SenderAddress& radar)
{
  const uint8_t limited[4] = {255, 255, 255, 255};
  std::vector<SenderAddress> found = {SenderAddress::fromBytes(AF_INET, limited)};
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return found;
  for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next)
  {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || i->ifa_netmask == nullptr ||
        (i->ifa_flags & IFF_BROADCAST) == 0)
      continue;
    // From address and mask: an interface need not list its broadcast address.
    const SenderAddress local = SenderAddress::fromSocket(i->ifa_addr, sizeof(sockaddr_in));
    const SenderAddress mask = SenderAddress::fromSocket(i->ifa_netmask, sizeof(sockaddr_in));
    bool sameSubnet = true;
    uint8_t broadcast[4];
    for (size_t k = 0; k < 4; ++k)
    {
      sameSubnet = sameSubnet && (local.bytes()[k] & mask.bytes()[k]) == (radar.bytes()[k] & mask.bytes()[k]);
      broadcast[k] = static_cast<uint8_t>(local.bytes()[k] | ~mask.bytes()[k]);
    }
    const SenderAddress address = SenderAddress::fromBytes(AF_INET, broadcast);
    if (sameSubnet && std::find(found.begin(), found.end(), address) == found.end()) found.push_back(address);
  }
  ::freeifaddrs(interfaces);
  return found;
}

}  // namespace

int UdpSocketSource::open()
{
  puts(ipv4_ ? " *** using IPV4 *** " : " *** using IPV6 *** ");
  std::cout << localIp_ << "\t" << port_ << std::endl;
  const int fd = openSocket(true);
  if (fd >= 0) sockets_.push_back(RadarSocket{fd, 0});
  if (!radar_.empty()) return shareWithRadar() ? 0 : -1;
  return bindPort(fd, SenderAddress()) ? 0 : -1;
}

int UdpSocketSource::openSocket(bool report)
{
  const int fd = ::socket(ipv4_ ? AF_INET : AF_INET6, SOCK_DGRAM, 0);
  if (fd < 0)
  {
    printf("creating udp socket failed! sockfd=%d \n", fd);
    return fd;
  }
  const int granted = setSocketReceiveBuffer(fd, receiveBuffer_);
  // Each datagram then carries the socket's count of datagrams dropped for a full receive queue.
  const bool dropsCounted = ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &kOne, sizeof(kOne)) == 0;
  if (!report) return fd;
  reportReceiveBuffer("socket", receiveBuffer_, granted);
  if (counters_)
  {
    counters_->bufferAsked.store(receiveBuffer_ > 0 ? receiveBuffer_ : 0);
    counters_->bufferGranted.store(granted);
    counters_->kernelDropsCounted.store(dropsCounted);
  }
  return fd;
}

bool UdpSocketSource::bindPort(int fd, const SenderAddress& local)
{
  sockaddr_storage address;
  const socklen_t length = socketAddress(ipv4_, local, port_, address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return true;
  if (local.empty())
    printf("cannot bind UDP port %d: %s\n", port_, std::strerror(errno));
  else
    printf("cannot bind UDP port %d of %s: %s\n", port_, local.text().c_str(), std::strerror(errno));
  fflush(stdout);
  return false;
}

bool UdpSocketSource::connectToRadar(int fd, const SenderAddress& local)
{
  sockaddr_storage peer;
  const socklen_t peerLength = socketAddress(ipv4_, radar_, 0, peer);
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &kOne, sizeof(kOne)) != 0 || !bindPort(fd, local)) return false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), peerLength) == 0) return true;
  printf("cannot take the datagrams of %s alone: connect: %s\n", radar_.text().c_str(), std::strerror(errno));
  return false;
}

bool UdpSocketSource::shareWithRadar()
{
  if (sockets_.empty()) return false;
  if (ipv4_ && !radar_.isIpv4())
  {
    printf("radar_address %s is an IPv6 address, but the socket is IPv4 (localIp %s)\n", radar_.text().c_str(),
           localIp_.c_str());
    return false;
  }
  // Connecting binds a socket of the wildcard address to the local address
  // of the route to the radar, which a broadcast does not match: broadcasts
  // need a connected socket bound to their address.
  if (!connectToRadar(sockets_.front().fd, SenderAddress())) return false;
  if (ipv4_)
    for (const SenderAddress& broadcast : broadcastAddressesFor(radar_))
    {
      const int fd = openSocket(false);
      if (fd < 0) return false;
      sockets_.push_back(RadarSocket{fd, 0});
      if (!connectToRadar(fd, broadcast)) return false;
    }
  strangerFd_ = ::socket(ipv4_ ? AF_INET : AF_INET6, SOCK_DGRAM, 0);
  if (strangerFd_ < 0 || ::setsockopt(strangerFd_, SOL_SOCKET, SO_REUSEADDR, &kOne, sizeof(kOne)) != 0 ||
      !bindPort(strangerFd_, SenderAddress()))
    return false;
  printf("UDP port %d is shared: datagrams are taken from %s only, others are counted and dropped\n", port_,
         radar_.text().c_str());
  fflush(stdout);
  return true;
}

void UdpSocketSource::announce() { puts(" *** start receive **** \n\n"); }

PacketSource::Read UdpSocketSource::next(uint8_t* out, size_t capacity, size_t& length)
{
  if (strangerFd_ < 0) return sockets_.empty() ? Read::End : receive(sockets_.front(), out, capacity, length);
  std::vector<pollfd> ready;
  for (;;)
  {
    ready.clear();
    for (const RadarSocket& socket : sockets_) ready.push_back(pollfd{socket.fd, POLLIN, 0});
    ready.push_back(pollfd{strangerFd_, POLLIN, 0});
    const int n = ::poll(ready.data(), ready.size(), 1000);
    if (stopping()) return Read::End;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Read::End;
    if (ready.back().revents != 0) countStrangers();
    judgeUnclaimed();
    for (size_t k = 0; k < sockets_.size(); ++k)
      if (ready[k].revents != 0) return receive(sockets_[k], out, capacity, length);
  }
}

PacketSource::Read UdpSocketSource::receive(RadarSocket& socket, uint8_t* out, size_t capacity, size_t& length)
{
  iovec data{out, capacity};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
  sockaddr_storage from{};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  ssize_t n;
  do
  {
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    n = ::recvmsg(socket.fd, &message, 0);
  } while (n < 0 && errno == EINTR && !stopping());
  if (n < 0 || stopping()) return Read::End;
  length = static_cast<size_t>(n);
  lastSender_ = SenderAddress::fromSocket(reinterpret_cast<const sockaddr*>(&from), message.msg_namelen);
  // The kernel attaches the drop count only once the socket has dropped something.
  if (counters_ != nullptr && message.msg_controllen > 0)
  {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
    {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SO_RXQ_OVFL || c->cmsg_len < CMSG_LEN(sizeof(uint32_t)))
        continue;
      uint32_t dropped = 0;
      std::memcpy(&dropped, CMSG_DATA(c), sizeof(dropped));
      // A 32-bit count that wraps; the total goes on across the wrap.
      counters_->kernelDrops.add(static_cast<uint32_t>(dropped - socket.lastDropCount));
      socket.lastDropCount = dropped;
    }
  }
  return Read::Datagram;
}

void UdpSocketSource::countStrangers()
{
  // Only the senders matter: one byte of each datagram is read, up to a
  // batch of them per call. Every broadcast of the port comes here too.
  constexpr size_t kBatch = 64;
  uint8_t bytes[kBatch];
  iovec data[kBatch];
  sockaddr_storage from[kBatch];
  mmsghdr messages[kBatch];
  for (;;)
  {
    for (size_t k = 0; k < kBatch; ++k)
    {
      data[k] = iovec{&bytes[k], 1};
      messages[k] = mmsghdr{};
      messages[k].msg_hdr.msg_iov = &data[k];
      messages[k].msg_hdr.msg_iovlen = 1;
      messages[k].msg_hdr.msg_name = &from[k];
      messages[k].msg_hdr.msg_namelen = sizeof(from[k]);
    }
    const int n = ::recvmmsg(strangerFd_, messages, kBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
    if (n <= 0 || counters_ == nullptr) return;
    for (int k = 0; k < n; ++k)
    {
      const SenderAddress sender = SenderAddress::fromSocket(reinterpret_cast<const sockaddr*>(&from[k]),
                                                             messages[k].msg_hdr.msg_namelen);
      if (sender == radar_ || otherRadar(sender)) continue;
      if (strangers_.count(sender) != 0)
        counters_->strangers.count(sender);
      else
        holdUnclaimed(sender);
    }
    if (static_cast<size_t>(n) < kBatch) return;
  }
}

bool UdpSocketSource::otherRadar(const SenderAddress& sender)
{
  // Another driver's radar, broadcasting: that driver's connected socket is
  // listed. The list is read again for a sender not on it, at most ten
  // times a second.
  const int64_t now = steadyNs();
  if (otherRadars_.count(sender) == 0 && (peersReadNs_ < 0 || now - peersReadNs_ > 100000000))
  {
    otherRadars_ = connectedPeers(static_cast<uint16_t>(port_));
    peersReadNs_ = now;
  }
  return otherRadars_.count(sender) != 0;
}

void UdpSocketSource::holdUnclaimed(const SenderAddress& sender)
{
  auto held = unclaimed_.find(sender);
  if (held != unclaimed_.end())
    ++held->second.datagrams;
  else if (unclaimed_.size() < SenderTally::kMaxSenders)
    unclaimed_.emplace(sender, Unclaimed{steadyNs(), 1});
  else
    counters_->strangers.count(sender);
}

void UdpSocketSource::judgeUnclaimed()
{
  // A radar whose driver starts a moment after this one is no stranger:
  // a sender is judged once no driver has claimed it for a while.
  const int64_t now = steadyNs();
  const int64_t kGraceNs = 3000000000;
  bool reread = false;
  for (auto held = unclaimed_.begin(); held != unclaimed_.end();)
  {
    if (now - held->second.sinceNs < kGraceNs)
    {
      ++held;
      continue;
    }
    if (!reread)
    {
      otherRadars_ = connectedPeers(static_cast<uint16_t>(port_));
      peersReadNs_ = now;
      reread = true;
    }
    if (otherRadars_.count(held->first) == 0)
    {
      counters_->strangers.count(held->first, held->second.datagrams);
      if (strangers_.size() < SenderTally::kMaxSenders) strangers_.insert(held->first);
    }
    held = unclaimed_.erase(held);
  }
}

bool UdpSocketSource::sender(SenderAddress& address) const
{
  if (lastSender_.empty()) return false;
  address = lastSender_;
  return true;
}

void UdpSocketSource::stop()
{
  PacketSource::stop();
  // Wakes a recv() waiting on the socket: it returns 0 from now on.
  for (const RadarSocket& socket : sockets_) ::shutdown(socket.fd, SHUT_RDWR);
  if (strangerFd_ >= 0) ::shutdown(strangerFd_, SHUT_RDWR);
}

}  // namespace radar_driver
