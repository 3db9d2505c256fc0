// Frame assembly, frame header and the section walk.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>

#include "radar_driver/receive_udp_data.h"

using namespace radar_driver;

// Feeds one datagram to the assembler, counts and reports each problem it flags, and decodes the
// frame once the assembler marks it complete.
void ReceiveUDPData::parseRadar(const radar_msgs::udp_packet& packet)
{
  // The copied length is capped at the buffer size; a length field of 1500 with 1200 bytes of data
  // gives 1200.
  const size_t length = packet.length < packet.data.size() ? packet.length : packet.data.size();
  // Taken before accept replaces the current header, so the gap and sequence reports can name the
  // packet and frame that came before.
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
  // The protocol version is updated from every packet that is long enough, even an incomplete one,
  // and decodeFrame uses the latest value.
  comProtV_I = header.comProtV_I;
  comProtV_II = header.comProtV_II;
  if (r.incomplete)
  {
    counters_.incomplete.add();
    std::cout << "data is not complete !!!" << std::endl;
    return;
  }
  // A frame's stamp starts as the receive stamp of its first packet; decodeFrame may replace it
  // with radar time.
  if (r.frameStarted) frameTimeStamp_ = packet.header.stamp;
  if (r.packetGap)
  {
    counters_.packetGaps.add();
    std::cout << " -- Frame Id: " << header.frameNumber << "-- lost some packet,current packetID=" << header.packetId
              << ", pre packetID=" << previous.packetId << ", total packet num= " << header.packetCount
              << std::endl;
    if (rosLogging_)
      ROS_WARN_THROTTLE(5.0, "RD_%s frame %u: lost packets before packet %u of %u; frame dropped",
                        params_.radar_num.c_str(), header.frameNumber, header.packetId, header.packetCount);
  }
  // Out-of-sequence packets and frames missing their first packet are both counted as
  // foreignFrame.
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
  // Raw collection sees every accepted datagram, including those of frames that are dropped,
  // before the completeness test.
  if (rawFrames_) collectRawDatagram(packet, length, r);
  if (!r.frameComplete) return;
  // completedAt_ is the stamp of the packet that completed the frame; clearing handledAt_ makes
  // handlingTime compute it again.
  completedAt_ = packet.header.stamp;
  handledAt_ = ros::Time();
  decodeFrame();
  if (rawFrames_) publishRawFrame();
}

// Uses the recorded decode time when the replay has one; otherwise the completion stamp when
// recordedTime_ is set, or the wall clock. The result is cached in handledAt_.
ros::Time ReceiveUDPData::handlingTime()
{
  if (haveRecordedDecodeTime_)
    handledAt_ = recordedDecodeTime_;
  else
    handledAt_ = recordedTime_ ? completedAt_ : ros::Time::now();
  return handledAt_;
}

// Copies length bytes at offset out of the assembled frame only if they lie wholly inside it and
// fit the store. The bounds test subtracts instead of adding, so a huge length cannot wrap: in a
// 100-byte frame, offset 90 with length 20 fails because 20 > 10. The throttle key joins a prefix
// with what, so each kind of failure is throttled on its own. On failure store is left untouched
// and false is returned.
bool ReceiveUDPData::copyFromFrame(int offset, uint64_t length, void* store, size_t storeSize, const char* what)
{
  const uint64_t frameSize = assembler_.frameSize();
  if (offset < 0 || static_cast<uint64_t>(offset) > frameSize || length > frameSize - static_cast<uint64_t>(offset))
  {
    throttle_.report(std::string("outside-") + what,
                     "frame %u: %s of %llu bytes at offset %d lies outside the %llu-byte frame; not decoded",
                     frameHeader_.frameId, what, static_cast<unsigned long long>(length), offset,
                     static_cast<unsigned long long>(frameSize));
    return false;
  }
  if (length > storeSize)
  {
    throttle_.report(std::string("store-") + what, "frame %u: %s of %llu bytes exceeds its %zu-byte store; not decoded",
                     frameHeader_.frameId, what, static_cast<unsigned long long>(length), storeSize);
    return false;
  }
  std::memcpy(store, assembler_.frame() + offset, static_cast<size_t>(length));
  return true;
}

// The result is not checked because decodeFrame has already made sure the frame holds the whole
// header.
void ReceiveUDPData::parseFirstPacketHeader(int offset, int length)
{
  copyFromFrame(offset, static_cast<uint64_t>(length), frameHeaderCopy_, kOldFrameHeaderSize, "frame header");
}

void ReceiveUDPData::parseFirstPacketHeader_new(int offset, int length)
{
  copyFromFrame(offset, static_cast<uint64_t>(length), frameHeaderCopy_, kNewFrameHeaderSize, "frame header");
}

void ReceiveUDPData::parseAlgorithmfxnRadarDataType(int offset, int length)
{
  copyFromFrame(offset, static_cast<uint64_t>(length), sectionHeaderCopy_, sizeof(sectionHeaderCopy_),
                "section header");
}

void ReceiveUDPData::parseAlgorithmfxnRadarDspProcessOpDetectedPoints(int offset, int length)
{
  // When the copy fails, the part of the store this frame would have used is zeroed, capped at the
  // store size, so bytes from an earlier frame are not read as this frame's points.
  if (!copyFromFrame(offset, static_cast<uint64_t>(length), pointStoreOld_, sizeof(pointStoreOld_), "point section"))
    std::memset(pointStoreOld_, 0, std::min(static_cast<size_t>(length), sizeof(pointStoreOld_)));
}

void ReceiveUDPData::parseAlgorithmfxnRadarDspProcessOpDetectedPoints_new(int offset, int length)
{
  if (!copyFromFrame(offset, static_cast<uint64_t>(length), pointStoreNew_, sizeof(pointStoreNew_), "point section"))
    std::memset(pointStoreNew_, 0, std::min(static_cast<size_t>(length), sizeof(pointStoreNew_)));
}

// The steps run in a fixed order: layout from the protocol version, size check, header copy and
// parse, time stamp, frame ID and rate checks, then the section walk, RdInfo and the shared
// counters.
void ReceiveUDPData::decodeFrame()
{
  layout_ = frameLayoutFor(comProtV_I, comProtV_II);
  if (layout_ == FrameLayout::None)
  {
    throttle_.report("layout", "frame %u with protocol version %u.%u has no known layout; not decoded",
                     assembler_.current().frameNumber, comProtV_I, comProtV_II);
    return;
  }
  const size_t headerSize = frameHeaderSize(layout_);
  if (assembler_.frameSize() < headerSize)
  {
    throttle_.report("short-frame", "frame %u of %zu bytes is shorter than its %zu-byte frame header; not decoded",
                     assembler_.current().frameNumber, assembler_.frameSize(), headerSize);
    return;
  }

  cursor_ = 0;
  if (layout_ == FrameLayout::Old)
    parseFirstPacketHeader(cursor_, static_cast<int>(headerSize));
  else
    parseFirstPacketHeader_new(cursor_, static_cast<int>(headerSize));
  cursor_ += static_cast<int>(headerSize);
  readFrameHeader(frameHeaderCopy_, headerSize, layout_, frameHeader_);
  pointRecordSize_ = static_cast<uint32_t>(pointRecordSize(layout_));
  objectRecordSize_ = static_cast<uint32_t>(kObjectRecordSize);
  // The old layout carries no sync status, so timeSyncStatus_ keeps its previous value there.
  if (layout_ == FrameLayout::New) timeSyncStatus_ = frameHeader_.timeSyncStatus;

  // Radar time plus the configured offset replaces the receive stamp only when the radar reports
  // sync status 1 and stamps are not taken from a replay.
  if (timeSyncStatus_ == 1 && !stampsFromReplay_)
  {
    const RosStyleTime t = radarTimePlusOffset(frameHeader_.radarTimeS, frameHeader_.radarTimeNs, params_.time_offset_s,
                                               params_.time_offset_ns);
    frameTimeStamp_ = ros::Time(t.sec, t.nsec);
  }

  currentFrameId_ = frameHeader_.frameId;
  // The ID check is skipped for the first frame seen, which has a previous ID of 0, unless that
  // frame's ID is 1.
  if (previousFrameId_ != 0 || currentFrameId_ == 1)
    frameNumCheck(currentFrameId_, previousFrameId_, resetCounter_, udpFrameLostCount_);
  previousFrameId_ = currentFrameId_;

  currentFrameTime_ = frameTimeStamp_;
  // The rate check needs an earlier frame time, so the first frame, whose previous time is zero,
  // only sets it.
  if (previousFrameTime_.toSec() > 0) hzCheck(currentFrameTime_);
  previousFrameTime_ = frameTimeStamp_;

  walkSections();
  pubRdInfo();
  ++framesDecoded_;
  countFrame();
}

void ReceiveUDPData::countFrame()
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

// cursor_ starts right after the frame header. For each section the header is read and copied,
// cursor_ moves past it, and sectionAdvance gives the body size. Handlers therefore receive
// cursor_ at the start of the body, and cursor_ moves past the body only after dispatch. A bad
// header or an overrunning body ends the walk, while sections already dispatched stay published.
void ReceiveUDPData::walkSections()
{
  const uint8_t* frame = assembler_.frame();
  const size_t size = assembler_.frameSize();
  for (uint32_t i = 0; i < frameHeader_.sectionCount; ++i)
  {
    SectionHeader section;
    if (!readSectionHeader(frame, size, static_cast<size_t>(cursor_), section))
    {
      throttle_.report("section-count", "frame %u: section %u of %u would start at byte %d of a %zu-byte frame; "
                       "the rest of the frame is ignored", frameHeader_.frameId, i + 1, frameHeader_.sectionCount,
                       cursor_, size);
      return;
    }
    parseAlgorithmfxnRadarDataType(cursor_, static_cast<int>(kSectionHeaderSize));
    cursor_ += static_cast<int>(kSectionHeaderSize);

    uint64_t advance = 0;
    // The body size is compared with the bytes left after the header; with 40 bytes left and an
    // advance of 64 the walk stops.
    if (!sectionAdvance(section, layout_, frameHeader_, frame, size, static_cast<size_t>(cursor_), advance) ||
        advance > size - static_cast<size_t>(cursor_))
    {
      throttle_.report("section-size", "frame %u: section of type %u at byte %d runs past the end of the %zu-byte "
                       "frame; it and the rest of the frame are ignored", frameHeader_.frameId, section.type,
                       cursor_, size);
      return;
    }
    dispatchSection(section);
    cursor_ += static_cast<int>(advance);
  }
}

void ReceiveUDPData::dispatchSection(const SectionHeader& section)
{
  switch (section.type)
  {
    case kSectionPoints:
      // The count is limited before it sizes the copy (count times record size).
      frameHeader_.pointCount = limitedPointCount(frameHeader_.pointCount);
      if (frameHeader_.pointCount == 0) break;
      if (layout_ == FrameLayout::Old)
      {
        parseAlgorithmfxnRadarDspProcessOpDetectedPoints(cursor_, static_cast<int>(frameHeader_.pointCount * pointRecordSize_));
        pubPointCloudMsg();
      }
      else if (layout_ == FrameLayout::New)
      {
        parseAlgorithmfxnRadarDspProcessOpDetectedPoints_new(cursor_, static_cast<int>(frameHeader_.pointCount * pointRecordSize_));
        pubPointCloudMsg_new();
      }
      // When a frame has points but no objects, an empty objects message is published from here.
      if (frameHeader_.objectCount == 0) publishEmptyObjects();
      break;
    case kSectionObjects:
      // An object section whose limited count is zero is skipped.
      frameHeader_.objectCount = limitedObjectCount(frameHeader_.objectCount);
      if (frameHeader_.objectCount != 0) handleObjectSection(cursor_, section);
      break;
    case kSectionHeatMap: handleHeatMapSection(cursor_, section); break;
    case kSectionCfar: handleCfarSection(cursor_, section); break;
    case kSectionSystem: handleSystemSection(cursor_, section); break;
    case kSectionGrid: handleGridSection(cursor_, section); break;
    case kSectionProcessStatus: handleProcessStatusSection(cursor_, section); break;
    case kSectionAlarmStatus: handleAlarmStatusSection(cursor_, section); break;
    case kSectionRfStatus: handleRfStatusSection(cursor_, section); break;
    case kSectionInstallInfo: handleInstallInfoSection(cursor_, section); break;
    default: break;  // no handler: only its header is consumed
  }
}
