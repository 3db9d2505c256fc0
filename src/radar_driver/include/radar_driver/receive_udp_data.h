// The driver node: one object per process. Reads its parameters, opens the
// packet input and runs the receive thread, which assembles frames, decodes
// their sections and publishes them.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <radar_msgs/FloatVecType.h>
#include <radar_msgs/RadarTarget.h>
#include <radar_msgs/RawFrame.h>
#include <radar_msgs/RdInfo.h>
#include <radar_msgs/udp_packet.h>
#include <ros/ros.h>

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
#include "radar_driver/packet_source.h"
#include "radar_driver/point_messages.h"
#include "radar_driver/receive_counters.h"
#include "radar_driver/sections.h"
#include "radar_driver/sections/grid.h"
#include "radar_driver/sections/heat_map.h"
#include "radar_driver/sections/message_head.h"

namespace radar_driver
{
class DriverDiagnostics;
class RosPublishers;
}

namespace radar_driver
{
// How the node hands its messages to ROS: the program reuses its message
// objects (each publish serializes a copy); a nodelet publishes every
// message as a new shared pointer to const that is never changed again, so
// that subscribers in the same process get it without serialization.
enum class Publishing
{
  ReusedMessages,
  SharedMessages
};
}  // namespace radar_driver

class ReceiveUDPData
{
public:
  // The node: reads its parameters, advertises the radar's topics, opens the
  // packet input and starts the receive thread.
  ReceiveUDPData(ros::NodeHandle nh, ros::NodeHandle privateNh);
  // The same with a choice of publishing. Only the program's node (reused
  // messages) becomes ReceiveUDPData::self; nodes sharing a process (nodelets)
  // share no state.
  ReceiveUDPData(ros::NodeHandle nh, ros::NodeHandle privateNh, radar_driver::Publishing publishing);
  // Decoding only, for programs without a master: no input is opened and
  // every message goes to `sink`; datagrams are handed to parseRadar().
  ReceiveUDPData(const radar_driver::DriverParameters& params, radar_driver::MessageSink& sink);
  // The same around the frame assembler of an earlier node (restarted, see
  // takeFrameAssembler), so that a program decoding many short inputs need
  // not allocate a frame buffer for each.
  ReceiveUDPData(const radar_driver::DriverParameters& params, radar_driver::MessageSink& sink,
                 radar_driver::FrameAssembler assembler);
  ~ReceiveUDPData();

  static ReceiveUDPData* self;

  // Packet input.
  int initUDP();
  void startReceive();
  static void* receiveThreadHelper(void* arg);
  void receiveThread();
  // Wakes the receive thread and waits for its end; the destructor calls it.
  void stopReceive();

  // Frame assembly and section copiers.
  void parseRadar(const radar_msgs::udp_packet& packet);
  void parseFirstPacketHeader(int offset, int length);
  void parseFirstPacketHeader_new(int offset, int length);
  void parseAlgorithmfxnRadarDataType(int offset, int length);
  void parseAlgorithmfxnRadarDspProcessOpDetectedPoints(int offset, int length);
  void parseAlgorithmfxnRadarDspProcessOpDetectedPoints_new(int offset, int length);

  // Points.
  void pubPointCloudMsg();
  void pubPointCloudMsg_new();

  // Frame checks and receive statistics.
  void frameNumCheck(unsigned int current, unsigned int previous, unsigned int& resetCount, unsigned int& lostCount);
  void hzCheck(ros::Time frameTime);
  void pubRdInfo();

  uint64_t framesDecoded() const { return framesDecoded_; }
  // What the receive thread counted for the health status.
  const radar_driver::ReceiveCounters& counters() const { return counters_; }

  // Hands the frame assembler over, restarted; the node is unusable after.
  radar_driver::FrameAssembler takeFrameAssembler();

private:
  // Handlers of the section kinds other than points (object_publishing.cpp,
  // map_publishing.cpp, status_publishing.cpp). Each is called with the
  // cursor at the section payload;
  // the dispatch moves the cursor afterwards by the section kind's rule and
  // has checked that this advance stays inside the frame. Copies must go
  // through copyFromFrame().
  void handleObjectSection(int offset, const radar_driver::SectionHeader& section);     // type 2, count > 0
  void publishEmptyObjects();                                                          // points, no objects
  void handleHeatMapSection(int offset, const radar_driver::SectionHeader& section);    // type 4
  void handleCfarSection(int offset, const radar_driver::SectionHeader& section);       // type 7
  void handleSystemSection(int offset, const radar_driver::SectionHeader& section);     // type 8
  void handleGridSection(int offset, const radar_driver::SectionHeader& section);       // type 13
  void handleProcessStatusSection(int offset, const radar_driver::SectionHeader& section);  // type 17
  void handleAlarmStatusSection(int offset, const radar_driver::SectionHeader& section);    // type 18
  void handleRfStatusSection(int offset, const radar_driver::SectionHeader& section);       // type 19
  void handleInstallInfoSection(int offset, const radar_driver::SectionHeader& section);    // type 20

  // Copiers and publishers of those sections (src/node/*_publishing.cpp).
  void parseAlgorithmfxnRadarDspProcessOpTrackPoints(int offset, int length);
  void parseAlgorithmfxnRadarBinNum(int offset, int length);
  void parseAlgorithmfxnRadarDspProcessOpRangeDopplerHeatMap(int offset, int length);
  void parseAlgorithmfxnRadarCfarObj(int offset, int length);
  void parseSystemInfo(int offset, int length);
  void parseSystemState(int offset, int length);
  void parseSystemStateNew(int offset, int length);
  void parseOccupiedGridHd(int offset, int length);
  void parseOccupiedGridData(int offset, int length);
  void parseProcessStatus(int offset, int length);
  void parseAlarmStatus(int offset, int length);
  void parseRfStatus(int offset, int length);
  void parseInstallInfo(int offset, int length);
  void pubTrackObj();
  void pubTrackObj_void();
  void pubOdArray();
  void pubOdArray_void();
  void pubOccupiedGrid();
  void pubSystemInfo();
  void pubSystemState();
  void pubSystemStateNew();
  void pubProcessStatus();
  void pubAlarmStatus();
  void pubInstallInfo();
  void pubRfStatus();
  radar_driver::sections::MessageHead messageHead() const;
  // Publishes a message just made, moved into a shared pointer of its own.
  template <typename M>
  void publishMade(M&& made)
  {
    sink_->publishShared(boost::make_shared<const M>(std::move(made)));
  }

  // Copies `length` bytes of the current frame at `offset` into `store` of
  // `storeSize` bytes. When the bytes lie outside the assembled frame or do
  // not fit the store, copies nothing, reports once (throttled, naming
  // `what`) and returns false.
  bool copyFromFrame(int offset, uint64_t length, void* store, size_t storeSize, const char* what);

  ReceiveUDPData(const radar_driver::DriverParameters& params, radar_driver::FrameAssembler assembler,
                 bool becomeSelf = true);
  // Inputs that need the node handle (replay_input.cpp).
  radar_driver::PacketSource* makeReplaySource();
  radar_driver::PacketSource* makeRawTopicSource();
  void waitForReplaySubscribers();
  // Keeps the datagrams of the frame being assembled; publishes them when
  // the frame is complete (raw_frames.cpp).
  void collectRawDatagram(const radar_msgs::udp_packet& packet, size_t length, const radar_driver::AssemblyResult& r);
  void publishRawFrame();
  // The host time section handlers stamp with (the heat map): the current
  // time; with recorded input the decode time a raw frame recorded, else
  // the receive time of the datagram that completed the frame.
  ros::Time handlingTime();
  void openMovingPointsFile();
  // True when the datagram just read comes from another sender than
  // "radar_address"; it is counted and not assembled.
  bool fromStranger();
  void decodeFrame();
  void countFrame();
  void walkSections();
  void dispatchSection(const radar_driver::SectionHeader& section);
  radar_driver::PointFrameInfo pointFrameInfo() const;
  void printPointTable(uint32_t count, bool oldLayout);
  void writeMovingPoints(const radar_msgs::RadarTarget& msg);

  radar_driver::DriverParameters params_;
  radar_common::MountingTransform ego_;
  int localPort_ = 0;
  bool localPortValid_ = true;
  radar_driver::SenderAddress radarAddress_;  // empty: every sender's datagrams are taken
  bool radarAddressValid_ = true;

  int radarID_ = 0;
  std::string frameIdText_;  // "RD_" + radar number string

  std::unique_ptr<radar_driver::MessageSink> ownSink_;  // the node's publishers
  radar_driver::MessageSink* sink_ = nullptr;
  std::unique_ptr<ros::NodeHandle> nh_;                  // only with a master
  radar_driver::RosPublishers* publishers_ = nullptr;    // ownSink_, with a master
  ros::Publisher clockPub_;                              // replay_clock 1

  // The messages to fill; see MessagePool.
  radar_driver::MessagePool<radar_msgs::RadarTarget> radarTargets_;
  radar_driver::MessagePool<radar_msgs::FloatVecType> heatMaps_;  // the last one taken is the current map
  radar_driver::MessagePool<radar_msgs::RdInfo> rdInfos_;
  radar_driver::MessagePool<radar_msgs::RawFrame> rawFrameMessages_;
  radar_msgs::udp_packet udpPacket_;

  // Health: counted always, reported on /diagnostics and in ROS logging only
  // by the node.
  radar_driver::ReceiveCounters counters_;
  std::unique_ptr<radar_driver::DriverDiagnostics> diagnostics_;
  bool rosLogging_ = false;

  // Packet input.
  std::unique_ptr<radar_driver::PacketSource> source_;
  pthread_t receiveThread_{};
  bool receiveThreadStarted_ = false;
  radar_driver::ConsoleThrottle throttle_;

  // Frame assembly.
  radar_driver::FrameAssembler assembler_;
  radar_driver::FrameLayout layout_ = radar_driver::FrameLayout::None;
  uint8_t frameHeaderCopy_[radar_driver::kNewFrameHeaderSize] = {0};
  uint8_t sectionHeaderCopy_[radar_driver::kSectionHeaderSize] = {0};
  int cursor_ = 0;
  radar_driver::FrameHeader frameHeader_;
  uint32_t pointRecordSize_ = 0;
  uint32_t objectRecordSize_ = 0;
  uint8_t pointStoreOld_[radar_driver::kMaxPoints * radar_driver::kOldPointRecordSize] = {0};
  uint8_t pointStoreNew_[radar_driver::kMaxPoints * radar_driver::kNewPointRecordSize] = {0};
  ros::Time frameTimeStamp_;
  int timeSyncStatus_ = 0;
  uint16_t comProtV_I = 0;
  uint16_t comProtV_II = 0;
  uint64_t framesDecoded_ = 0;
  bool rawFrames_ = false;
  boost::shared_ptr<radar_msgs::RawFrame> rawFrame_;  // datagrams of the frame being assembled
  bool recordedTime_ = false;             // datagram stamps come from a recording (or the caller)
  bool stampsFromReplay_ = false;         // frames take their first datagram's stamp, whatever their radar time
  bool haveRecordedDecodeTime_ = false;   // and the frame's decode time too
  ros::Time recordedDecodeTime_;
  ros::Time completedAt_;                 // stamp of the datagram that completed the frame
  ros::Time handledAt_;                   // what handlingTime() gave for the frame

  // Stores of the other section kinds.
  uint8_t objectStore_[radar_driver::kMaxObjects * radar_driver::kObjectRecordSize] = {0};
  uint8_t heatMapBinHeader_[radar_driver::sections::kHeatMapBinHeaderSize] = {0};
  uint8_t heatMapStaging_[radar_driver::sections::kHeatMapStagingSize] = {0};
  uint8_t systemInfoStore_[radar_driver::kSystemInfoSize] = {0};
  uint8_t systemStateStore_[radar_driver::kSystemStateSize] = {0};
  uint8_t systemStateNewStore_[radar_driver::kSystemStateNewSize] = {0};
  uint8_t gridHeaderStore_[radar_driver::kGridHeaderSize] = {0};
  uint8_t gridCellStore_[radar_driver::sections::kMaxGridCells * radar_driver::kGridCellSize] = {0};
  uint32_t gridCellCount_ = 0;  // cells in the store, at most kMaxGridCells
  uint8_t processStatusStore_[radar_driver::kProcessStatusSize] = {0};
  uint8_t alarmStatusStore_[radar_driver::kAlarmStatusSize] = {0};
  uint8_t rfStatusStore_[radar_driver::kRfStatusSize] = {0};
  uint8_t installInfoStore_[radar_driver::kInstallInfoSize] = {0};

  // Frame checks.
  uint32_t currentFrameId_ = 0;
  uint32_t previousFrameId_ = 0;
  uint32_t resetCounter_ = 0;
  uint32_t udpFrameLostCount_ = 0;
  ros::Time currentFrameTime_;
  ros::Time previousFrameTime_;
  std::unique_ptr<radar_driver::FrameRateWindow> rateWindow_;
  float udpFreq_ = 0;

  // Frame statistics left by the section publishers for RdInfo.
  uint32_t radarResetCount_ = 0;      // old-layout point record 0
  int32_t odTimeoutCount_ = 0;        // old-layout point record 0
  uint32_t frameLostCount_ = 0;       // new-layout point record 0
  uint32_t beforeAdcErrCount_ = 0;    // new-layout point record 0, offset 30
  uint32_t afterAdcErrCount_ = 0;     // new-layout point record 0, offset 32
  double carSpeed_ = 0;               // m/s, process status
  float carYawRate_ = 0;              // rad/s, process status
  uint32_t gearState_ = 0;            // process status
  double velEstimate_ = 0;            // m/s, process status
  float gndK_ = 0, gndB_ = 0;         // process status
  float pclTime_ = 0, odTime_ = 0;    // ms, process status
  uint32_t rdFrameLostCount_ = 0;     // process status

  // Points.
  uint32_t movingPointCount_ = 0;
  radar_driver::MovingPointsCsv movingPointsCsv_{counters_.csv};
};
