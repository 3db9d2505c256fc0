/*
 * Builds radar frames as the driver's decoder expects to receive them, mainly to generate test
 * input. A FrameDescription holds a header, a list of sections and the protocol version bytes.
 * encodeFrameBytes serializes the header and then each section as type, length and payload.
 * splitIntoPackets cuts those bytes into numbered datagrams, each with its own packet header. The
 * packet-list helpers drop, duplicate, truncate or reorder datagrams, producing imperfect arrival
 * sequences for the assembler to handle.
 */
#include "radar_driver/frame_encoder.h"

#include <algorithm>

#include "radar_driver/byte_writer.h"
#include "radar_driver/sections.h"

namespace radar_driver
{

Section makeSection(uint32_t type, std::vector<uint8_t> payload)
{
  Section s;
  s.type = type;
  s.payload = std::move(payload);
  return s;
}

Section makeSectionWithLength(uint32_t type, std::vector<uint8_t> payload, uint32_t length)
{
  Section s = makeSection(type, std::move(payload));
  // The override lets a section announce a length that differs from its payload size.
  s.lengthOverride = true;
  s.length = length;
  return s;
}

void FrameDescription::setLayout(FrameLayout layout)
{
  switch (layout)
  {
    case FrameLayout::Old: comProtV_I = 1; comProtV_II = 0; break;
    case FrameLayout::New: comProtV_I = 1; comProtV_II = 2; break;
    // Any layout other than Old and New gets the version pair 2 and 1.
    default: comProtV_I = 2; comProtV_II = 1; break;
  }
}

std::vector<uint8_t> encodeFrameHeader(const FrameHeader& header, FrameLayout layout)
{
  // The buffer is zero-filled at the size the layout needs, so header bytes the layout does not
  // write stay zero.
  std::vector<uint8_t> bytes(frameHeaderSize(layout), 0);
  frameHeaderLayout(sections::WireWriter(bytes.data(), bytes.size()), header, layout);
  return bytes;
}

std::vector<uint8_t> encodeFrameBytes(const FrameDescription& frame)
{
  FrameHeader header = frame.header;
  // sectionCount follows the actual section list unless the description overrides it.
  if (!frame.sectionCountOverride) header.sectionCount = static_cast<uint32_t>(frame.sections.size());
  ByteWriter w;
  w.raw(encodeFrameHeader(header, frame.layout()));
  for (const Section& s : frame.sections)
  {
    w.u32(s.type).u32(s.announcedLength()).raw(s.payload);
  }
  return w.take();
}

Datagram makeDatagram(const PacketHeader& header, const uint8_t* payload, size_t size)
{
  Datagram d(kPacketHeaderSize + size);
  writePacketHeader(header, d.data());
  if (size > 0) std::copy(payload, payload + size, d.begin() + kPacketHeaderSize);
  return d;
}

std::vector<Datagram> splitIntoPackets(const std::vector<uint8_t>& frameBytes, size_t payloadSize,
                                       uint16_t frameNumber, uint8_t comProtV_I, uint8_t comProtV_II)
{
  // A payload size of 0 is treated as 1 so the division below cannot fail.
  if (payloadSize == 0) payloadSize = 1;
  // At least one packet is always made, so an empty frame gives one packet with the Only flag and
  // zero length. For example, 2500 bytes with a payload size of 1000 give 3 packets at offsets 0,
  // 1000 and 2000, with lengths 1000, 1000 and 500 and flags First, Middle and Last.
  const size_t count = std::max<size_t>(1, (frameBytes.size() + payloadSize - 1) / payloadSize);
  std::vector<Datagram> packets;
  packets.reserve(count);
  for (size_t i = 0; i < count; ++i)
  {
    const size_t offset = i * payloadSize;
    const size_t length = std::min(payloadSize, frameBytes.size() - std::min(offset, frameBytes.size()));
    PacketHeader h;
    h.flag = count == 1 ? kPacketFlagOnly : i == 0 ? kPacketFlagFirst : i + 1 == count ? kPacketFlagLast
                                                                                      : kPacketFlagMiddle;
    h.frameNumber = frameNumber;
    h.comProtV_I = comProtV_I;
    h.comProtV_II = comProtV_II;
    // packetId and packetCount are narrowed to 16 bits.
    h.packetId = static_cast<uint16_t>(i);
    h.packetCount = static_cast<uint16_t>(count);
    h.payloadLength = static_cast<uint32_t>(length);
    h.payloadOffset = static_cast<uint32_t>(offset);
    packets.push_back(makeDatagram(h, frameBytes.data() + std::min(offset, frameBytes.size()), length));
  }
  return packets;
}

std::vector<Datagram> encodeFrame(const FrameDescription& frame, size_t payloadSize)
{
  return splitIntoPackets(encodeFrameBytes(frame), payloadSize, frame.frameNumber, frame.comProtV_I,
                          frame.comProtV_II);
}

void dropPacket(std::vector<Datagram>& packets, size_t index)
{
  // Out-of-range indexes are ignored here and in the helpers below. Each helper changes the list
  // in place except reorderPackets.
  if (index < packets.size()) packets.erase(packets.begin() + static_cast<std::ptrdiff_t>(index));
}

void duplicatePacket(std::vector<Datagram>& packets, size_t index)
{
  if (index < packets.size())
  {
    const Datagram copy = packets[index];
    // The copy goes directly after the original, so the same packet arrives twice in a row.
    packets.insert(packets.begin() + static_cast<std::ptrdiff_t>(index) + 1, copy);
  }
}

void truncatePacket(std::vector<Datagram>& packets, size_t index, size_t length)
{
  // This can only shorten a packet. A length equal to or greater than its size leaves it
  // unchanged.
  if (index < packets.size() && length < packets[index].size()) packets[index].resize(length);
}

std::vector<Datagram> reorderPackets(const std::vector<Datagram>& packets, const std::vector<size_t>& order)
{
  std::vector<Datagram> result;
  // The order may repeat or omit indexes, so the result can also duplicate or lose packets, and
  // indexes past the end are skipped.
  for (size_t i : order)
    if (i < packets.size()) result.push_back(packets[i]);
  return result;
}

void encodeOldPoint(const OldPointRecord& p, uint8_t* out)
{
  // out must have room for kOldPointRecordSize bytes.
  oldPointRecordLayout(sections::WireWriter(out, kOldPointRecordSize), p);
}

void encodeNewPoint(const NewPointRecord& p, uint8_t* out)
{
  newPointRecordLayout(sections::WireWriter(out, kNewPointRecordSize), p);
}

Section oldPointSection(const std::vector<OldPointRecord>& points)
{
  // Records are laid out back to back with no padding, so record i starts at i * record size.
  std::vector<uint8_t> payload(points.size() * kOldPointRecordSize);
  for (size_t i = 0; i < points.size(); ++i) encodeOldPoint(points[i], payload.data() + i * kOldPointRecordSize);
  return makeSection(kSectionPoints, std::move(payload));
}

Section newPointSection(const std::vector<NewPointRecord>& points)
{
  std::vector<uint8_t> payload(points.size() * kNewPointRecordSize);
  for (size_t i = 0; i < points.size(); ++i) encodeNewPoint(points[i], payload.data() + i * kNewPointRecordSize);
  return makeSection(kSectionPoints, std::move(payload));
}

}  // namespace radar_driver
