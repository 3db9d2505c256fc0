// Builds radar datagrams from plain values: the inverse of the driver's
// decoder, for tests, benchmarks and the simulated radar.
//
//   FrameDescription frame;  // new layout by default
//   frame.header.frameId = 7;
//   frame.sections.push_back(newPointSection(points));
//   std::vector<Datagram> packets = encodeFrame(frame, 1000);
//
// Further section kinds are added as functions returning a Section (type id
// plus payload bytes), written with ByteWriter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "radar_driver/frame_header.h"
#include "radar_driver/frame_layout.h"
#include "radar_driver/packet_header.h"
#include "radar_driver/point_record.h"

namespace radar_driver
{

using Datagram = std::vector<uint8_t>;

// One typed section. `length` is what the section header announces; it
// follows the payload size unless set to something else on purpose.
struct Section
{
  uint32_t type = 0;
  std::vector<uint8_t> payload;
  bool lengthOverride = false;
  uint32_t length = 0;

  uint32_t announcedLength() const { return lengthOverride ? length : static_cast<uint32_t>(payload.size()); }
};

Section makeSection(uint32_t type, std::vector<uint8_t> payload);
// A section whose header announces `length` whatever its payload holds.
Section makeSectionWithLength(uint32_t type, std::vector<uint8_t> payload, uint32_t length);

struct FrameDescription
{
  // Protocol version of every packet header; 1.2 is the new layout, 1.0 the old.
  uint8_t comProtV_I = 1;
  uint8_t comProtV_II = 2;
  uint16_t frameNumber = 0;
  // Header values; sectionCount is taken from `sections` unless
  // `sectionCountOverride` is set.
  FrameHeader header;
  bool sectionCountOverride = false;
  std::vector<Section> sections;

  FrameLayout layout() const { return frameLayoutFor(comProtV_I, comProtV_II); }
  void setLayout(FrameLayout layout);
};

// The assembled frame: the frame header in the layout `frame` asks for (none for an
// unknown layout), then every section as header + payload.
std::vector<uint8_t> encodeFrameBytes(const FrameDescription& frame);

// A frame header alone (36 or 63 bytes; empty for an unknown layout).
std::vector<uint8_t> encodeFrameHeader(const FrameHeader& header, FrameLayout layout);

// A datagram: the 24-byte packet header exactly as given, then the payload.
Datagram makeDatagram(const PacketHeader& header, const uint8_t* payload, size_t size);

// Splits assembled frame bytes into datagrams of at most `payloadSize`
// payload bytes with consecutive offsets, packet IDs from 0 and the first /
// last / only flags. An empty frame still yields one datagram.
std::vector<Datagram> splitIntoPackets(const std::vector<uint8_t>& frameBytes, size_t payloadSize,
                                       uint16_t frameNumber, uint8_t comProtV_I, uint8_t comProtV_II);

std::vector<Datagram> encodeFrame(const FrameDescription& frame, size_t payloadSize = 1400);

// Packet faults. Indices out of range are ignored.
void dropPacket(std::vector<Datagram>& packets, size_t index);
void duplicatePacket(std::vector<Datagram>& packets, size_t index);
void truncatePacket(std::vector<Datagram>& packets, size_t index, size_t length);
// New order given as old indices, e.g. {0, 2, 1}; indices may repeat or be left out.
std::vector<Datagram> reorderPackets(const std::vector<Datagram>& packets, const std::vector<size_t>& order);

// Detected points.
void encodeOldPoint(const OldPointRecord& point, uint8_t* out);
void encodeNewPoint(const NewPointRecord& point, uint8_t* out);
Section oldPointSection(const std::vector<OldPointRecord>& points);
Section newPointSection(const std::vector<NewPointRecord>& points);

}  // namespace radar_driver
