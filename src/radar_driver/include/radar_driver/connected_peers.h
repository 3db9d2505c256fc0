// The addresses that UDP sockets of this host are connected to, by local
// port, as the kernel lists its sockets in /proc/net/udp and /proc/net/udp6.
// A driver sharing its port with drivers of other radars asks it whether a
// sender is another driver's radar. No ROS.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "radar_driver/sender_address.h"

namespace radar_driver
{

// Adds to `peers` the remote addresses of the connected sockets in `table`
// (the text of /proc/net/udp, or of /proc/net/udp6 when `ipv6`) bound to
// local `port`.
void addConnectedPeers(const std::string& table, bool ipv6, uint16_t port, std::set<SenderAddress>& peers);

// Read from both tables; unreadable ones add nothing.
std::set<SenderAddress> connectedPeers(uint16_t port);

}  // namespace radar_driver
