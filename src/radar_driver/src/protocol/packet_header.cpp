/*
 * Reads and writes the fixed 24-byte packet header at the start of each datagram.
 * parsePacketHeader fills a PacketHeader from offsets 0 to 23 through the byte-order loaders, and
 * writePacketHeader stores the same fields at the same offsets, so one exactly undoes the other.
 */
#include "radar_driver/packet_header.h"

#include "radar_driver/byte_order.h"

namespace radar_driver
{

bool parsePacketHeader(const uint8_t* data, size_t size, PacketHeader& out)
{
  // A null buffer or one shorter than kPacketHeaderSize fails, and `out` is left untouched.
  if (data == nullptr || size < kPacketHeaderSize) return false;
  out.flag = loadU32(data + 0);
  out.frameNumber = loadU16(data + 4);
  out.comProtV_I = loadU8(data + 6);
  out.comProtV_II = loadU8(data + 7);
  out.packetId = loadU16(data + 8);
  out.packetCount = loadU16(data + 10);
  out.payloadLength = loadU32(data + 12);
  out.payloadOffset = loadU32(data + 16);
  out.reserved = loadU32(data + 20);
  return true;
}

// The size of `out` is not checked, so the caller must supply at least 24 writable bytes.
void writePacketHeader(const PacketHeader& header, uint8_t* out)
{
  storeU32(out + 0, header.flag);
  storeU16(out + 4, header.frameNumber);
  out[6] = header.comProtV_I;
  out[7] = header.comProtV_II;
  storeU16(out + 8, header.packetId);
  storeU16(out + 10, header.packetCount);
  storeU32(out + 12, header.payloadLength);
  storeU32(out + 16, header.payloadOffset);
  storeU32(out + 20, header.reserved);
}

}  // namespace radar_driver
