/*
 * Rebuilds frames from a stream of datagrams in a fixed-capacity buffer. accept parses each packet
 * header, checks that packet ids step by one within a frame opened by a first packet, and copies
 * each payload to its offset until the last packet completes the frame. The returned flags report
 * each outcome. haveReported_ and reportedFrame_ limit the "without first" report to once per
 * frame number.
 */
#include "radar_driver/frame_assembler.h"

#include <cstring>

namespace radar_driver
{

FrameAssembler::FrameAssembler(size_t capacity) : buffer_(new uint8_t[capacity]()), capacity_(capacity)
{
}

FrameAssembler::FrameAssembler(std::unique_ptr<uint8_t[]> buffer, size_t capacity)
  : buffer_(std::move(buffer)), capacity_(capacity)
{
}

// Move-assigns a fresh assembler holding the same buffer, so other state returns to its defaults
// while the buffer's bytes stay as they were.
void FrameAssembler::restart() { *this = FrameAssembler(std::move(buffer_), capacity_); }

AssemblyResult FrameAssembler::accept(const uint8_t* datagram, size_t length)
{
  AssemblyResult result;
  PacketHeader header;
  if (!parsePacketHeader(datagram, length, header))
  {
    result.tooShort = true;
    return result;
  }
  current_ = header;
  // Incomplete packets return before previous_ is set, so the next gap check compares against the
  // last whole packet.
  if (length - kPacketHeaderSize < header.payloadLength)
  {
    result.incomplete = true;
    return result;
  }

  if (header.startsFrame())
  {
    collecting_ = true;
    assembled_ = 0;
    frameNumber_ = header.frameNumber;
    nextPacketId_ = 0;
    haveReported_ = false;
    result.frameStarted = true;
  }

  // Packet id 0 never counts as a gap: ids 4 then 6 make a gap, 4 then 0 do not.
  if (header.packetId != 0 && static_cast<uint32_t>(header.packetId) != static_cast<uint32_t>(previous_.packetId) + 1)
  {
    result.packetGap = true;
    haveReported_ = true;
    reportedFrame_ = header.frameNumber;
    drop();
  }
  else if (collecting_ && (header.packetId != nextPacketId_ || header.frameNumber != frameNumber_))
  {
    result.outOfSequence = true;
    haveReported_ = true;
    reportedFrame_ = header.frameNumber;
    drop();
  }
  else if (!collecting_ && header.packetId != 0 && !(haveReported_ && reportedFrame_ == header.frameNumber))
  {
    // The packet follows its predecessor but no first packet opened its frame.
    result.withoutFirst = true;
    haveReported_ = true;
    reportedFrame_ = header.frameNumber;
  }

  if (collecting_)
  {
    const uint64_t end = static_cast<uint64_t>(header.payloadOffset) + header.payloadLength;
    if (end > capacity_)
    {
      result.payloadOutside = true;
      haveReported_ = true;
      reportedFrame_ = frameNumber_;
      drop();
    }
    else if (header.payloadOffset > assembled_)
    {
      result.payloadHole = true;
      haveReported_ = true;
      reportedFrame_ = frameNumber_;
      drop();
    }
    else
    {
      std::memcpy(buffer_.get() + header.payloadOffset, datagram + kPacketHeaderSize, header.payloadLength);
      if (end > assembled_) assembled_ = static_cast<size_t>(end);
      nextPacketId_ = static_cast<uint32_t>(header.packetId) + 1;
      if (header.endsFrame())
      {
        result.frameComplete = true;
        collecting_ = false;
      }
    }
  }

  previous_ = header;
  return result;
}

}  // namespace radar_driver
