// Datagram sequences through the driver's node class as its receive thread
// hands them over: frame assembly, every section decoder, and each message
// the node publishes, serialized as ROS would send it. Input format in
// datagram_input.h.
#include <algorithm>
#include <cstdint>
#include <memory>

#include <ros/serialization.h>
#include <ros/time.h>

#include "datagram_input.h"
#include "radar_driver/message_sink.h"
#include "radar_driver/receive_udp_data.h"

namespace
{
using namespace radar_driver;

class SerializingSink : public MessageSink
{
public:
  void publish(const radar_msgs::RadarTarget& msg) override { serialize(msg); }
  void publish(const radar_msgs::TrackingObj& msg) override { serialize(msg); }
  void publish(const radar_msgs::OdArray& msg) override { serialize(msg); }
  void publish(const radar_msgs::SystemInfo& msg) override { serialize(msg); }
  void publish(const radar_msgs::SystemStateWoPtp& msg) override { serialize(msg); }
  void publish(const radar_msgs::SystemStateNew& msg) override { serialize(msg); }
  void publish(const radar_msgs::FloatVecType& msg) override { serialize(msg); }
  void publish(const radar_msgs::RdInfo& msg) override { serialize(msg); }
  void publish(const radar_msgs::OccupiedGrid& msg) override { serialize(msg); }
  void publish(const radar_msgs::ProcessStatus& msg) override { serialize(msg); }
  void publish(const radar_msgs::AlarmStatus& msg) override { serialize(msg); }
  void publish(const radar_msgs::InstallInfo& msg) override { serialize(msg); }
  void publish(const radar_msgs::RfStatus& msg) override { serialize(msg); }

private:
  template <typename M>
  void serialize(const M& msg)
  {
    ros::serialization::serializeMessage(msg);
  }
};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  ros::Time::init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0) return 0;
  SerializingSink sink;
  std::unique_ptr<ReceiveUDPData> node(new ReceiveUDPData(fuzz::parametersFor(data[0]), sink));
  // One packet reused for every datagram, as the receive thread does.
  std::unique_ptr<radar_msgs::udp_packet> packet(new radar_msgs::udp_packet);
  ros::Time stamp(1000, 0);
  const ros::Duration step = fuzz::stepFor(data[0]);
  fuzz::forEachDatagram(data, size, [&](const uint8_t* bytes, size_t length) {
    // A socket hands over at most the buffer; the rest of a longer datagram is lost.
    const size_t kept = std::min(length, packet->data.size());
    std::copy(bytes, bytes + kept, packet->data.begin());
    packet->length = static_cast<uint32_t>(kept);
    packet->header.stamp = stamp;
    stamp += step;
    node->parseRadar(*packet);
  });
  return 0;
}
