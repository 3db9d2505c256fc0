// Wire-level checks of the message definitions: the checksums every
// publisher and subscriber agree on, and the fixed serialized size of the
// radar status messages.

#include <gtest/gtest.h>

#include <ros/message_traits.h>
#include <ros/serialization.h>

#include <cstdint>
#include <string>
#include <vector>

#include <radar_msgs/AlarmStatus.h>
#include <radar_msgs/FloatVecType.h>
#include <radar_msgs/InstallInfo.h>
#include <radar_msgs/Keyboard.h>
#include <radar_msgs/OccupiedGrid.h>
#include <radar_msgs/OdArray.h>
#include <radar_msgs/ProcessStatus.h>
#include <radar_msgs/RadarTarget.h>
#include <radar_msgs/RawDatagram.h>
#include <radar_msgs/RawFrame.h>
#include <radar_msgs/RdInfo.h>
#include <radar_msgs/RfStatus.h>
#include <radar_msgs/SystemInfo.h>
#include <radar_msgs/SystemStateNew.h>
#include <radar_msgs/SystemStateWoPtp.h>
#include <radar_msgs/TrackingObj.h>

#include <jsk_recognition_msgs/BoundingBox.h>
#include <jsk_recognition_msgs/BoundingBoxArray.h>
#include <jsk_rviz_plugins/OverlayText.h>

namespace
{

struct TypeIdentity
{
  const char* expected_type;
  const char* expected_md5;
  const char* generated_type;
  const char* generated_md5;
};

template <class M>
TypeIdentity identity(const char* expected_type, const char* expected_md5)
{
  return TypeIdentity{ expected_type, expected_md5, ros::message_traits::DataType<M>::value(),
                       ros::message_traits::MD5Sum<M>::value() };
}

// Every type that goes over a topic: a mismatch here means a subscriber
// (our own nodes, recording tools or the RViz displays) refuses the connection.
TEST(MessageIdentity, TypeNamesAndChecksumsMatchTheAgreedDefinitions)
{
  const TypeIdentity cases[] = {
    identity<radar_msgs::RadarTarget>("radar_msgs/RadarTarget", "39cd070d450863c20128f17e660772a8"),
    identity<radar_msgs::FloatVecType>("radar_msgs/FloatVecType", "158c8739358cbaf79a1f129713cd7329"),
    identity<radar_msgs::RdInfo>("radar_msgs/RdInfo", "990a952bd164911e0965074cc0babe8d"),
    identity<radar_msgs::TrackingObj>("radar_msgs/TrackingObj", "4472a3692f65b382d654abf0488be272"),
    identity<radar_msgs::OdArray>("radar_msgs/OdArray", "efbe1652c996ab4b9be091c4010e6a53"),
    identity<radar_msgs::OccupiedGrid>("radar_msgs/OccupiedGrid", "fca44ea0183b5e4ef2b30eb2023b28ec"),
    identity<radar_msgs::SystemInfo>("radar_msgs/SystemInfo", "2bef89192e7f73b8458e893ef8d30db1"),
    identity<radar_msgs::SystemStateWoPtp>("radar_msgs/SystemStateWoPtp", "d2347aeac5c0a8642643083e21097b3a"),
    identity<radar_msgs::SystemStateNew>("radar_msgs/SystemStateNew", "5cd1f98266d88da5518e239931fd3c7a"),
    identity<radar_msgs::ProcessStatus>("radar_msgs/ProcessStatus", "3b68402e7d30a9e6144470a4717d74aa"),
    identity<radar_msgs::AlarmStatus>("radar_msgs/AlarmStatus", "7c014f54c8b482dfb210caece3475030"),
    identity<radar_msgs::InstallInfo>("radar_msgs/InstallInfo", "0c93964ac0c3cc3e143adcb42d14164d"),
    identity<radar_msgs::RfStatus>("radar_msgs/RfStatus", "6fa249dd965cece786013e1f923eed7a"),
    identity<radar_msgs::Keyboard>("radar_msgs/Keyboard", "3af5b3f309206fb790d169ed56f35fad"),
    // Raw frames for recording; the types above stay as they are.
    identity<radar_msgs::RawFrame>("radar_msgs/RawFrame", "ac61e0df9be42afa5283ec5e23985e52"),
    identity<radar_msgs::RawDatagram>("radar_msgs/RawDatagram", "30d6e0c1226a788b1f0f869ab72b4074"),
    identity<jsk_recognition_msgs::BoundingBox>("jsk_recognition_msgs/BoundingBox",
                                                "f4b35de043f6031fe29bcfe43eeb9dca"),
    identity<jsk_recognition_msgs::BoundingBoxArray>("jsk_recognition_msgs/BoundingBoxArray",
                                                     "c8f4a8bb1acd18ce778d183912bb472d"),
    identity<jsk_rviz_plugins::OverlayText>("jsk_rviz_plugins/OverlayText", "7efc1ed34881f913afcee6ba02aa1242"),
  };

  for (const TypeIdentity& c : cases)
  {
    SCOPED_TRACE(c.expected_type);
    EXPECT_STREQ(c.expected_type, c.generated_type);
    EXPECT_STREQ(c.expected_md5, c.generated_md5);
  }
}

// Serialized length of a message of type M whose header carries frame_id.
// Without fill the body keeps its default (zero) values; with fill every
// byte of the body is read from a buffer of 0x01 bytes, so a variable-length
// field would pick up a length prefix of 0x01010101 and change the result
// or overrun the buffer.
template <class M>
uint32_t serializedLength(const std::string& frame_id, bool fill)
{
  M msg;
  msg.header.frame_id = frame_id;
  if (fill)
  {
    const uint32_t total = ros::serialization::serializationLength(msg);
    const uint32_t header_len = ros::serialization::serializationLength(msg.header);
    std::vector<uint8_t> buf(total, 0x01);
    ros::serialization::OStream head(buf.data(), header_len);
    ros::serialization::serialize(head, msg.header);
    ros::serialization::IStream in(buf.data(), total);
    ros::serialization::deserialize(in, msg);
  }
  return ros::serialization::serializationLength(msg);
}

struct FixedBodyCase
{
  const char* type;
  uint32_t body_bytes;
  uint32_t (*length)(const std::string&, bool);
};

// The status messages have no variable-length field after the header, so
// a consumer can rely on header + body whatever the radar reports.
TEST(StatusMessageLength, IsHeaderPlusFixedBody)
{
  const FixedBodyCase cases[] = {
    { "SystemInfo", 92, &serializedLength<radar_msgs::SystemInfo> },
    { "SystemStateWoPtp", 316, &serializedLength<radar_msgs::SystemStateWoPtp> },
    { "SystemStateNew", 364, &serializedLength<radar_msgs::SystemStateNew> },
    { "ProcessStatus", 176, &serializedLength<radar_msgs::ProcessStatus> },
    { "AlarmStatus", 52, &serializedLength<radar_msgs::AlarmStatus> },
    { "InstallInfo", 42, &serializedLength<radar_msgs::InstallInfo> },
    { "RfStatus", 1032, &serializedLength<radar_msgs::RfStatus> },
  };
  const std::string frame_ids[] = { "", "RD_1", "RD_12" };

  for (const FixedBodyCase& c : cases)
  {
    for (const std::string& frame_id : frame_ids)
    {
      for (bool fill : { false, true })
      {
        SCOPED_TRACE(std::string(c.type) + " frame_id \"" + frame_id + "\"" + (fill ? " filled body" : " zero body"));
        // seq, stamp (sec, nsec), length-prefixed frame_id
        const uint32_t header_bytes = 4 + 8 + 4 + frame_id.size();
        uint32_t length = 0;
        EXPECT_NO_THROW(length = c.length(frame_id, fill));
        EXPECT_EQ(header_bytes + c.body_bytes, length);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
