// Turns the radar's datagrams into the driver's messages, with no node handle
// and no master: frame assembly, the frame header, the section walk, the
// decoding of every section kind straight from the assembled frame, and the
// frame checks with their receive statistics. Every message goes to a sink.
#pragma once

#include <cstdint>
#include <string>

#include <radar_msgs/udp_packet.h>
#include <ros/time.h>

#include "radar_driver/console_throttle.h"
#include "radar_driver/driver_parameters.h"
#include "radar_driver/frame_assembler.h"
#include "radar_driver/frame_header.h"
#include "radar_driver/frame_layout.h"
#include "radar_driver/frame_statistics.h"
#include "radar_driver/handling_time.h"
#include "radar_driver/message_sink.h"
#include "radar_driver/point_publisher.h"
#include "radar_driver/raw_frame_collector.h"
#include "radar_driver/receive_counters.h"
#include "radar_driver/section_publisher.h"
#include "radar_driver/sections/message_head.h"

namespace radar_driver
{

class FrameDecoder
{
public:
  // `assembler` may come from an earlier decoder (takeFrameAssembler), so that
  // a program decoding many short inputs need not allocate a frame buffer for
  // each.
  FrameDecoder(const DriverParameters& params, MessageSink& sink,
               FrameAssembler assembler = FrameAssembler(kFrameBufferSize));
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // One datagram: `packet.length` bytes of `packet.data`, its receive time in
  // `packet.header.stamp`.
  void parseRadar(const radar_msgs::udp_packet& packet, const DatagramTimes& times = DatagramTimes());

  // Frames take their first datagram's stamp, whatever radar time they
  // carry (replay: that time lies in the past of the recording).
  void stampWithReceiveTimes() { stampsFromReceiveTimes_ = true; }
  // Frame IDs start over as at start-up: no loss, no reset (a new replay pass).
  void restartFrameIds() { statistics_.restartFrameIds(); }
  void onWarning(const DecoderWarnings& warn);
  // The moving-points CSV (parameter output_trigger); false with errno set
  // when the file cannot be opened.
  bool openMovingPoints(const std::string& path) { return points_.openMovingPoints(path); }

  uint64_t framesDecoded() const { return framesDecoded_; }
  ReceiveCounters& counters() { return counters_; }
  ConsoleThrottle& throttle() { return throttle_; }
  // Hands the frame assembler over, restarted; the decoder is unusable after.
  FrameAssembler takeFrameAssembler();

private:
  void reportAssembly(const AssemblyResult& r, const PacketHeader& previous);
  void decodeFrame();
  void walkSections(const uint8_t* frame, size_t size, size_t cursor);
  void dispatchSection(const SectionBytes& section);
  void countFrame();
  sections::MessageHead messageHead() const;
  PointFrameInfo pointFrameInfo() const;

  const DriverParameters params_;
  const std::string frameIdText_;  // "RD_" + radar number string
  const uint32_t radarID_;
  MessageSink& sink_;
  ReceiveCounters counters_;
  ConsoleThrottle throttle_;
  DecoderWarnings warn_;

  FrameAssembler assembler_;
  FrameLayout layout_ = FrameLayout::None;
  FrameHeader frameHeader_;
  int timeSyncStatus_ = 0;  // of the last new-layout frame
  ros::Time frameTimeStamp_;
  uint64_t framesDecoded_ = 0;
  bool stampsFromReceiveTimes_ = false;
  HandlingTime handlingTime_;
  const bool rawFrames_;
  RawFrameCollector rawFrame_;

  FrameStatistics statistics_;
  PointPublisher points_;
  SectionPublisher sections_;
};

}  // namespace radar_driver
