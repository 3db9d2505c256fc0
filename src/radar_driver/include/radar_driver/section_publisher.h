// The section kinds other than points: each record is read in place from the
// assembled frame into its message and published. The heat map and the CFAR
// list share one message, which outlives its frame.
#pragma once

#include <cstdint>
#include <utility>

#include <boost/make_shared.hpp>
#include <radar_msgs/FloatVecType.h>

#include "radar_driver/console_throttle.h"
#include "radar_driver/driver_parameters.h"
#include "radar_driver/frame_header.h"
#include "radar_driver/handling_time.h"
#include "radar_driver/message_pool.h"
#include "radar_driver/message_sink.h"
#include "radar_driver/receive_counters.h"
#include "radar_driver/sections.h"
#include "radar_driver/sections/heat_map.h"
#include "radar_driver/sections/message_head.h"
#include "radar_driver/sections/status.h"

namespace radar_driver
{

// The bytes of one section's payload in the assembled frame: `available`
// bytes from `data` to the end of the frame. The section walk has checked
// that the payload the section kind takes lies inside them.
struct SectionBytes
{
  SectionHeader header;
  const uint8_t* data = nullptr;
  uint64_t available = 0;
};

class SectionPublisher
{
public:
  SectionPublisher(const DriverParameters& params, MessageSink& sink, ReceiveCounters& counters,
                   ConsoleThrottle& throttle);

  // Objects: `header.objectCount` (already limited to the object store)
  // becomes the number of whole records the section holds.
  void handleObjectSection(const SectionBytes& section, FrameHeader& header, const sections::MessageHead& head);
  // The empty object message of a frame with points and no objects.
  void publishEmptyObjects(const sections::MessageHead& head);
  void handleHeatMapSection(const SectionBytes& section, const sections::MessageHead& head, HandlingTime& time);
  void handleCfarSection(const SectionBytes& section, uint32_t cfarCount, const sections::MessageHead& head);
  void pubOccupiedGrid(const uint8_t* section, const sections::MessageHead& head);
  void pubSystemInfo(const uint8_t* record, const sections::MessageHead& head);
  void pubSystemState(const uint8_t* record, const sections::MessageHead& head);
  void pubSystemStateNew(const uint8_t* record, const sections::MessageHead& head);
  // Returns what the receive statistics keep of the record.
  sections::ProcessStatusRetained pubProcessStatus(const uint8_t* record, const sections::MessageHead& head);
  void pubAlarmStatus(const uint8_t* record, const sections::MessageHead& head);
  void pubInstallInfo(const uint8_t* record, const sections::MessageHead& head);
  void pubRfStatus(const uint8_t* record, const sections::MessageHead& head);

private:
  void pubTrackObj(const uint8_t* records, uint32_t count, const sections::MessageHead& head);
  void pubTrackObj_void(const sections::MessageHead& head);
  void pubOdArray(const uint8_t* records, uint32_t count, const sections::MessageHead& head);
  void pubOdArray_void(const sections::MessageHead& head);
  // The map's cells and the CFAR words go from the frame straight into the
  // shared message.
  void parseAlgorithmfxnRadarDspProcessOpRangeDopplerHeatMap(const sections::HeatMapBinHeader& bins,
                                                             const uint8_t* map, size_t length, uint32_t frameId,
                                                             const ros::Time& stamp);
  void parseAlgorithmfxnRadarCfarObj(const uint8_t* words, size_t length, uint32_t cfarCount);

  // Publishes a message just made, moved into a shared pointer of its own.
  template <typename M>
  void publishMade(M&& made)
  {
    sink_.publishShared(boost::make_shared<const M>(std::move(made)));
  }

  const DriverParameters& params_;
  MessageSink& sink_;
  ReceiveCounters& counters_;
  ConsoleThrottle& throttle_;
  MessagePool<radar_msgs::FloatVecType> heatMaps_;  // the last one taken is the current map
};

}  // namespace radar_driver
