#include "radar_driver/udp_socket_source.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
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
  if (fd_ >= 0) reportReceiveBuffer("socket", receiveBuffer_, setSocketReceiveBuffer(fd_, receiveBuffer_));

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
  ssize_t n;
  do
  {
    n = ::recv(fd_, out, capacity, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Read::End;
  length = static_cast<size_t>(n);
  return Read::Datagram;
}

}  // namespace radar_driver
