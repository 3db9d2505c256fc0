#include "radar_driver/udp_socket_source.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "radar_driver/connected_peers.h"
#include "radar_driver/receive_buffer.h"

namespace radar_driver
{

UdpSocketSource::~UdpSocketSource()
{
  if (fd_ >= 0) ::close(fd_);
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

}  // namespace

int UdpSocketSource::open()
{
  puts(ipv4_ ? " *** using IPV4 *** " : " *** using IPV6 *** ");
  std::cout << localIp_ << "\t" << port_ << std::endl;
  fd_ = openSocket();
  if (!radar_.empty()) return shareWithRadar() ? 0 : -1;
  return bindPort(fd_) ? 0 : -1;
}

int UdpSocketSource::openSocket()
{
  const int fd = ::socket(ipv4_ ? AF_INET : AF_INET6, SOCK_DGRAM, 0);
  if (fd < 0)
  {
    printf("creating udp socket failed! sockfd=%d \n", fd);
    return fd;
  }
  const int granted = setSocketReceiveBuffer(fd, receiveBuffer_);
  reportReceiveBuffer("socket", receiveBuffer_, granted);
  // Each datagram then carries the socket's count of datagrams dropped for a full receive queue.
  const bool dropsCounted = ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &kOne, sizeof(kOne)) == 0;
  if (counters_)
  {
    counters_->bufferAsked.store(receiveBuffer_ > 0 ? receiveBuffer_ : 0);
    counters_->bufferGranted.store(granted);
    counters_->kernelDropsCounted.store(dropsCounted);
  }
  return fd;
}

bool UdpSocketSource::bindPort(int fd)
{
  sockaddr_storage address;
  const socklen_t length = socketAddress(ipv4_, SenderAddress(), port_, address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return true;
  printf("cannot bind UDP port %d: %s\n", port_, std::strerror(errno));
  fflush(stdout);
  return false;
}

bool UdpSocketSource::shareWithRadar()
{
  if (fd_ < 0) return false;
  if (ipv4_ && !radar_.isIpv4())
  {
    printf("radar_address %s is an IPv6 address, but the socket is IPv4 (localIp %s)\n", radar_.text().c_str(),
           localIp_.c_str());
    return false;
  }
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &kOne, sizeof(kOne));
  if (!bindPort(fd_)) return false;
  sockaddr_storage peer;
  const socklen_t peerLength = socketAddress(ipv4_, radar_, 0, peer);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&peer), peerLength) != 0)
  {
    printf("cannot take the datagrams of %s alone: connect: %s\n", radar_.text().c_str(), std::strerror(errno));
    return false;
  }
  strangerFd_ = ::socket(ipv4_ ? AF_INET : AF_INET6, SOCK_DGRAM, 0);
  if (strangerFd_ < 0 || ::setsockopt(strangerFd_, SOL_SOCKET, SO_REUSEADDR, &kOne, sizeof(kOne)) != 0 ||
      !bindPort(strangerFd_))
    return false;
  printf("UDP port %d is shared: datagrams are taken from %s only, others are counted and dropped\n", port_,
         radar_.text().c_str());
  fflush(stdout);
  return true;
}

void UdpSocketSource::announce() { puts(" *** start receive **** \n\n"); }

PacketSource::Read UdpSocketSource::next(uint8_t* out, size_t capacity, size_t& length)
{
  if (strangerFd_ < 0) return receive(out, capacity, length);
  for (;;)
  {
    pollfd ready[2] = {{fd_, POLLIN, 0}, {strangerFd_, POLLIN, 0}};
    const int n = ::poll(ready, 2, -1);
    if (stopping()) return Read::End;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Read::End;
    if (ready[1].revents != 0) countStrangers();
    if (ready[0].revents != 0) return receive(out, capacity, length);
  }
}

PacketSource::Read UdpSocketSource::receive(uint8_t* out, size_t capacity, size_t& length)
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
    n = ::recvmsg(fd_, &message, 0);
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
      counters_->kernelDrops.add(static_cast<uint32_t>(dropped - lastDropCount_));
      lastDropCount_ = dropped;
    }
  }
  return Read::Datagram;
}

void UdpSocketSource::countStrangers()
{
  // Only the sender matters: one byte of each datagram is read.
  for (;;)
  {
    uint8_t byte = 0;
    sockaddr_storage from{};
    socklen_t fromLength = sizeof(from);
    const ssize_t n = ::recvfrom(strangerFd_, &byte, sizeof(byte), MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) return;
    const SenderAddress sender = SenderAddress::fromSocket(reinterpret_cast<const sockaddr*>(&from), fromLength);
    if (sender == radar_ || counters_ == nullptr) continue;
    // Another driver's radar, broadcasting: its driver's connected socket is
    // listed. The list is read again for a sender not on it, at most ten
    // times a second.
    const int64_t now = steadyNs();
    if (otherRadars_.count(sender) == 0 && (peersReadNs_ < 0 || now - peersReadNs_ > 100000000))
    {
      otherRadars_ = connectedPeers(static_cast<uint16_t>(port_));
      peersReadNs_ = now;
    }
    if (otherRadars_.count(sender) == 0) counters_->strangers.count(sender);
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
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  if (strangerFd_ >= 0) ::shutdown(strangerFd_, SHUT_RDWR);
}

}  // namespace radar_driver
