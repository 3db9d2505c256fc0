// Puts the payloads of a frame's datagrams together in one frame buffer and
// tells when a complete, gap-free frame is ready.
//
// A frame is handed out only when its packets 0 .. count-1 of one frame
// number arrived in order, starting with a first-packet flag, and their
// payloads cover the frame from offset 0 without holes. So every byte of
// frame()[0 .. frameSize()) came from the current frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "radar_driver/packet_header.h"

namespace radar_driver
{

// What one datagram did. Several flags can be set at once (a single-packet
// frame both starts and completes a frame).
struct AssemblyResult
{
  bool tooShort = false;         // fewer than 24 bytes
  bool incomplete = false;       // fewer bytes than the header + payload length
  bool frameStarted = false;     // a first packet began a new frame
  bool packetGap = false;        // packet ID does not follow the previous datagram's
  bool outOfSequence = false;    // right ID order but wrong frame number or restarted frame
  bool withoutFirst = false;     // a packet of a frame whose first packet never arrived
  bool payloadOutside = false;   // payload offset + length beyond the frame buffer
  bool payloadHole = false;      // payload starts past the bytes assembled so far
  bool frameComplete = false;    // frame()[0 .. frameSize()) holds a whole frame
};

class FrameAssembler
{
public:
  explicit FrameAssembler(size_t capacity);

  AssemblyResult accept(const uint8_t* datagram, size_t length);

  // Forgets every datagram seen, exactly as a new assembler of the same
  // capacity, but keeps the buffer: its bytes past frameSize() are never
  // read, so they need not be cleared.
  void restart();

  // Headers of the datagram just accepted and of the one before it (the
  // previous one stays when a datagram was rejected for its length).
  const PacketHeader& current() const { return current_; }
  const PacketHeader& previous() const { return previous_; }

  bool collecting() const { return collecting_; }
  const uint8_t* frame() const { return buffer_.get(); }
  size_t frameSize() const { return assembled_; }
  size_t capacity() const { return capacity_; }

private:
  FrameAssembler(std::unique_ptr<uint8_t[]> buffer, size_t capacity);
  void drop() { collecting_ = false; }

  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_;
  size_t assembled_ = 0;
  PacketHeader current_;
  PacketHeader previous_;
  bool collecting_ = false;
  uint16_t frameNumber_ = 0;
  uint32_t nextPacketId_ = 0;
  // Frame number of the last frame already reported as broken, so that its
  // remaining packets are not reported one by one.
  bool haveReported_ = false;
  uint16_t reportedFrame_ = 0;
};

}  // namespace radar_driver
