// Frame assembly, frame header and the section walk.
#include "radar_driver/frame_decoder.h"

#include <chrono>
#include <iostream>

#include <radar_common/radar_number.h>

#include "radar_driver/point_record.h"

namespace radar_driver
{

// The frame id text is "RD_" plus the radar number, so "3" becomes "RD_3". The section publisher
// shares this decoder's counters and throttle, so its reports count and throttle together with the
// decoder's.
FrameDecoder::FrameDecoder(const DriverParameters& params, MessageSink& sink, FrameAssembler assembler)
  : params_(params),
    frameIdText_("RD_" + params.radar_num),
    radarID_(static_cast<uint32_t>(radar_common::radarIdOf(params.radar_num))),
    sink_(sink),
    throttle_("RD_" + params.radar_num + " "),
    assembler_(std::move(assembler)),
    // Reading the raw topic and publishing it again would feed the node its own frames.
    rawFrames_(params.raw_frames == 1 && params.receive_method != "topic"),
    statistics_(params_, sink),
    points_(params_, sink, counters_.csv),
    sections_(params_, sink, counters_, throttle_)
{
}

void FrameDecoder::onWarning(const DecoderWarnings& warn)
{
  // The callback is kept here for packet-loss warnings and also handed to the statistics for
  // frame-loss and low-rate warnings.
  warn_ = warn;
  statistics_.onWarning(warn);
}

FrameAssembler FrameDecoder::takeFrameAssembler()
{
  // The assembler is restarted before it is moved out, so the receiver gets it with no partial
  // frame. This decoder is left holding a moved-from assembler.
  assembler_.restart();
  return std::move(assembler_);
}

void FrameDecoder::parseRadar(const radar_msgs::udp_packet& packet, const DatagramTimes& times)
{
  // The declared length is clamped to the bytes actually present. For example, length 1500 with
  // 1400 data bytes uses 1400.
  const size_t length = packet.length < packet.data.size() ? packet.length : packet.data.size();
  // The previous header must be copied before accept, because accept replaces the current header.
  // Gap and sequence reports print both headers.
  const PacketHeader previous = assembler_.previous();
  const AssemblyResult r = assembler_.accept(packet.data.data(), length);
  counters_.datagrams.add();
  if (r.tooShort)
  {
    counters_.tooShort.add();
    std::cout << "get invalid data !!!" << std::endl;
    return;
  }
  if (r.incomplete)
  {
    counters_.incomplete.add();
    std::cout << "data is not complete !!!" << std::endl;
    return;
  }
  // The first packet's receive stamp becomes the frame time. decodeFrame may later replace it with
  // radar time.
  if (r.frameStarted) frameTimeStamp_ = packet.header.stamp;
  reportAssembly(r, previous);
  // Every accepted packet is collected, including packets of frames that later turn out
  // incomplete.
  if (rawFrames_) rawFrame_.collect(packet, length, r, assembler_);
  // Only the packet that completes a frame leads on to decoding.
  if (!r.frameComplete) return;
  handlingTime_.startFrame(packet.header.stamp, times);
  decodeFrame();
  // After the frame's decoding, so that it carries the time the heat map took.
  if (rawFrames_) rawFrame_.publish(frameIdText_, handlingTime_.get(), sink_);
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
    if (warn_)
      warn_(DecoderWarning::LostPackets, frameIdText_ + " frame " + std::to_string(header.frameNumber) +
                                          ": lost packets before packet " + std::to_string(header.packetId) + " of " +
                                          std::to_string(header.packetCount) + "; frame dropped");
  }
  // Both out-of-sequence packets and frames without a first packet count as foreign frames.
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

void FrameDecoder::decodeFrame()
{
  const PacketHeader& packet = assembler_.current();
  // The layout is chosen again for every frame from its two protocol version numbers.
  layout_ = frameLayoutFor(packet.comProtV_I, packet.comProtV_II);
  if (layout_ == FrameLayout::None)
  {
    throttle_.report("layout", "frame %u with protocol version %u.%u has no known layout; not decoded",
                     packet.frameNumber, packet.comProtV_I, packet.comProtV_II);
    return;
  }
  const uint8_t* frame = assembler_.frame();
  const size_t size = assembler_.frameSize();
  const size_t headerSize = frameHeaderSize(layout_);
  // The check must come before readFrameHeader, which reads headerSize bytes.
  if (size < headerSize)
  {
    throttle_.report("short-frame", "frame %u of %zu bytes is shorter than its %zu-byte frame header; not decoded",
                     packet.frameNumber, size, headerSize);
    return;
  }
  readFrameHeader(frame, headerSize, layout_, frameHeader_);
  // Only new-layout frames update the sync status. Old-layout frames keep whatever value was
  // stored last.
  if (layout_ == FrameLayout::New) timeSyncStatus_ = frameHeader_.timeSyncStatus;

  // When the radar reports time sync and receive-time stamps are not requested, the radar clock
  // plus the configured offset replaces the packet stamp.
  if (timeSyncStatus_ == 1 && !stampsFromReceiveTimes_)
  {
    const RosStyleTime t = radarTimePlusOffset(frameHeader_.radarTimeS, frameHeader_.radarTimeNs, params_.time_offset_s,
                                               params_.time_offset_ns);
    frameTimeStamp_ = ros::Time(t.sec, t.nsec);
  }

  statistics_.checkFrame(frameHeader_.frameId, frameTimeStamp_);
  // The cursor starts right after the frame header.
  walkSections(frame, size, headerSize);
  FrameValues values;
  values.header = frameHeader_;
  values.stamp = frameTimeStamp_;
  values.comProtV_I = packet.comProtV_I;
  values.comProtV_II = packet.comProtV_II;
  values.timeSyncStatus = timeSyncStatus_;
  // RdInfo is published after the walk. The section handlers rewrite pointCount and objectCount
  // and pass the first point and process status to the statistics that RdInfo reports.
  statistics_.pubRdInfo(values);
  ++framesDecoded_;
  countFrame();
}

void FrameDecoder::countFrame()
{
  counters_.framesComplete.add();
  // Each counter is stored on its own with relaxed ordering, so a reader may see values taken from
  // different frames.
  counters_.framesLost.set(statistics_.lost());
  counters_.radarResets.set(statistics_.resets());
  if (layout_ == FrameLayout::New) counters_.timeSyncStatus.store(timeSyncStatus_, std::memory_order_relaxed);
  counters_.frameTimeRate.store(statistics_.rate(), std::memory_order_relaxed);
  // The last-frame time uses steady-clock nanoseconds, not the frame stamp.
  counters_.lastFrameNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch()).count(),
                              std::memory_order_relaxed);
}

void FrameDecoder::walkSections(const uint8_t* frame, size_t size, size_t cursor)
{
  // The header's section count is trusted only as far as the bytes allow. Each section's header
  // and extent are checked before it is used.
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
    // The check is written as advance > size - cursor rather than cursor + advance > size, so a
    // huge 64-bit advance cannot wrap. For example, size 1000, cursor 900 and advance 200 gives
    // 200 > 100, which is rejected.
    if (!sectionAdvance(section.header, layout_, frameHeader_, frame, size, cursor, advance) ||
        advance > size - cursor)
    {
      throttle_.report("section-size", "frame %u: section of type %u at byte %zu runs past the end of the %zu-byte "
                       "frame; it and the rest of the frame are ignored", frameHeader_.frameId, section.header.type,
                       cursor, size);
      return;
    }
    section.data = frame + cursor;
    // `available` counts the bytes to the end of the frame. This can be more than the section's
    // own length.
    section.available = size - cursor;
    dispatchSection(section);
    // The cursor moves by the kind's computed advance, which need not equal the header's length
    // field.
    cursor += static_cast<size_t>(advance);
  }
}

sections::MessageHead FrameDecoder::messageHead() const
{
  sections::MessageHead head;
  head.frameId = frameHeader_.frameId;
  head.stamp = frameTimeStamp_;
  head.frameIdText = frameIdText_;
  head.radarId = radarID_;
  // frameCnt is the assembler's packet frame number, while frameId comes from the frame header.
  head.frameCnt = assembler_.current().frameNumber;
  return head;
}

PointFrameInfo FrameDecoder::pointFrameInfo() const
{
  PointFrameInfo info;
  info.frameId = frameHeader_.frameId;
  info.stamp = frameTimeStamp_;
  info.frameIdText = frameIdText_;
  info.radarId = radarID_;
  // The reset count is cut to 16 bits.
  info.driverResetCount = static_cast<uint16_t>(statistics_.resets());
  return info;
}

// Each handler reads its kind's payload in place; the walk has checked that
// the bytes the kind's advance covers lie inside the frame.
void FrameDecoder::dispatchSection(const SectionBytes& section)
{
  switch (section.header.type)
  {
    case kSectionPoints:
    {
      // The capped count is written back so that RdInfo's targetNum reports the number actually
      // decoded.
      frameHeader_.pointCount = limitedPointCount(frameHeader_.pointCount);
      const uint32_t count = frameHeader_.pointCount;
      // An empty point section publishes nothing, not even the empty object message.
      if (count == 0) break;
      if (layout_ == FrameLayout::Old)
      {
        statistics_.takeFirstPoint(decodeOldPoint(section.data));
        points_.pubPointCloudMsg(section.data, count, frameHeader_.cfarCount, pointFrameInfo());
      }
      else if (layout_ == FrameLayout::New)
      {
        statistics_.takeFirstPoint(decodeNewPoint(section.data));
        points_.pubPointCloudMsg_new(section.data, count, frameHeader_.cfarCount, pointFrameInfo());
      }
      // A frame that announces no objects still gets an empty object message with each point
      // message.
      if (frameHeader_.objectCount == 0) sections_.publishEmptyObjects(messageHead());
      break;
    }
    case kSectionObjects:
      // Writing the capped count back keeps RdInfo's objNum consistent with what is published.
      frameHeader_.objectCount = limitedObjectCount(frameHeader_.objectCount);
      if (frameHeader_.objectCount != 0) sections_.handleObjectSection(section, frameHeader_, messageHead());
      break;
    case kSectionHeatMap: sections_.handleHeatMapSection(section, messageHead(), handlingTime_); break;
    case kSectionCfar: sections_.handleCfarSection(section, frameHeader_.cfarCount, messageHead()); break;
    case kSectionSystem:
      if (layout_ == FrameLayout::Old)
      {
        sections_.pubSystemInfo(section.data, messageHead());
        // The old system section holds SystemInfo followed, kSystemInfoSize bytes later, by
        // SystemState.
        sections_.pubSystemState(section.data + kSystemInfoSize, messageHead());
      }
      else if (layout_ == FrameLayout::New)
      {
        sections_.pubSystemStateNew(section.data, messageHead());
      }
      break;
    case kSectionGrid: sections_.pubOccupiedGrid(section.data, messageHead()); break;
    case kSectionProcessStatus:
      // The status returned by the publisher supplies car speed, yaw rate and timings for the next
      // RdInfo.
      statistics_.takeProcessStatus(sections_.pubProcessStatus(section.data, messageHead()));
      break;
    case kSectionAlarmStatus: sections_.pubAlarmStatus(section.data, messageHead()); break;
    case kSectionRfStatus: sections_.pubRfStatus(section.data, messageHead()); break;
    case kSectionInstallInfo: sections_.pubInstallInfo(section.data, messageHead()); break;
    default: break;  // no handler: only its header is consumed
  }
}

}  // namespace radar_driver
