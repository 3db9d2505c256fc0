// Object section decoding: record fields, orientation quaternion, count
// limits and the repeated-ID report.
#include <radar_driver/sections.h>
#include <radar_driver/sections/objects.h>

#include "section_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace radar_driver;
using namespace radar_driver::sections;
using section_test::Bytes;

namespace
{

// Every head field gets a value of its own, so a swapped field shows up. frameCnt is 99 here, yet
// the messages below are expected to carry frameCnt 0, so the head's count is not copied into
// them.
MessageHead testHead()
{
  MessageHead head;
  head.frameId = 4711;
  head.stamp = ros::Time(100, 250);
  head.frameIdText = "RD_3";
  head.radarId = 3;
  head.frameCnt = 99;
  return head;
}

// A record whose every field holds a value of its own.
Bytes fullRecord(uint32_t id)
{
  // The offsets run up to the float at 96, so the record fills 100 bytes. Each value differs from
  // its neighbours, so a field read from the wrong offset fails its check.
  Bytes b(kObjectRecordSize);
  // The ID comes first, then age 517 as 16 bits at offset 4, then measurement status, motion state
  // and existence confidence as single bytes.
  b.u32(0, id).u16(4, 517).u8(6, 2).u8(7, 1).u8(8, 87);
  b.u8(9, 0xAA).u8(10, 0xBB).u8(11, 0xCC);  // reserved, ignored
  // Position, velocity, acceleration and ground velocity are x, y, z triples. The values are sums
  // of powers of two, exact in float and in double, so the checks can compare them with EXPECT_EQ.
  b.f32(12, 10.5f).f32(16, -3.25f).f32(20, 0.75f);
  b.f32(24, 1.5f).f32(28, -2.5f).f32(32, 0.125f);
  b.f32(36, 0.25f).f32(40, -0.5f).f32(44, 0.0625f);
  b.f32(48, 4.5f).f32(52, -5.5f).f32(56, 0.375f);
  // Yaw in degrees: TrackingObj keeps it as it is, while Od turns it into a quaternion.
  b.f32(60, -90.5f);
  b.u8(64, 3);
  // Seven class confidences, 10 to 16, sit at offsets 65 to 71 and are read back in the order car,
  // bike, pedestrian, truck, signboard, ground, obstacle.
  for (uint8_t i = 0; i < 7; ++i) b.u8(65 + i, static_cast<uint8_t>(10 + i));
  // Length, width and height, which Od puts into dimensions x, y and z.
  b.f32(72, 4.75f).f32(76, 1.875f).f32(80, 1.625f);
  b.f32(84, 12.0f);
  // These three floats land in Reserved_B to Reserved_D of TrackingObj and in NearestPtsX to
  // NearestPtsZ of Od.
  b.f32(88, 1.5f).f32(92, -2.0f).f32(96, 0.3f);
  return b;
}

// The radar ID is passed on its own because both message types keep it outside the std_msgs
// header.
void expectHead(const std_msgs::Header& header, uint32_t radarId, const MessageHead& head)
{
  EXPECT_EQ(header.seq, head.frameId);
  EXPECT_EQ(header.stamp, head.stamp);
  EXPECT_EQ(header.frame_id, head.frameIdText);
  EXPECT_EQ(radarId, head.radarId);
}

}  // namespace

// The table fits z = sin(yaw × 0.01745 / 2) and w = cos(yaw × 0.01745 / 2). At 90 degrees the
// angle is 1.5705 rad, so z is 0.707002 and w is 0.707212 rather than both 0.707107. At 180
// degrees w is 0.000296 rather than 0.
TEST(ObjectOrientation, YawDegreesToQuaternionWithSinglePrecisionFactor)
{
  struct Case
  {
    float yaw;
    double z, w;
  };
  const Case cases[] = {{0.0f, 0.0, 1.0},
                        {90.0f, 0.707002, 0.707212},
                        {180.0f, 1.000000, 0.000296},
                        {-45.0f, -0.382615, 0.923908}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE("yaw " + std::to_string(c.yaw));
    const geometry_msgs::Quaternion q = yawToQuaternion(c.yaw);
    // Only the z axis turns, so x and y are exactly zero.
    EXPECT_EQ(q.x, 0.0);
    EXPECT_EQ(q.y, 0.0);
    // The 1e-6 tolerance is far below the 1.5e-4 gap to the exact quarter turn, so the table pins
    // the factor and not just the shape of the curve.
    EXPECT_NEAR(q.z, c.z, 1e-6);
    EXPECT_NEAR(q.w, c.w, 1e-6);
  }
  // 90 degrees is not the exact quarter turn: the factor is 0.01745, not pi/180.
  EXPECT_GT(std::abs(yawToQuaternion(90.0f).z - std::sqrt(0.5)), 1e-5);
}

TEST(ObjectRecords, EveryFieldReachesTrackingObjColumns)
{
  const Bytes record = fullRecord(42);
  // One record is read with count 1 and laid out as one entry per column.
  const radar_msgs::TrackingObj msg = makeTrackingObj(readObjectRecords(record.data(), record.size(), 1), testHead());

  expectHead(msg.header, msg.radarID, testHead());
  EXPECT_EQ(msg.frameCnt, 0u);
  // ASSERT stops the test here, so the .at(0) checks never run on columns of the wrong length.
  ASSERT_EQ(msg.objNum, 1u);
  EXPECT_EQ(msg.object_ID.at(0), 42u);
  EXPECT_EQ(msg.age.at(0), 517);
  EXPECT_EQ(msg.measurement_status.at(0), 2);
  EXPECT_EQ(msg.motion_state.at(0), 1);
  EXPECT_EQ(msg.existance_confidence.at(0), 87);
  EXPECT_EQ(msg.position_x.at(0), 10.5f);
  EXPECT_EQ(msg.position_y.at(0), -3.25f);
  EXPECT_EQ(msg.position_z.at(0), 0.75f);
  EXPECT_EQ(msg.velocity_x.at(0), 1.5f);
  EXPECT_EQ(msg.velocity_y.at(0), -2.5f);
  EXPECT_EQ(msg.velocity_z.at(0), 0.125f);
  EXPECT_EQ(msg.acceleration_x.at(0), 0.25f);
  EXPECT_EQ(msg.acceleration_y.at(0), -0.5f);
  EXPECT_EQ(msg.acceleration_z.at(0), 0.0625f);
  EXPECT_EQ(msg.v2ground_x.at(0), 4.5f);
  EXPECT_EQ(msg.v2ground_y.at(0), -5.5f);
  EXPECT_EQ(msg.v2ground_z.at(0), 0.375f);
  // Orientation stays in raw degrees in this message.
  EXPECT_EQ(msg.orientation.at(0), -90.5f);
  EXPECT_EQ(msg.type.at(0), 3);
  EXPECT_EQ(msg.car_confidence.at(0), 10);
  EXPECT_EQ(msg.bike_confidence.at(0), 11);
  EXPECT_EQ(msg.ped_confidence.at(0), 12);
  EXPECT_EQ(msg.truck_confidence.at(0), 13);
  EXPECT_EQ(msg.signboard_confidence.at(0), 14);
  EXPECT_EQ(msg.ground_confidence.at(0), 15);
  EXPECT_EQ(msg.obstacle_confidence.at(0), 16);
  EXPECT_EQ(msg.length.at(0), 4.75f);
  EXPECT_EQ(msg.width.at(0), 1.875f);
  EXPECT_EQ(msg.height.at(0), 1.625f);
  EXPECT_EQ(msg.od_process_time.at(0), 12.0f);
  EXPECT_EQ(msg.Reserved_B.at(0), 1.5f);
  EXPECT_EQ(msg.Reserved_C.at(0), -2.0f);
  EXPECT_EQ(msg.Reserved_D.at(0), 0.3f);
}

TEST(ObjectRecords, EveryFieldReachesOd)
{
  const Bytes record = fullRecord(42);
  const radar_msgs::OdArray msg = makeOdArray(readObjectRecords(record.data(), record.size(), 1), testHead());

  expectHead(msg.header, msg.radarID, testHead());
  EXPECT_EQ(msg.frameCnt, 0u);
  ASSERT_EQ(msg.objNum, 1u);
  ASSERT_EQ(msg.odArray.size(), 1u);
  const radar_msgs::Od& od = msg.odArray[0];
  EXPECT_EQ(od.object_ID, 42u);
  EXPECT_EQ(od.age, 517);
  EXPECT_EQ(od.measurement_status, 2);
  EXPECT_EQ(od.motion_state, 1);
  EXPECT_EQ(od.existance_confidence, 87);
  // The doubles compare exactly because each float value widens to the same double.
  EXPECT_EQ(od.pose.position.x, 10.5);
  EXPECT_EQ(od.pose.position.y, -3.25);
  EXPECT_EQ(od.pose.position.z, 0.75);
  // The expected quaternion is built with the same function, so its components compare exactly.
  const geometry_msgs::Quaternion q = yawToQuaternion(-90.5f);
  EXPECT_EQ(od.pose.orientation.z, q.z);
  EXPECT_EQ(od.pose.orientation.w, q.w);
  EXPECT_EQ(od.dimensions.x, 4.75);
  EXPECT_EQ(od.dimensions.y, 1.875);
  EXPECT_EQ(od.dimensions.z, 1.625);
  EXPECT_EQ(od.velocity.linear.x, 1.5);
  EXPECT_EQ(od.velocity.linear.y, -2.5);
  EXPECT_EQ(od.velocity.linear.z, 0.125);
  EXPECT_EQ(od.acceleration.linear.x, 0.25);
  EXPECT_EQ(od.acceleration.linear.y, -0.5);
  EXPECT_EQ(od.acceleration.linear.z, 0.0625);
  EXPECT_EQ(od.v2ground.linear.x, 4.5);
  EXPECT_EQ(od.v2ground.linear.y, -5.5);
  EXPECT_EQ(od.v2ground.linear.z, 0.375);
  // Angular velocity is never filled from the record.
  EXPECT_EQ(od.velocity.angular.z, 0.0);
  EXPECT_EQ(od.type, 3);
  EXPECT_EQ(od.car_confidence, 10);
  EXPECT_EQ(od.obstacle_confidence, 16);
  // EnrollPtsNum takes the float at offset 84, which TrackingObj calls od_process_time.
  EXPECT_EQ(od.EnrollPtsNum, 12.0f);
  EXPECT_EQ(od.NearestPtsX, 1.5f);
  EXPECT_EQ(od.NearestPtsY, -2.0f);
  EXPECT_EQ(od.NearestPtsZ, 0.3f);
  // pose_nearest stays a default Pose, whose orientation w is 0 rather than the identity
  // quaternion.
  EXPECT_EQ(od.pose_nearest, geometry_msgs::Pose());
  EXPECT_EQ(od.pose_nearest.orientation.w, 0.0);
  // Od leaves its own reserved fields at their defaults, while TrackingObj fills its Reserved_D.
  EXPECT_EQ(od.Reserved_D, 0.0f);
  EXPECT_EQ(od.Reserved_E, 0u);
  EXPECT_TRUE(od.Reserved_O.empty());
}

TEST(ObjectRecords, EmptyMessagesCarryTheHeadAndNoEntries)
{
  // An empty record list still gives a full header and zero-length columns.
  const radar_msgs::TrackingObj track = makeTrackingObj({}, testHead());
  expectHead(track.header, track.radarID, testHead());
  EXPECT_EQ(track.objNum, 0u);
  EXPECT_TRUE(track.object_ID.empty());
  EXPECT_TRUE(track.orientation.empty());
  EXPECT_TRUE(track.Reserved_D.empty());

  const radar_msgs::OdArray od = makeOdArray({}, testHead());
  expectHead(od.header, od.radarID, testHead());
  EXPECT_EQ(od.objNum, 0u);
  EXPECT_TRUE(od.odArray.empty());
}

TEST(ObjectCount, LimitedToTheRecordsTheSectionHolds)
{
  // The counts fit a 100-byte record. 500 bytes hold exactly the five asked for, 800 bytes hold
  // more and the count stays 5, 299 bytes hold only two whole records, and 0 bytes give 0.
  EXPECT_EQ(objectsInSection(5, 500), 5u);
  EXPECT_EQ(objectsInSection(5, 800), 5u);
  EXPECT_EQ(objectsInSection(5, 299), 2u);
  EXPECT_EQ(objectsInSection(5, 0), 0u);
}

TEST(ObjectCount, ThreeHundredRecordsPublishTheFirst256)
{
  std::vector<uint8_t> section;
  // 300 records with IDs 1000 to 1299, joined into one section.
  for (uint32_t i = 0; i < 300; ++i)
  {
    const Bytes r = fullRecord(1000 + i);
    section.insert(section.end(), r.vector().begin(), r.vector().end());
  }
  // The limit turns 300 into 256, and only that many records are read.
  const uint32_t count = limitedObjectCount(300);
  const std::vector<ObjectRecord> records = readObjectRecords(section.data(), section.size(), count);
  const radar_msgs::TrackingObj track = makeTrackingObj(records, testHead());
  EXPECT_EQ(track.objNum, 256u);
  EXPECT_EQ(track.object_ID.size(), 256u);
  EXPECT_EQ(track.Reserved_D.size(), 256u);
  // The last kept ID is 1000 + 255, so the first 256 records are kept in order and the rest are
  // dropped.
  EXPECT_EQ(track.object_ID.back(), 1255u);
  EXPECT_EQ(makeOdArray(records, testHead()).odArray.size(), 256u);
}

TEST(ObjectRecords, ReadingStopsAtTheEndOfTheInput)
{
  const Bytes r = fullRecord(9);
  // Asking for three records from one record's bytes yields one. 99 bytes hold no whole record and
  // yield none.
  EXPECT_EQ(readObjectRecords(r.data(), r.size(), 3).size(), 1u);
  EXPECT_EQ(readObjectRecords(r.data(), 99, 1).size(), 0u);
}

TEST(DuplicateIds, ReportedOnceEachInAscendingOrder)
{
  // The result is a std::set, so each repeated ID appears once, in ascending order, however often
  // it occurs: three 5s give just {5}.
  EXPECT_EQ(findDuplicates({7, 3, 7, 3}), (std::set<uint32_t>{3, 7}));
  EXPECT_EQ(findDuplicates({5, 5, 5, 1}), (std::set<uint32_t>{5}));
  EXPECT_TRUE(findDuplicates({1, 2, 3}).empty());
  EXPECT_TRUE(findDuplicates({}).empty());

  // Only the report for frame 12 is expected, because an empty set prints nothing. Each ID is
  // followed by a comma and a space, the last one too, and every piece, the newline included, is
  // wrapped in its own pair of escape sequences.
  testing::internal::CaptureStdout();
  printDuplicateReport(12, findDuplicates({7, 3, 7, 3}));
  printDuplicateReport(13, {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\033[0m\033[1;31m>>>Frame 12 OD ID repeat: \033[0m"
            "\033[0m\033[1;31m3, \033[0m"
            "\033[0m\033[1;31m7, \033[0m"
            "\033[0m\033[1;31m\n\033[0m");
}
