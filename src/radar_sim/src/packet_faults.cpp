/*
 * Damages the datagrams of one frame the way a network and neighbouring devices might, and checks
 * afterwards whether the frame still got through. applyFaults works in a fixed order: drop and
 * duplicate, swap neighbours, truncate, then insert foreign datagrams. Every decision is drawn
 * from the caller's generator, so the same seed and input repeat the same faults. deliversWhole
 * compares what was sent with the frame's untouched datagrams.
 */
#include "radar_sim/packet_faults.h"

#include <algorithm>
#include <utility>

#include <radar_driver/frame_layout.h>
#include <radar_driver/packet_header.h>

namespace radar_sim
{
namespace
{

using radar_driver::Datagram;
using radar_driver::PacketHeader;

// Uniform in 0 to n-1. n must be at least 1, which each call in this file ensures.
uint32_t below(std::mt19937& rng, uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }

// What another device on the same port might send: random bytes, or a radar
// packet that cannot complete a frame (first or middle flag only) of a frame
// number far from `frameNumber`, holding its payload or announcing more than
// it carries, or placed past the end of the driver's frame buffer.
Datagram foreignDatagram(std::mt19937& rng, uint16_t frameNumber)
{
  std::vector<uint8_t> bytes(below(rng, radar_driver::kMaxDatagramSize + 1));
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(below(rng, 256));
  const uint32_t kind = below(rng, 4);
  if (kind == 0) return bytes;

  const size_t size = std::min(bytes.size(), radar_driver::kMaxPayloadSize);
  PacketHeader h;
  h.flag = below(rng, 2) ? radar_driver::kPacketFlagFirst : radar_driver::kPacketFlagMiddle;
  // Adds 16,384 to 49,151 modulo 65,536, so the number lies at least 16,384 from the current frame
  // on either side: from frame 100, it is between 16,484 and 49,251.
  h.frameNumber = static_cast<uint16_t>(frameNumber + 0x4000u + below(rng, 0x8000));
  h.comProtV_I = 1;
  h.comProtV_II = below(rng, 2) ? 0 : 2;
  h.packetCount = static_cast<uint16_t>(1 + below(rng, 64));
  h.packetId = static_cast<uint16_t>(below(rng, h.packetCount));
  h.payloadLength = static_cast<uint32_t>(size);
  // The offset is computed as if every packet of that frame carried `size` bytes: packet 3 of 1400
  // bytes sits at 4,200.
  h.payloadOffset = static_cast<uint32_t>(h.packetId * size);
  if (kind == 2) h.payloadLength += 1 + below(rng, 4000);
  if (kind == 3)
    h.payloadOffset = static_cast<uint32_t>(radar_driver::kFrameBufferSize - size + 1 + below(rng, 1u << 20));
  return radar_driver::makeDatagram(h, bytes.data(), size);
}

bool holdsItsPayload(const Datagram& d)
{
  PacketHeader h;
  return radar_driver::parsePacketHeader(d.data(), d.size(), h) &&
         d.size() - radar_driver::kPacketHeaderSize >= h.payloadLength;
}

}  // namespace

void applyFaults(std::vector<Datagram>& packets, const FaultRates& rates, std::mt19937& rng, FaultCounts& counts)
{
  PacketHeader first;
  // Read once, before anything changes, so every foreign datagram of this call is numbered away
  // from the same frame.
  const bool numbered =
      !packets.empty() && radar_driver::parsePacketHeader(packets[0].data(), packets[0].size(), first);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  if (rates.loss > 0 || rates.reorder > 0 || rates.duplicate > 0)
  {
    std::vector<size_t> order;
    order.reserve(packets.size() * 2);
    for (size_t i = 0; i < packets.size(); ++i)
    {
      if (chance(rng) < rates.loss)
      {
        ++counts.dropped;
        continue;
      }
      order.push_back(i);
      if (chance(rng) < rates.duplicate)
      {
        order.push_back(i);
        ++counts.duplicated;
      }
    }
    // After a swap the pair just swapped is skipped, so no datagram moves more than one place. A
    // duplicate can also be swapped with its twin, which still counts as reordered.
    for (size_t j = 0; j + 1 < order.size(); ++j)
    {
      if (chance(rng) < rates.reorder)
      {
        std::swap(order[j], order[j + 1]);
        ++counts.reordered;
        ++j;
      }
    }
    packets = radar_driver::reorderPackets(packets, order);
  }
  if (rates.truncate > 0)
  {
    for (size_t i = 0; i < packets.size(); ++i)
    {
      // Cuts the datagram to a random length below its current size, 0 included.
      if (packets[i].empty() || !(chance(rng) < rates.truncate)) continue;
      radar_driver::truncatePacket(packets, i, below(rng, static_cast<uint32_t>(packets[i].size())));
      ++counts.truncated;
    }
  }
  if (rates.foreign > 0)
  {
    std::vector<Datagram> mixed;
    mixed.reserve(packets.size() * 2);
    for (Datagram& d : packets)
    {
      if (chance(rng) < rates.foreign)
      {
        mixed.push_back(foreignDatagram(rng, numbered ? first.frameNumber : 0));
        ++counts.foreign;
      }
      mixed.push_back(std::move(d));
    }
    packets = std::move(mixed);
  }
}

// True when the frame's datagrams appear back to back and in order among the sent ones that hold
// their announced payload. Truncated copies, and any others that fail that test, are ignored,
// while a complete foreign datagram between them breaks the run. A duplicate next to its original
// still matches: A A B delivers frame A B.
bool deliversWhole(const std::vector<Datagram>& sent, const std::vector<Datagram>& frame)
{
  std::vector<const Datagram*> received;
  for (const Datagram& d : sent)
    if (holdsItsPayload(d)) received.push_back(&d);
  for (size_t start = 0; start + frame.size() <= received.size(); ++start)
  {
    size_t k = 0;
    while (k < frame.size() && *received[start + k] == frame[k]) ++k;
    if (k == frame.size()) return true;
  }
  return false;
}

}  // namespace radar_sim
