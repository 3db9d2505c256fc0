#include "radar_driver/udp_socket_source.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "radar_driver/receive_buffer.h"

namespace radar_driver
{

UdpSocketSource::~UdpSocketSource()
{
  if (fd_ >= 0) ::close(fd_);
}

int UdpSocketSource::open()
{
  puts(ipv4_ ? " *** using IPV4 *** " : " *** using IPV6 *** ");
  std::cout << localIp_ << "\t" << port_ << std::endl;
  fd_ = ::socket(ipv4_ ? AF_INET : AF_INET6, SOCK_DGRAM, 0);
  if (fd_ < 0) printf("creating udp socket failed! sockfd=%d \n", fd_);
  if (fd_ >= 0)
  {
    const int granted = setSocketReceiveBuffer(fd_, receiveBuffer_);
    reportReceiveBuffer("socket", receiveBuffer_, granted);
    // Each datagram then carries the socket's count of datagrams dropped for a full receive queue.
    const int one = 1;
    const bool dropsCounted = ::setsockopt(fd_, SOL_SOCKET, SO_RXQ_OVFL, &one, sizeof(one)) == 0;
    if (counters_)
    {
      counters_->bufferAsked.store(receiveBuffer_ > 0 ? receiveBuffer_ : 0);
      counters_->bufferGranted.store(granted);
      counters_->kernelDropsCounted.store(dropsCounted);
    }
  }

  int result;
  if (ipv4_)
  {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    result = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  }
  else
  {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    addr.sin6_port = htons(static_cast<uint16_t>(port_));
    result = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  }
  if (result < 0)
  {
    printf("cannot bind UDP port %d: %s\n", port_, std::strerror(errno));
    fflush(stdout);
    return -1;
  }
  return result;
}

void UdpSocketSource::announce() { puts(" *** start receive **** \n\n"); }

PacketSource::Read UdpSocketSource::next(uint8_t* out, size_t capacity, size_t& length)
{
  iovec data{out, capacity};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  ssize_t n;
  do
  {
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    n = ::recvmsg(fd_, &message, 0);
  } while (n < 0 && errno == EINTR && !stopping());
  if (n < 0 || stopping()) return Read::End;
  length = static_cast<size_t>(n);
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

void UdpSocketSource::stop()
{
  PacketSource::stop();
  // Wakes a recv() waiting on the socket: it returns 0 from now on.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace radar_driver
