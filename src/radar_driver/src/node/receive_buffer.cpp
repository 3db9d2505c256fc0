/*
 * Sets a socket's kernel receive buffer and reports the outcome. setSocketReceiveBuffer tries
 * SO_RCVBUF, falls back to SO_RCVBUFFORCE when the size read back is short, and returns the final
 * read-back. reportReceiveBuffer prints that result against the size asked for.
 */
#include "radar_driver/receive_buffer.h"

#include <sys/socket.h>

#include <cstdio>

namespace radar_driver
{
namespace
{

int grantedReceiveBuffer(int fd)
{
  int doubled = 0;
  socklen_t size = sizeof(doubled);
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &doubled, &size) != 0) return -1;
  // The kernel reports twice the usable size (it counts its own bookkeeping).
  return doubled / 2;
}

}  // namespace

int setSocketReceiveBuffer(int fd, int bytes)
{
  // Zero or less keeps the system default and only reads it back.
  if (bytes <= 0) return grantedReceiveBuffer(fd);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
  // SO_RCVBUFFORCE may exceed net.core.rmem_max but needs CAP_NET_ADMIN; if it fails, the
  // read-back below shows the capped size.
  if (grantedReceiveBuffer(fd) < bytes) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof(bytes));
  return grantedReceiveBuffer(fd);
}

void reportReceiveBuffer(const char* input, int asked, int granted)
{
  if (asked <= 0)
    printf("%s receive buffer: system default, %d bytes\n", input, granted);
  else
    printf("%s receive buffer: %d bytes asked, %d granted\n", input, asked, granted);
  // A granted value of -1, from a failed getsockopt, does not trigger the hint.
  if (asked > 0 && granted >= 0 && granted < asked)
    printf("%s receive buffer is smaller than asked: raise net.core.rmem_max or give the driver CAP_NET_ADMIN\n",
           input);
  fflush(stdout);
}

}  // namespace radar_driver
