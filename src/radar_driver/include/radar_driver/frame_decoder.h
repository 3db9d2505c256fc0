// Turns the radar's datagrams into the driver's messages, with no node handle
// and no master: frame assembly, the frame header, the section walk, the
// decoding of every section kind straight from the assembled frame, and the
// frame checks with their receive statistics. Every message goes to a sink.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include <boost/make_shared.hpp>
#include <radar_msgs/FloatVecType.h>
#include <radar_msgs/RadarTarget.h>
#include <radar_msgs/RawFrame.h>
#include <radar_msgs/RdInfo.h>
#include <radar_msgs/udp_packet.h>
#include <ros/time.h>

#include <radar_common/mounting_transform.h>

#include "radar_driver/console_throttle.h"
#include "radar_driver/driver_parameters.h"
#include "radar_driver/frame_assembler.h"
#include "radar_driver/frame_checks.h"
#include "radar_driver/frame_header.h"
#include "radar_driver/frame_layout.h"
#include "radar_driver/message_pool.h"
#include "radar_driver/message_sink.h"
#include "radar_driver/moving_points_csv.h"
#include "radar_driver/point_messages.h"
#include "radar_driver/receive_counters.h"
#include "radar_driver/sections.h"
#include "radar_driver/sections/heat_map.h"
#include "radar_driver/sections/message_head.h"
#include "radar_driver/sections/status.h"

namespace radar_driver
{

// Where a datagram's stamp comes from.
struct DatagramTimes
{
  // From a recording or the caller, not from the receive just done: the
  // heat map and raw frames then take it instead of the current time.
  bool recorded = true;
  // The decode time a recorded raw frame carries, taken by them instead.
  bool haveDecodeTime = false;
  ros::Time decodeTime;
};

// Reports that a node also gives to ROS logging (each is printed anyway).
enum class DecoderWarning
{
  LostPackets,
  LostFrames,
  LowRate
};

// The bytes of one section's payload in the assembled frame: `available`
// bytes from `data` to the end of the frame. The section walk has checked
// that the payload the section kind takes lies inside them.
struct SectionBytes
{
  SectionHeader header;
  const uint8_t* data = nullptr;
  uint64_t available = 0;
};

class FrameDecoder
{
public:
  // `assembler` may come from an earlier decoder (takeFrameAssembler), so that
  // a program decoding many short inputs need not allocate a frame buffer for
  // each.
  FrameDecoder(const DriverParameters& params, MessageSink& sink,
               FrameAssembler assembler = FrameAssembler(kFrameBufferSize));

  // One datagram: `packet.length` bytes of `packet.data`, its receive time in
  // `packet.header.stamp`.
  void parseRadar(const radar_msgs::udp_packet& packet, const DatagramTimes& times = DatagramTimes());

  // Frames take their first datagram's stamp, whatever radar time they
  // carry (replay: that time lies in the past of the recording).
  void stampWithReceiveTimes() { stampsFromReceiveTimes_ = true; }
  // Frame IDs start over as at start-up: no loss, no reset (a new replay pass).
  void restartFrameIds() { previousFrameId_ = 0; }
  void onWarning(std::function<void(DecoderWarning, const std::string&)> handler) { warn_ = std::move(handler); }
  // The moving-points CSV (parameter output_trigger); false with errno set
  // when the file cannot be opened.
  bool openMovingPoints(const std::string& path) { return movingPointsCsv_.open(path); }

  uint64_t framesDecoded() const { return framesDecoded_; }
  ReceiveCounters& counters() { return counters_; }
  const ReceiveCounters& counters() const { return counters_; }
  ConsoleThrottle& throttle() { return throttle_; }
  // Hands the frame assembler over, restarted; the decoder is unusable after.
  FrameAssembler takeFrameAssembler();

private:
  // The frame: header, checks, sections, statistics (frame_decoder.cpp).
  void reportAssembly(const AssemblyResult& r, const PacketHeader& previous);
  void decodeFrame();
  void walkSections(const uint8_t* frame, size_t size, size_t cursor);
  void dispatchSection(const SectionBytes& section);
  void countFrame();
  // The host time the heat map and raw frames are stamped with: the current
  // time; with recorded input the decode time a raw frame recorded, else
  // the receive time of the datagram that completed the frame.
  ros::Time handlingTime();
  void warn(DecoderWarning kind, const std::string& text) const;

  // Raw frames (raw_frames.cpp): the datagrams of the frame being assembled,
  // published when it is complete.
  void collectRawDatagram(const radar_msgs::udp_packet& packet, size_t length, const AssemblyResult& r);
  void publishRawFrame();

  // Frame checks and receive statistics (frame_statistics.cpp).
  void frameNumCheck(uint32_t current, uint32_t previous);
  void hzCheck(ros::Time frameTime);
  void pubRdInfo();

  // Points (point_publishing.cpp).
  void pubPointCloudMsg(const uint8_t* records);
  void pubPointCloudMsg_new(const uint8_t* records);
  PointFrameInfo pointFrameInfo() const;
  void printPointTable(uint32_t count, bool oldLayout);
  void writeMovingPoints(const radar_msgs::RadarTarget& msg);

  // The other section kinds (object_publishing.cpp, map_publishing.cpp,
  // status_publishing.cpp).
  void handleObjectSection(const SectionBytes& section);
  void publishEmptyObjects();
  void pubTrackObj(const uint8_t* records);
  void pubTrackObj_void();
  void pubOdArray(const uint8_t* records);
  void pubOdArray_void();
  void handleHeatMapSection(const SectionBytes& section);
  void handleCfarSection(const SectionBytes& section);
  void parseAlgorithmfxnRadarDspProcessOpRangeDopplerHeatMap(const sections::HeatMapBinHeader& bins,
                                                             const uint8_t* map, size_t length);
  void parseAlgorithmfxnRadarCfarObj(const uint8_t* words, size_t length);
  void pubOccupiedGrid(const uint8_t* section);
  void pubSystemInfo(const uint8_t* record);
  void pubSystemState(const uint8_t* record);
  void pubSystemStateNew(const uint8_t* record);
  void pubProcessStatus(const uint8_t* record);
  void pubAlarmStatus(const uint8_t* record);
  void pubInstallInfo(const uint8_t* record);
  void pubRfStatus(const uint8_t* record);
  sections::MessageHead messageHead() const;
  // Publishes a message just made, moved into a shared pointer of its own.
  template <typename M>
  void publishMade(M&& made)
  {
    sink_.publishShared(boost::make_shared<const M>(std::move(made)));
  }

  const DriverParameters params_;
  const radar_common::MountingTransform ego_;
  const std::string frameIdText_;  // "RD_" + radar number string
  const uint32_t radarID_;
  MessageSink& sink_;
  ReceiveCounters counters_;
  ConsoleThrottle throttle_;
  std::function<void(DecoderWarning, const std::string&)> warn_;

  // The messages to fill; see MessagePool.
  MessagePool<radar_msgs::RadarTarget> radarTargets_;
  MessagePool<radar_msgs::FloatVecType> heatMaps_;  // the last one taken is the current map
  MessagePool<radar_msgs::RdInfo> rdInfos_;
  MessagePool<radar_msgs::RawFrame> rawFrameMessages_;

  // Frame assembly and the frame being decoded.
  FrameAssembler assembler_;
  FrameLayout layout_ = FrameLayout::None;
  FrameHeader frameHeader_;
  uint16_t comProtV_I = 0;
  uint16_t comProtV_II = 0;
  int timeSyncStatus_ = 0;
  ros::Time frameTimeStamp_;
  uint64_t framesDecoded_ = 0;
  bool stampsFromReceiveTimes_ = false;
  DatagramTimes times_;  // of the datagram that completed the frame
  ros::Time completedAt_;
  ros::Time handledAt_;  // what handlingTime() gave for the frame
  const bool rawFrames_;
  boost::shared_ptr<radar_msgs::RawFrame> rawFrame_;  // datagrams of the frame being assembled

  // Frame checks.
  uint32_t previousFrameId_ = 0;
  uint32_t resetCounter_ = 0;
  uint32_t udpFrameLostCount_ = 0;
  ros::Time previousFrameTime_;
  FrameRateWindow rateWindow_;
  float udpFreq_ = 0;

  // Values the point and process status sections leave for RdInfo; a frame
  // without them carries the last ones on.
  uint32_t radarResetCount_ = 0;      // old-layout point record 0
  int32_t odTimeoutCount_ = 0;        // old-layout point record 0
  uint32_t frameLostCount_ = 0;       // new-layout point record 0
  uint32_t beforeAdcErrCount_ = 0;    // new-layout point record 0, offset 30
  uint32_t afterAdcErrCount_ = 0;     // new-layout point record 0, offset 32
  sections::ProcessStatusRetained processStatus_;

  // Points.
  uint32_t movingPointCount_ = 0;
  MovingPointsCsv movingPointsCsv_{counters_.csv};
};

}  // namespace radar_driver
