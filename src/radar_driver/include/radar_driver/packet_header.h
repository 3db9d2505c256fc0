// The 24-byte header at the start of every radar datagram.
#pragma once

#include <cstddef>
#include <cstdint>

namespace radar_driver
{

constexpr size_t kPacketHeaderSize = 24;
constexpr size_t kMaxDatagramSize = 1600;
constexpr size_t kMaxPayloadSize = kMaxDatagramSize - kPacketHeaderSize;

constexpr uint32_t kPacketFlagFirst = 0x0100BE00;
constexpr uint32_t kPacketFlagLast = 0x010000EF;
constexpr uint32_t kPacketFlagOnly = 0x0100BEEF;
// Any other flag value marks a packet inside a frame; the encoder uses this one.
constexpr uint32_t kPacketFlagMiddle = 0x01000000;

struct PacketHeader
{
  uint32_t flag = 0;
  uint16_t frameNumber = 0;
  uint8_t comProtV_I = 0;
  uint8_t comProtV_II = 0;
  uint16_t packetId = 0;
  uint16_t packetCount = 0;
  uint32_t payloadLength = 0;
  uint32_t payloadOffset = 0;
  uint32_t reserved = 0;

  bool startsFrame() const { return (flag == kPacketFlagFirst || flag == kPacketFlagOnly) && packetId == 0; }
  bool endsFrame() const
  {
    return (flag == kPacketFlagLast || flag == kPacketFlagOnly) &&
           static_cast<uint32_t>(packetId) + 1 == packetCount;
  }
};

// Reads the header from the first 24 bytes; false when fewer are given.
bool parsePacketHeader(const uint8_t* data, size_t size, PacketHeader& out);

// Writes the header into 24 bytes at `out`.
void writePacketHeader(const PacketHeader& header, uint8_t* out);

}  // namespace radar_driver
