// Frame assembly, frame header and the section walk.
#include "radar_driver/frame_decoder.h"

#include <chrono>
#include <iostream>

#include <radar_common/radar_number.h>
#include <radar_common/units.h>

namespace radar_driver
{

FrameDecoder::FrameDecoder(const DriverParameters& params, MessageSink& sink, FrameAssembler assembler)
  : params_(params),
    ego_(params.ego_x, params.ego_y, params.ego_z, radar_common::degreesToRadians(params.ego_yaw),
         radar_common::degreesToRadians(params.ego_pitch), radar_common::degreesToRadians(params.ego_roll)),
    frameIdText_("RD_" + params.radar_num),
    radarID_(static_cast<uint32_t>(radar_common::radarIdOf(params.radar_num))),
    sink_(sink),
    throttle_("RD_" + params.radar_num + " "),
    assembler_(std::move(assembler)),
    // Reading the raw topic and publishing it again would feed the node its own frames.
    rawFrames_(params.raw_frames == 1 && params.receive_method != "topic"),
    rateWindow_(static_cast<unsigned>(params.freq_check[0]), params.freq_check[1])
{
  if (rawFrames_) rawFrame_ = rawFrameMessages_.take();
}

FrameAssembler FrameDecoder::takeFrameAssembler()
{
  assembler_.restart();
  return std::move(assembler_);
}

void FrameDecoder::parseRadar(const radar_msgs::udp_packet& packet, const DatagramTimes& times)
{
  const size_t length = packet.length < packet.data.size() ? packet.length : packet.data.size();
  const PacketHeader previous = assembler_.previous();
  const AssemblyResult r = assembler_.accept(packet.data.data(), length);
  counters_.datagrams.add();
  if (r.tooShort)
  {
    counters_.tooShort.add();
    std::cout << "get invalid data !!!" << std::endl;
    return;
  }
  const PacketHeader& header = assembler_.current();
  comProtV_I = header.comProtV_I;
  comProtV_II = header.comProtV_II;
  if (r.incomplete)
  {
    counters_.incomplete.add();
    std::cout << "data is not complete !!!" << std::endl;
    return;
  }
  if (r.frameStarted) frameTimeStamp_ = packet.header.stamp;
  reportAssembly(r, previous);
  if (rawFrames_) collectRawDatagram(packet, length, r);
  if (!r.frameComplete) return;
  completedAt_ = packet.header.stamp;
  times_ = times;
  handledAt_ = ros::Time();
  decodeFrame();
  if (rawFrames_) publishRawFrame();
}

void FrameDecoder::reportAssembly(const AssemblyResult& r, const PacketHeader& previous)
{
  const PacketHeader& header = assembler_.current();
  if (r.packetGap)
  {
    counters_.packetGaps.add();
    std::cout << " -- Frame Id: " << header.frameNumber << "-- lost some packet,current packetID=" << header.packetId
              << ", pre packetID=" << previous.packetId << ", total packet num= " << header.packetCount
              << std::endl;
    warn(DecoderWarning::LostPackets, frameIdText_ + " frame " + std::to_string(header.frameNumber) +
                                          ": lost packets before packet " + std::to_string(header.packetId) + " of " +
                                          std::to_string(header.packetCount) + "; frame dropped");
  }
  if (r.outOfSequence || r.withoutFirst) counters_.foreignFrame.add();
  if (r.payloadOutside) counters_.outsideBuffer.add();
  if (r.payloadHole) counters_.payloadHole.add();
  if (r.outOfSequence)
    throttle_.report("packet-sequence", "packet %u of frame %u arrived while frame %u was being assembled; both dropped",
                     header.packetId, header.frameNumber, previous.frameNumber);
  if (r.withoutFirst)
    throttle_.report("packet-without-first", "frame %u: packet %u of %u arrived without the frame's first packet; "
                     "frame dropped", header.frameNumber, header.packetId, header.packetCount);
  if (r.payloadOutside)
    throttle_.report("payload-outside", "frame %u: payload at offset %u with %u bytes lies outside the %zu-byte "
                     "frame buffer; frame dropped", header.frameNumber, header.payloadOffset, header.payloadLength,
                     assembler_.capacity());
  if (r.payloadHole)
    throttle_.report("payload-hole", "frame %u: payload offset %u leaves a gap after %zu assembled bytes; frame dropped",
                     header.frameNumber, header.payloadOffset, assembler_.frameSize());
}

void FrameDecoder::warn(DecoderWarning kind, const std::string& text) const
{
  if (warn_) warn_(kind, text);
}

ros::Time FrameDecoder::handlingTime()
{
  if (times_.haveDecodeTime)
    handledAt_ = times_.decodeTime;
  else
    handledAt_ = times_.recorded ? completedAt_ : ros::Time::now();
  return handledAt_;
}

void FrameDecoder::decodeFrame()
{
  layout_ = frameLayoutFor(comProtV_I, comProtV_II);
  if (layout_ == FrameLayout::None)
  {
    throttle_.report("layout", "frame %u with protocol version %u.%u has no known layout; not decoded",
                     assembler_.current().frameNumber, comProtV_I, comProtV_II);
    return;
  }
  const uint8_t* frame = assembler_.frame();
  const size_t size = assembler_.frameSize();
  const size_t headerSize = frameHeaderSize(layout_);
  if (size < headerSize)
  {
    throttle_.report("short-frame", "frame %u of %zu bytes is shorter than its %zu-byte frame header; not decoded",
                     assembler_.current().frameNumber, size, headerSize);
    return;
  }
  readFrameHeader(frame, headerSize, layout_, frameHeader_);
  if (layout_ == FrameLayout::New) timeSyncStatus_ = frameHeader_.timeSyncStatus;

  if (timeSyncStatus_ == 1 && !stampsFromReceiveTimes_)
  {
    const RosStyleTime t = radarTimePlusOffset(frameHeader_.radarTimeS, frameHeader_.radarTimeNs, params_.time_offset_s,
                                               params_.time_offset_ns);
    frameTimeStamp_ = ros::Time(t.sec, t.nsec);
  }

  const uint32_t currentFrameId = frameHeader_.frameId;
  if (previousFrameId_ != 0 || currentFrameId == 1) frameNumCheck(currentFrameId, previousFrameId_);
  previousFrameId_ = currentFrameId;

  if (previousFrameTime_.toSec() > 0) hzCheck(frameTimeStamp_);
  previousFrameTime_ = frameTimeStamp_;

  walkSections(frame, size, headerSize);
  pubRdInfo();
  ++framesDecoded_;
  countFrame();
}

void FrameDecoder::countFrame()
{
  counters_.framesComplete.add();
  counters_.framesLost.set(udpFrameLostCount_);
  counters_.radarResets.set(resetCounter_);
  if (layout_ == FrameLayout::New) counters_.timeSyncStatus.store(timeSyncStatus_, std::memory_order_relaxed);
  counters_.frameTimeRate.store(udpFreq_, std::memory_order_relaxed);
  counters_.lastFrameNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch()).count(),
                              std::memory_order_relaxed);
}

void FrameDecoder::walkSections(const uint8_t* frame, size_t size, size_t cursor)
{
  for (uint32_t i = 0; i < frameHeader_.sectionCount; ++i)
  {
    SectionBytes section;
    if (!readSectionHeader(frame, size, cursor, section.header))
    {
      throttle_.report("section-count", "frame %u: section %u of %u would start at byte %zu of a %zu-byte frame; "
                       "the rest of the frame is ignored", frameHeader_.frameId, i + 1, frameHeader_.sectionCount,
                       cursor, size);
      return;
    }
    cursor += kSectionHeaderSize;

    uint64_t advance = 0;
    if (!sectionAdvance(section.header, layout_, frameHeader_, frame, size, cursor, advance) ||
        advance > size - cursor)
    {
      throttle_.report("section-size", "frame %u: section of type %u at byte %zu runs past the end of the %zu-byte "
                       "frame; it and the rest of the frame are ignored", frameHeader_.frameId, section.header.type,
                       cursor, size);
      return;
    }
    section.data = frame + cursor;
    section.available = size - cursor;
    dispatchSection(section);
    cursor += static_cast<size_t>(advance);
  }
}

// Each handler reads its kind's payload in place; the walk has checked that
// the bytes the kind's advance covers lie inside the frame.
void FrameDecoder::dispatchSection(const SectionBytes& section)
{
  switch (section.header.type)
  {
    case kSectionPoints:
      frameHeader_.pointCount = limitedPointCount(frameHeader_.pointCount);
      if (frameHeader_.pointCount == 0) break;
      if (layout_ == FrameLayout::Old)
        pubPointCloudMsg(section.data);
      else if (layout_ == FrameLayout::New)
        pubPointCloudMsg_new(section.data);
      if (frameHeader_.objectCount == 0) publishEmptyObjects();
      break;
    case kSectionObjects:
      frameHeader_.objectCount = limitedObjectCount(frameHeader_.objectCount);
      if (frameHeader_.objectCount != 0) handleObjectSection(section);
      break;
    case kSectionHeatMap: handleHeatMapSection(section); break;
    case kSectionCfar: handleCfarSection(section); break;
    case kSectionSystem:
      if (layout_ == FrameLayout::Old)
      {
        pubSystemInfo(section.data);
        pubSystemState(section.data + kSystemInfoSize);
      }
      else if (layout_ == FrameLayout::New)
      {
        pubSystemStateNew(section.data);
      }
      break;
    case kSectionGrid: pubOccupiedGrid(section.data); break;
    case kSectionProcessStatus: pubProcessStatus(section.data); break;
    case kSectionAlarmStatus: pubAlarmStatus(section.data); break;
    case kSectionRfStatus: pubRfStatus(section.data); break;
    case kSectionInstallInfo: pubInstallInfo(section.data); break;
    default: break;  // no handler: only its header is consumed
  }
}

}  // namespace radar_driver
