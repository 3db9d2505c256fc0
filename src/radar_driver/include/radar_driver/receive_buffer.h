// Kernel buffering for the packet inputs: datagrams that arrive while the
// receive thread decodes and publishes a frame wait in this buffer.
#pragma once

namespace radar_driver
{

// Asks for `bytes` of socket receive buffer. Beyond the system limit
// (net.core.rmem_max) only a process with CAP_NET_ADMIN gets more; it is
// tried when the plain request falls short. Returns the usable size the
// kernel granted, or -1 when it cannot be read.
int setSocketReceiveBuffer(int fd, int bytes);

// Prints the start-up line with the size asked for and the size granted,
// and a hint when the system limit cut it.
void reportReceiveBuffer(const char* input, int asked, int granted);

}  // namespace radar_driver
