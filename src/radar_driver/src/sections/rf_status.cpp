/*
 * Moves a raw RF status record into and out of an RfStatus message through ROS serialization. It
 * relies on the record filling the last kRfStatusSize bytes of the serialized message, after the
 * head fields.
 */
#include <radar_driver/sections/rf_status.h>

#include <ros/serialization.h>

#include <algorithm>
#include <vector>

namespace radar_driver
{
namespace sections
{
namespace ser = ros::serialization;

radar_msgs::RfStatus makeRfStatus(const uint8_t* data, size_t size, const MessageHead& head)
{
  radar_msgs::RfStatus msg;
  applyHead(head, msg.header);
  msg.radarID = head.radarId;
  msg.frameCnt = head.frameCnt;

  // Serialize the head, put the record in place of the report block and read
  // the whole message back.
  std::vector<uint8_t> buffer(ser::serializationLength(msg));
  // The buffer is sized to the exact serialized length, so the record block starts kRfStatusSize
  // bytes before its end.
  ser::OStream out(buffer.data(), static_cast<uint32_t>(buffer.size()));
  ser::serialize(out, msg);
  uint8_t* const block = buffer.data() + buffer.size() - kRfStatusSize;
  // The block is zeroed first, so a short input leaves its remaining bytes zero; at most
  // kRfStatusSize bytes are copied.
  std::fill(block, block + kRfStatusSize, 0);
  std::copy(data, data + std::min(size, kRfStatusSize), block);
  ser::IStream in(buffer.data(), static_cast<uint32_t>(buffer.size()));
  // Reading back rewrites the head fields with the values serialized above and fills the report
  // fields from the copied record.
  ser::deserialize(in, msg);
  return msg;
}

RfStatusRecord rfStatusRecord(const radar_msgs::RfStatus& msg)
{
  std::vector<uint8_t> buffer(ser::serializationLength(msg));
  ser::OStream out(buffer.data(), static_cast<uint32_t>(buffer.size()));
  ser::serialize(out, msg);
  RfStatusRecord record;
  // This is the inverse of makeRfStatus: the record is the tail of the serialized message.
  std::copy(buffer.end() - kRfStatusSize, buffer.end(), record.begin());
  return record;
}

}  // namespace sections
}  // namespace radar_driver
