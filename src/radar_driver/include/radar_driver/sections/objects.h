// Object section (type 2): 100-byte object records, published as
// TrackingObj (column form) or OdArray (record form).
#pragma once

#include <radar_driver/frame_layout.h>
#include <radar_driver/sections/message_head.h>
#include <radar_driver/sections/wire_io.h>

#include <geometry_msgs/Quaternion.h>
#include <radar_msgs/OdArray.h>
#include <radar_msgs/TrackingObj.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace radar_driver
{
namespace sections
{

// One object record as sent, nothing scaled.
struct ObjectRecord
{
  uint32_t objectId = 0;
  uint16_t age = 0;
  uint8_t measurementStatus = 0;
  uint8_t motionState = 0;
  uint8_t existenceConfidence = 0;
  float position[3] = {0, 0, 0};
  float velocity[3] = {0, 0, 0};
  float acceleration[3] = {0, 0, 0};
  float v2ground[3] = {0, 0, 0};
  float yawDegrees = 0;
  uint8_t type = 0;
  // car, bike, pedestrian, truck, signboard, ground, obstacle
  uint8_t classConfidence[7] = {0, 0, 0, 0, 0, 0, 0};
  float length = 0;
  float width = 0;
  float height = 0;
  float enrolledPoints = 0;
  float nearest[3] = {0, 0, 0};
};

template <typename Io, typename Record>
void objectRecordLayout(const Io& io, Record& r)
{
  io.field(0, r.objectId);
  io.field(4, r.age);
  io.field(6, r.measurementStatus);
  io.field(7, r.motionState);
  io.field(8, r.existenceConfidence);
  for (size_t i = 0; i < 3; ++i)
  {
    io.field(12 + 4 * i, r.position[i]);
    io.field(24 + 4 * i, r.velocity[i]);
    io.field(36 + 4 * i, r.acceleration[i]);
    io.field(48 + 4 * i, r.v2ground[i]);
    io.field(88 + 4 * i, r.nearest[i]);
  }
  io.field(60, r.yawDegrees);
  io.field(64, r.type);
  for (size_t i = 0; i < 7; ++i) io.field(65 + i, r.classConfidence[i]);
  io.field(72, r.length);
  io.field(76, r.width);
  io.field(80, r.height);
  io.field(84, r.enrolledPoints);
}

// Number of whole records a section of `sectionLength` payload bytes holds,
// at most `count` (the count already limited to the object store).
uint32_t objectsInSection(uint32_t count, uint64_t sectionLength);

// Reads `count` records from `data` (`size` bytes); records past `size` are
// not read.
std::vector<ObjectRecord> readObjectRecords(const uint8_t* data, size_t size, uint32_t count);

// Yaw in degrees to the roll 0 / pitch 0 quaternion. The angle goes to
// radians with the single-precision factor 0.01745 before it is widened.
geometry_msgs::Quaternion yawToQuaternion(float yawDegrees);

// The message head and one column entry / one Od per record, in order. An
// empty record list gives the empty message of a frame without objects.
radar_msgs::TrackingObj makeTrackingObj(const std::vector<ObjectRecord>& records, const MessageHead& head);
radar_msgs::OdArray makeOdArray(const std::vector<ObjectRecord>& records, const MessageHead& head);
radar_msgs::Od makeOd(const ObjectRecord& record);

// Every ID that occurs more than once, each once, ascending.
std::set<uint32_t> findDuplicates(std::vector<uint32_t> ids);

// The repeated-ID console report of one frame; prints nothing for an empty set.
void printDuplicateReport(uint32_t frameId, const std::set<uint32_t>& duplicates);

}  // namespace sections
}  // namespace radar_driver
