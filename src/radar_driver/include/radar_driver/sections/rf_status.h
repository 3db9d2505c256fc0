// RF status section (type 19): the 1024-byte record is the report block of
// RfStatus, i.e. its serialized form after frameCnt.
#pragma once

#include <radar_driver/sections.h>
#include <radar_driver/sections/message_head.h>

#include <radar_msgs/RfStatus.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace radar_driver
{
namespace sections
{

using RfStatusRecord = std::array<uint8_t, kRfStatusSize>;

// Decodes the record with the message's own deserializer. Input shorter
// than 1024 bytes is zero-padded, longer input is cut.
radar_msgs::RfStatus makeRfStatus(const uint8_t* data, size_t size, const MessageHead& head);

// The report block of a message: the record it was decoded from.
RfStatusRecord rfStatusRecord(const radar_msgs::RfStatus& msg);

}  // namespace sections
}  // namespace radar_driver
