/*
 * Converts an objects section into tracking messages. objectsInSection limits a declared count to
 * the whole records the section length holds, and readObjectRecords decodes that many fixed-size
 * records. makeTrackingObj lays the records out as one parallel array per field. makeOdArray
 * builds one Od per record, with a pose quaternion built from the yaw. findDuplicates and
 * printDuplicateReport flag object IDs that appear more than once in a frame.
 */
#include <radar_driver/sections/objects.h>

#include <radar_driver/message_arrays.h>

#include <radar_common/units.h>

#include <tf/LinearMath/Quaternion.h>

#include <algorithm>
#include <cstdio>

namespace radar_driver
{
namespace sections
{

uint32_t objectsInSection(uint32_t count, uint64_t sectionLength)
{
  // Partial trailing records are not counted: a section 2.5 records long with a declared count of
  // 5 yields 2.
  const uint64_t whole = sectionLength / kObjectRecordSize;
  return whole < count ? static_cast<uint32_t>(whole) : count;
}

std::vector<ObjectRecord> readObjectRecords(const uint8_t* data, size_t size, uint32_t count)
{
  // The buffer size is a separate limit, so reads stay within `size` even if `count` is larger.
  const size_t available = size / kObjectRecordSize;
  const size_t n = std::min<size_t>(count, available);
  std::vector<ObjectRecord> records(n);
  for (size_t i = 0; i < n; ++i)
    objectRecordLayout(WireReader(data + i * kObjectRecordSize, kObjectRecordSize), records[i]);
  return records;
}

geometry_msgs::Quaternion yawToQuaternion(float yawDegrees)
{
  // Degrees become radians by the shared factor from radar_common. Roll and pitch are zero, so the
  // quaternion turns only about the vertical axis.
  const float yawRadians = yawDegrees * radar_common::kLegacyObjectYawRadiansPerDegree;
  tf::Quaternion q;
  q.setRPY(0.0, 0.0, static_cast<double>(yawRadians));
  geometry_msgs::Quaternion out;
  out.x = q.x();
  out.y = q.y();
  out.z = q.z();
  out.w = q.w();
  return out;
}

radar_msgs::TrackingObj makeTrackingObj(const std::vector<ObjectRecord>& records, const MessageHead& head)
{
  radar_msgs::TrackingObj msg;
  applyHead(head, msg.header);
  msg.radarID = head.radarId;
  msg.objNum = static_cast<uint32_t>(records.size());
  // Each parallel array is reserved once, so the loop below appends without reallocating.
  reserveAll(records.size(), msg.object_ID, msg.age, msg.measurement_status, msg.motion_state,
             msg.existance_confidence, msg.position_x, msg.position_y, msg.position_z, msg.velocity_x,
             msg.velocity_y, msg.velocity_z, msg.acceleration_x, msg.acceleration_y, msg.acceleration_z,
             msg.v2ground_x, msg.v2ground_y, msg.v2ground_z, msg.orientation, msg.type, msg.car_confidence,
             msg.bike_confidence, msg.ped_confidence, msg.truck_confidence, msg.signboard_confidence,
             msg.ground_confidence, msg.obstacle_confidence, msg.length, msg.width, msg.height, msg.od_process_time,
             msg.Reserved_B, msg.Reserved_C, msg.Reserved_D);
  // Every array gets exactly one entry per record, so index i in any array refers to the same
  // object.
  for (const ObjectRecord& r : records)
  {
    msg.object_ID.push_back(r.objectId);
    msg.age.push_back(r.age);
    msg.measurement_status.push_back(r.measurementStatus);
    msg.motion_state.push_back(r.motionState);
    msg.existance_confidence.push_back(r.existenceConfidence);
    msg.position_x.push_back(r.position[0]);
    msg.position_y.push_back(r.position[1]);
    msg.position_z.push_back(r.position[2]);
    msg.velocity_x.push_back(r.velocity[0]);
    msg.velocity_y.push_back(r.velocity[1]);
    msg.velocity_z.push_back(r.velocity[2]);
    msg.acceleration_x.push_back(r.acceleration[0]);
    msg.acceleration_y.push_back(r.acceleration[1]);
    msg.acceleration_z.push_back(r.acceleration[2]);
    msg.v2ground_x.push_back(r.v2ground[0]);
    msg.v2ground_y.push_back(r.v2ground[1]);
    msg.v2ground_z.push_back(r.v2ground[2]);
    // The raw yaw goes in here in degrees, whereas makeOd turns it into a quaternion.
    msg.orientation.push_back(r.yawDegrees);
    msg.type.push_back(r.type);
    msg.car_confidence.push_back(r.classConfidence[0]);
    msg.bike_confidence.push_back(r.classConfidence[1]);
    msg.ped_confidence.push_back(r.classConfidence[2]);
    msg.truck_confidence.push_back(r.classConfidence[3]);
    msg.signboard_confidence.push_back(r.classConfidence[4]);
    msg.ground_confidence.push_back(r.classConfidence[5]);
    msg.obstacle_confidence.push_back(r.classConfidence[6]);
    msg.length.push_back(r.length);
    msg.width.push_back(r.width);
    msg.height.push_back(r.height);
    // Some fields land in differently named slots: enrolledPoints in od_process_time and the
    // nearest point in Reserved_B to Reserved_D.
    msg.od_process_time.push_back(r.enrolledPoints);
    msg.Reserved_B.push_back(r.nearest[0]);
    msg.Reserved_C.push_back(r.nearest[1]);
    msg.Reserved_D.push_back(r.nearest[2]);
  }
  return msg;
}

radar_msgs::Od makeOd(const ObjectRecord& r)
{
  radar_msgs::Od od;
  od.object_ID = r.objectId;
  od.age = r.age;
  od.measurement_status = r.measurementStatus;
  od.motion_state = r.motionState;
  od.existance_confidence = r.existenceConfidence;
  od.pose.position.x = r.position[0];
  od.pose.position.y = r.position[1];
  od.pose.position.z = r.position[2];
  od.pose.orientation = yawToQuaternion(r.yawDegrees);
  od.dimensions.x = r.length;
  od.dimensions.y = r.width;
  od.dimensions.z = r.height;
  od.velocity.linear.x = r.velocity[0];
  od.velocity.linear.y = r.velocity[1];
  od.velocity.linear.z = r.velocity[2];
  od.acceleration.linear.x = r.acceleration[0];
  od.acceleration.linear.y = r.acceleration[1];
  od.acceleration.linear.z = r.acceleration[2];
  od.v2ground.linear.x = r.v2ground[0];
  od.v2ground.linear.y = r.v2ground[1];
  od.v2ground.linear.z = r.v2ground[2];
  od.type = r.type;
  od.car_confidence = r.classConfidence[0];
  od.bike_confidence = r.classConfidence[1];
  od.ped_confidence = r.classConfidence[2];
  od.truck_confidence = r.classConfidence[3];
  od.signboard_confidence = r.classConfidence[4];
  od.ground_confidence = r.classConfidence[5];
  od.obstacle_confidence = r.classConfidence[6];
  // EnrollPtsNum and the NearestPts fields take the same record values that makeTrackingObj puts
  // in its od_process_time and Reserved slots.
  od.EnrollPtsNum = r.enrolledPoints;
  od.NearestPtsX = r.nearest[0];
  od.NearestPtsY = r.nearest[1];
  od.NearestPtsZ = r.nearest[2];
  return od;
}

radar_msgs::OdArray makeOdArray(const std::vector<ObjectRecord>& records, const MessageHead& head)
{
  radar_msgs::OdArray msg;
  applyHead(head, msg.header);
  msg.radarID = head.radarId;
  msg.objNum = static_cast<uint32_t>(records.size());
  msg.odArray.reserve(records.size());
  // Object order in odArray matches the record order.
  for (const ObjectRecord& r : records) msg.odArray.push_back(makeOd(r));
  return msg;
}

// `ids` is taken by value, so sorting leaves the caller's vector alone. After sorting, equal IDs
// sit next to each other and each repeated ID enters the set once; for example, {3, 1, 3, 3} gives
// {3}.
std::set<uint32_t> findDuplicates(std::vector<uint32_t> ids)
{
  std::sort(ids.begin(), ids.end());
  std::set<uint32_t> repeated;
  for (size_t i = 1; i < ids.size(); ++i)
    if (ids[i] == ids[i - 1]) repeated.insert(ids[i]);
  return repeated;
}

void printDuplicateReport(uint32_t frameId, const std::set<uint32_t>& duplicates)
{
  if (duplicates.empty()) return;
  // The report is printed in bold red with ANSI escapes, and every ID is followed by a comma and a
  // space, including the last.
  std::printf("\033[0m\033[1;31m%s%u%s\033[0m", ">>>Frame ", frameId, " OD ID repeat: ");
  for (const uint32_t id : duplicates) std::printf("\033[0m\033[1;31m%u%s\033[0m", id, ", ");
  std::printf("\033[0m\033[1;31m%s\033[0m", "\n");
  // Flushing makes the report appear at once even when stdout is buffered.
  std::fflush(stdout);
}

}  // namespace sections
}  // namespace radar_driver
