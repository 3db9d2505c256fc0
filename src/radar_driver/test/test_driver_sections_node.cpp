// The driver program under a private master: frames built with the encoder
// go over UDP on loopback, and every section kind comes out on its topic.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <radar_msgs/AlarmStatus.h>
#include <radar_msgs/FloatVecType.h>
#include <radar_msgs/InstallInfo.h>
#include <radar_msgs/OccupiedGrid.h>
#include <radar_msgs/OdArray.h>
#include <radar_msgs/ProcessStatus.h>
#include <radar_msgs/RadarTarget.h>
#include <radar_msgs/RdInfo.h>
#include <radar_msgs/RfStatus.h>
#include <radar_msgs/SystemInfo.h>
#include <radar_msgs/SystemStateNew.h>
#include <radar_msgs/SystemStateWoPtp.h>
#include <radar_msgs/TrackingObj.h>
#include <radar_test_support/processes.h>
#include <ros/ros.h>

#include <memory>
#include <string>
#include <vector>

#include "radar_driver/section_encoders.h"

using namespace radar_driver;
using namespace radar_driver::sections;
namespace rts = radar_test_support;

namespace
{

// One limit, in seconds, covers waits for driver output and spinning for messages.
const double kTimeout = 60.0;

// Every message of one topic, in arrival order.
template <typename M>
class Inbox
{
public:
  // The queue of 1000 holds bursts. messages grows only while spinOnce runs callbacks on the test
  // thread.
  Inbox(ros::NodeHandle& nh, const std::string& topic) : sub_(nh.subscribe(topic, 1000, &Inbox::take, this)) {}
  // A topic counts as connected once the driver's publisher is matched. Frames sent before that
  // could be published to no one.
  bool connected() const { return sub_.getNumPublishers() > 0; }
  std::vector<M> messages;

private:
  void take(const boost::shared_ptr<const M>& m) { messages.push_back(*m); }
  ros::Subscriber sub_;
};

// The driver program with its parameters on the parameter server (the
// command line would turn "3" into an integer and a list into a string).
class Driver
{
public:
  // Members are initialised in declaration order: port_, then workDir_, then name_, whose
  // setParameters call writes the parameters before node_ starts the child. The __name remap makes
  // the child read them from its private namespace.
  Driver(const std::string& radarNum, const std::string& odSw, int hmSw)
    : port_(rts::freeLoopbackPort(SOCK_DGRAM)), workDir_(rts::makeTempDir("driver_sections")),
      name_(setParameters("radar_driver_" + radarNum, radarNum, odSw, hmSw, port_)),
      node_(NODE_PROGRAM, {"__name:=" + name_}, workDir_)
  {
  }

  bool receiving() { return node_.waitForOutput("start receive", kTimeout); }

  // A socket is opened for each frame. Its datagrams of at most 1400 payload bytes go to the
  // driver's loopback port in encoder order.
  void send(const FrameDescription& frame)
  {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const Datagram& d : encodeFrame(frame, 1400))
      ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    ::close(fd);
  }

  std::string output() { return node_.output(); }

private:
  // localPort and radar_num are stored as strings, hm_sw as an int and freq_check as a list. The
  // name is returned so the call can sit in the initialiser list ahead of node_.
  static std::string setParameters(const std::string& name, const std::string& radarNum, const std::string& odSw,
                                   int hmSw, uint16_t port)
  {
    const std::string ns = "/" + name + "/";
    ros::param::set(ns + "receive_method", std::string("socket"));
    ros::param::set(ns + "localIp", std::string("127.0.0.1"));
    ros::param::set(ns + "localPort", std::to_string(port));
    ros::param::set(ns + "radar_num", radarNum);
    ros::param::set(ns + "od_sw", odSw);
    ros::param::set(ns + "hm_sw", hmSw);
    ros::param::set(ns + "freq_check", std::vector<double>{10.0, 0.0});
    return name;
  }

  uint16_t port_;
  std::string workDir_;
  std::string name_;
  rts::ChildProcess node_;
};

// Callbacks run between checks, so an Inbox can fill while the condition is polled.
bool spinUntil(const std::function<bool()>& condition)
{
  return rts::waitUntil(condition, kTimeout, [] { ros::spinOnce(); });
}

// roscpp numbers header.seq per publisher on its own, so the frame shows in
// the stamp, which every message of a frame shares with its RdInfo.
template <typename Msg>
void expectHead(const Msg& msg, const radar_msgs::RdInfo& frameInfo, const std::string& frameIdText)
{
  // All messages of one frame share the RdInfo stamp, so equal stamps tie a message to its frame.
  EXPECT_EQ(msg.header.stamp, frameInfo.header.stamp);
  EXPECT_EQ(msg.header.frame_id, frameIdText);
}

std::vector<ObjectRecord> objects(const std::vector<uint32_t>& ids)
{
  std::vector<ObjectRecord> out(ids.size());
  for (size_t i = 0; i < ids.size(); ++i)
  {
    out[i].objectId = ids[i];
    // Object i sits at x = 10 + i, so index 3 gives 13.0, as checked further down.
    out[i].position[0] = 10.0f + i;
  }
  return out;
}

RfStatusRecord rfRecord()
{
  RfStatusRecord rf;
  // k % 251 keeps each byte within uint8_t and gives a pattern that does not repeat for 251 bytes.
  for (size_t k = 0; k < rf.size(); ++k) rf[k] = static_cast<uint8_t>(k % 251);
  return rf;
}

ProcessStatusRecord processRecord()
{
  ProcessStatusRecord p;
  // 153 comes out as captureTime 15.3 (tenths). velEstimate and carSpeed reach RdInfo multiplied
  // by 3.6, so carSpeed 10 gives 36.
  p.captureTime = 153;
  p.velEstimate = 12.9f;
  p.gndB = -2.7f;
  p.carSpeed = 10.0f;
  return p;
}

AlarmRecord alarmRecord()
{
  AlarmRecord a;
  a.alarmNum = 2;
  a.codes[0] = 5;
  a.codes[1] = 9;
  // codes[1] shows as alarmCode02 and codes[19] as alarmCode20.
  a.codes[19] = 0xFF;
  return a;
}

InstallRecord installRecord()
{
  InstallRecord r;
  r.position[0] = 1.25f;
  // This is about π/2 radians, which the InstallInfo message reports as 90 degrees.
  r.yaw = 1.5707964f;
  return r;
}

GridHeader gridHeader(uint32_t cells)
{
  GridHeader g;
  g.cellCount = cells;
  g.cellLengthX = 0.5f;
  g.cellLengthY = 0.25f;
  return g;
}

}  // namespace

// New layout, "od_sw" new, "hm_sw" 1: one frame with every section kind.
TEST(DriverSections, NewLayoutFramePublishesEverySectionKind)
{
  ros::NodeHandle nh;
  Driver driver("3", "new", 1);
  ASSERT_TRUE(driver.receiving()) << driver.output();

  Inbox<radar_msgs::RadarTarget> points(nh, "Radar_point_3");
  Inbox<radar_msgs::OdArray> od(nh, "Radar_od_3");
  Inbox<radar_msgs::FloatVecType> heatMap(nh, "heatMap_3");
  Inbox<radar_msgs::SystemStateNew> systemNew(nh, "Radar_point_3_System_State");
  Inbox<radar_msgs::OccupiedGrid> grid(nh, "occupiedGrid_3");
  Inbox<radar_msgs::ProcessStatus> process(nh, "process_status_3");
  Inbox<radar_msgs::AlarmStatus> alarm(nh, "alarm_status_3");
  Inbox<radar_msgs::InstallInfo> install(nh, "install_info_3");
  Inbox<radar_msgs::RfStatus> rf(nh, "rf_status_3");
  Inbox<radar_msgs::RdInfo> info(nh, "radar_info_3");
  // Sending only after all ten publishers are matched keeps any section's message from being lost.
  ASSERT_TRUE(spinUntil([&] {
    return points.connected() && od.connected() && heatMap.connected() && systemNew.connected() &&
           grid.connected() && process.connected() && alarm.connected() && install.connected() && rf.connected() &&
           info.connected();
  }));

  std::vector<NewPointRecord> pointRecords(2);
  pointRecords[0].x = 1.0f;
  pointRecords[1].x = 2.0f;
  // Ids 7 and 3 each appear twice, so the driver's repeat warning lists 3, then 7.
  std::vector<ObjectRecord> objectRecords = objects({7, 3, 7, 3});
  objectRecords[0].yawDegrees = 90.0f;
  HeatMapBinHeader bins;
  bins.width = 64;
  bins.height = 32;
  std::vector<float> cells(64 * 32);
  // 64 × 32 = 2048 distinct values, so any reordering of the heat-map data fails the equality
  // check.
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = 0.25f * i;
  radar_msgs::SystemStateNew state;
  // 0xFF is the top uint8 value and shows as productDay 255.
  state.productDay = 0xFF;
  state.errorCode = 0xBEEF;

  FrameDescription frame;
  frame.frameNumber = 0x1234;
  frame.header.frameId = 41;
  frame.header.pointCount = 2;
  frame.header.objectCount = 4;
  frame.header.cfarCount = 3;
  frame.sections = {newPointSection(pointRecords),
                    objectSection(objectRecords),
                    heatMapSection(bins, cells),
                    cfarSection({1, 2, 3, 4, 5, 6}),
                    systemSectionNew(state),
                    gridSection(gridHeader(3), {{1.0f, 2.0f}, {1.5f, 2.0f}, {-4.0f, 0.25f}}),
                    processStatusSection(processRecord()),
                    alarmStatusSection(alarmRecord()),
                    rfStatusSection(rfRecord()),
                    installInfoSection(installRecord())};
  // The time is taken before sending, so the heat-map stamp can only be equal to it or later.
  const ros::Time sent = ros::Time::now();
  driver.send(frame);

  ASSERT_TRUE(spinUntil([&] {
    // The heat map is published twice for one frame, at its own section and again after the CFAR
    // section, so two messages are awaited.
    return !points.messages.empty() && !od.messages.empty() && heatMap.messages.size() >= 2 &&
           !systemNew.messages.empty() && !grid.messages.empty() && !process.messages.empty() &&
           !alarm.messages.empty() && !install.messages.empty() && !rf.messages.empty() && !info.messages.empty();
  })) << driver.output();

  const std::string rd = "RD_3";
  ASSERT_EQ(points.messages.size(), 1u);
  expectHead(points.messages[0], info.messages.at(0), rd);

  ASSERT_EQ(od.messages.size(), 1u);
  const radar_msgs::OdArray& odMsg = od.messages[0];
  expectHead(odMsg, info.messages.at(0), rd);
  EXPECT_EQ(odMsg.radarID, 3u);
  ASSERT_EQ(odMsg.objNum, 4u);
  ASSERT_EQ(odMsg.odArray.size(), 4u);
  EXPECT_NEAR(odMsg.odArray[0].pose.orientation.z, 0.707002, 1e-6);
  EXPECT_EQ(odMsg.odArray[3].object_ID, 3u);
  EXPECT_EQ(odMsg.odArray[3].pose.position.x, 13.0);
  // Each repeated id is printed in red, in ascending order.
  EXPECT_NE(driver.output().find(">>>Frame 41 OD ID repeat: \033[0m\033[0m\033[1;31m3, \033[0m\033[0m\033[1;31m7, "),
            std::string::npos)
      << driver.output();

  // Heat map first: its message still has the (empty) CFAR list of before.
  ASSERT_EQ(heatMap.messages.size(), 2u);
  const radar_msgs::FloatVecType& first = heatMap.messages[0];
  const radar_msgs::FloatVecType& second = heatMap.messages[1];
  EXPECT_EQ(first.width, 64u);
  EXPECT_EQ(first.height, 32u);
  EXPECT_EQ(first.frameID, 41u);
  EXPECT_EQ(first.data, cells);
  EXPECT_GE(first.header.stamp, sent);
  EXPECT_TRUE(first.cfarObj.empty());
  EXPECT_EQ(second.data, cells);
  // The second message carries the header's cfarCount 3 and the six CFAR values, which shows that
  // CFAR data joins the heat-map message.
  EXPECT_EQ(second.cfarCount, 3u);
  EXPECT_EQ(second.cfarObj, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));

  ASSERT_EQ(systemNew.messages.size(), 1u);
  expectHead(systemNew.messages[0], info.messages.at(0), rd);
  EXPECT_EQ(systemNew.messages[0].productDay, 255);
  EXPECT_EQ(systemNew.messages[0].errorCode, 0xBEEF);

  ASSERT_EQ(grid.messages.size(), 1u);
  expectHead(grid.messages[0], info.messages.at(0), rd);
  EXPECT_EQ(grid.messages[0].radarID, 3u);
  // frameCnt comes from frame.frameNumber (0x1234), not from the header's frameId 41.
  EXPECT_EQ(grid.messages[0].frameCnt, 0x1234u);
  EXPECT_EQ(grid.messages[0].grid_x, (std::vector<float>{1.0f, 1.5f, -4.0f}));
  EXPECT_EQ(grid.messages[0].grid_y, (std::vector<float>{2.0f, 2.0f, 0.25f}));

  ASSERT_EQ(process.messages.size(), 1u);
  const radar_msgs::ProcessStatus& p = process.messages[0];
  expectHead(p, info.messages.at(0), rd);
  EXPECT_EQ(p.radarID, 3u);
  EXPECT_EQ(p.frameCnt, 0x1234u);
  EXPECT_EQ(p.captureTime, 15.3f);
  EXPECT_EQ(p.reserved_w, 12u);
  // 4294967294 is 2^32 − 2 as an unsigned 32-bit value.
  EXPECT_EQ(p.reserved_y, 4294967294u);

  ASSERT_EQ(alarm.messages.size(), 1u);
  expectHead(alarm.messages[0], info.messages.at(0), rd);
  EXPECT_EQ(alarm.messages[0].radarID, 3u);
  EXPECT_EQ(alarm.messages[0].frameCnt, 0x1234u);
  EXPECT_EQ(alarm.messages[0].alarmCode02, 9);
  EXPECT_EQ(alarm.messages[0].alarmCode20, 255);

  ASSERT_EQ(install.messages.size(), 1u);
  expectHead(install.messages[0], info.messages.at(0), rd);
  EXPECT_EQ(install.messages[0].radarID, 3u);
  EXPECT_EQ(install.messages[0].sensorXPosition, 1.25f);
  EXPECT_EQ(install.messages[0].sensorYawAngle, 90.0f);

  ASSERT_EQ(rf.messages.size(), 1u);
  expectHead(rf.messages[0], info.messages.at(0), rd);
  EXPECT_EQ(rf.messages[0].radarID, 3u);
  EXPECT_EQ(rf.messages[0].frameCnt, 0x1234u);
  // The message is turned back into a record, so every byte is compared with what was sent.
  EXPECT_EQ(rfStatusRecord(rf.messages[0]), rfRecord());

  ASSERT_EQ(info.messages.size(), 1u);
  const radar_msgs::RdInfo& i = info.messages[0];
  EXPECT_EQ(i.header.frame_id, rd);
  EXPECT_EQ(i.frameID, 41u);
  EXPECT_EQ(i.objNum, 4u);
  EXPECT_EQ(i.cfarCount, 3u);
  EXPECT_EQ(i.targetNum, 2u);
  EXPECT_EQ(i.carSpeed, 36.0f);
  // 12.9f × 3.6 is computed in double and then narrowed, which matches the float the driver
  // publishes.
  EXPECT_EQ(i.velEstimate, static_cast<float>(12.9f * 3.6));
  EXPECT_EQ(i.gndB, -2.7f);
}

// Old layout, "od_sw" old, "hm_sw" 0: the heat map and CFAR sections are
// passed over exactly as when published, a grid beyond the cell store is cut
// without losing its place, and everything after them still decodes.
TEST(DriverSections, OldLayoutFrameWithoutHeatMapPublishing)
{
  ros::NodeHandle nh;
  // With hm_sw 0 the heat-map and CFAR sections must still be skipped by their full length, or the
  // sections after them would decode from the wrong offset.
  Driver driver("12", "old", 0);
  ASSERT_TRUE(driver.receiving()) << driver.output();

  Inbox<radar_msgs::TrackingObj> track(nh, "Radar_track_12");
  Inbox<radar_msgs::SystemInfo> systemInfo(nh, "Radar_point_12_system_info");
  Inbox<radar_msgs::SystemStateWoPtp> systemState(nh, "Radar_point_12_system_state");
  Inbox<radar_msgs::OccupiedGrid> grid(nh, "occupiedGrid_12");
  Inbox<radar_msgs::ProcessStatus> process(nh, "process_status_12");
  Inbox<radar_msgs::AlarmStatus> alarm(nh, "alarm_status_12");
  Inbox<radar_msgs::InstallInfo> install(nh, "install_info_12");
  Inbox<radar_msgs::RfStatus> rf(nh, "rf_status_12");
  Inbox<radar_msgs::RdInfo> info(nh, "radar_info_12");
  ASSERT_TRUE(spinUntil([&] {
    return track.connected() && systemInfo.connected() && systemState.connected() && grid.connected() &&
           process.connected() && alarm.connected() && install.connected() && rf.connected() && info.connected();
  }));
  // With hm_sw 0 no heatMap_ topic may be advertised at all.
  ros::master::V_TopicInfo topics;
  ASSERT_TRUE(ros::master::getTopics(topics));
  for (const ros::master::TopicInfo& t : topics) EXPECT_EQ(t.name.find("heatMap_"), std::string::npos) << t.name;

  radar_msgs::SystemInfo infoRecord;
  const std::string code = "PRODUCT-CODE-16B";
  // The code is exactly 16 characters, so std::copy fills productCode from its first element.
  std::copy(code.begin(), code.end(), infoRecord.productCode.begin());
  SystemStateRecord state;
  // The driver scales these fields: minTemp -1000 becomes -1.0, voltage 3300 becomes 3.3000002f,
  // and load 12 plus 15 tenths gives 13.5.
  state.minTemp[0] = -1000;
  state.voltage[0] = 3300;
  state.loadInteger[0] = 12;
  state.loadTenths[0] = 15;
  HeatMapBinHeader bins;
  bins.width = 8;
  bins.height = 4;
  // Each cell's x is its index, so after the cut to 10000 cells the last x is 9999.
  std::vector<GridCell> cells(10001);
  for (size_t c = 0; c < cells.size(); ++c) cells[c].x = static_cast<float>(c);

  FrameDescription frame;
  frame.setLayout(FrameLayout::Old);
  frame.frameNumber = 77;
  frame.header.frameId = 9;
  frame.header.pointCount = 1;
  frame.header.objectCount = 2;
  frame.header.cfarCount = 2;
  frame.sections = {oldPointSection(std::vector<OldPointRecord>(1)),
                    objectSection(objects({1, 2})),
                    heatMapSection(bins, std::vector<float>(32, 1.0f)),
                    cfarSection({1, 2, 3, 4}),
                    systemSectionOld(infoRecord, state),
                    gridSection(gridHeader(10001), cells),
                    processStatusSection(processRecord()),
                    alarmStatusSection(alarmRecord()),
                    rfStatusSection(rfRecord()),
                    installInfoSection(installRecord())};
  driver.send(frame);

  ASSERT_TRUE(spinUntil([&] {
    return !track.messages.empty() && !systemInfo.messages.empty() && !systemState.messages.empty() &&
           !grid.messages.empty() && !process.messages.empty() && !alarm.messages.empty() &&
           !install.messages.empty() && !rf.messages.empty() && !info.messages.empty();
  })) << driver.output();

  const std::string rd = "RD_12";
  ASSERT_EQ(track.messages.size(), 1u);
  expectHead(track.messages[0], info.messages.at(0), rd);
  EXPECT_EQ(track.messages[0].radarID, 2u);
  EXPECT_EQ(track.messages[0].object_ID, (std::vector<uint32_t>{1, 2}));

  ASSERT_EQ(systemInfo.messages.size(), 1u);
  expectHead(systemInfo.messages[0], info.messages.at(0), rd);
  EXPECT_EQ(systemInfo.messages[0].productCode, infoRecord.productCode);
  ASSERT_EQ(systemState.messages.size(), 1u);
  expectHead(systemState.messages[0], info.messages.at(0), rd);
  EXPECT_EQ(systemState.messages[0].temp[0].minTemp, -1.0f);
  EXPECT_EQ(systemState.messages[0].voltage[0], 3.3000002f);
  EXPECT_EQ(systemState.messages[0].load[0].loadValue, 13.5f);

  ASSERT_EQ(grid.messages.size(), 1u);
  // The grid is cut to 10000 cells, and the log still names all 10001 cells that were sent.
  EXPECT_EQ(grid.messages[0].occupiedNum, 10000u);
  ASSERT_EQ(grid.messages[0].grid_x.size(), 10000u);
  EXPECT_EQ(grid.messages[0].grid_x.back(), 9999.0f);
  EXPECT_NE(driver.output().find("occupied grid of 10001 cells"), std::string::npos) << driver.output();

  ASSERT_EQ(process.messages.size(), 1u);
  EXPECT_EQ(process.messages[0].captureTime, 15.3f);
  // As in the new layout, frameCnt takes frame.frameNumber (77) rather than header frameId 9.
  EXPECT_EQ(process.messages[0].frameCnt, 77u);
  EXPECT_EQ(process.messages[0].radarID, 2u);
  ASSERT_EQ(alarm.messages.size(), 1u);
  EXPECT_EQ(alarm.messages[0].alarmCode20, 255);
  ASSERT_EQ(rf.messages.size(), 1u);
  EXPECT_EQ(rfStatusRecord(rf.messages[0]), rfRecord());
  ASSERT_EQ(install.messages.size(), 1u);
  EXPECT_EQ(install.messages[0].sensorYawAngle, 90.0f);
  ASSERT_EQ(info.messages.size(), 1u);
  EXPECT_EQ(info.messages[0].carSpeed, 36.0f);
}

// The empty object message goes out only for a frame with points and an
// object count of 0.
TEST(DriverSections, EmptyObjectMessageOnlyWithPointsAndNoObjects)
{
  ros::NodeHandle nh;
  Driver driver("4", "new", 0);
  ASSERT_TRUE(driver.receiving()) << driver.output();
  Inbox<radar_msgs::OdArray> od(nh, "Radar_od_4");
  Inbox<radar_msgs::RdInfo> info(nh, "radar_info_4");
  ASSERT_TRUE(spinUntil([&] { return od.connected() && info.connected(); }));

  // Frames built here carry a point section only when pointCount > 0 and never an object section,
  // whatever objectCount says.
  auto frameWith = [](uint32_t frameId, uint32_t pointCount, uint32_t objectCount) {
    FrameDescription frame;
    frame.header.frameId = frameId;
    frame.header.pointCount = pointCount;
    frame.header.objectCount = objectCount;
    if (pointCount > 0) frame.sections.push_back(newPointSection(std::vector<NewPointRecord>(pointCount)));
    return frame;
  };
  const std::vector<FrameDescription> frames = {frameWith(50, 2, 0),   // points, no objects: empty message
                                         frameWith(51, 0, 0),   // no points: none
                                         frameWith(52, 2, 5),   // objects announced, no section: none
                                         frameWith(53, 1, 0)};  // empty message again
  for (const FrameDescription& f : frames)
  {
    driver.send(f);
    // Waiting for each frame's RdInfo before sending the next keeps the frames in order and makes
    // each one count.
    ASSERT_TRUE(spinUntil([&] { return !info.messages.empty() && info.messages.back().frameID == f.header.frameId; }))
        << driver.output();
  }
  // Waiting for two OdArray messages and then asserting exactly two catches an extra message from
  // frame 51 or 52.
  ASSERT_TRUE(spinUntil([&] { return od.messages.size() >= 2; }));
  ASSERT_EQ(od.messages.size(), 2u);
  for (size_t k = 0; k < 2; ++k)
  {
    EXPECT_EQ(od.messages[k].objNum, 0u);
    EXPECT_TRUE(od.messages[k].odArray.empty());
    EXPECT_EQ(od.messages[k].radarID, 4u);
    EXPECT_EQ(od.messages[k].header.frame_id, "RD_4");
  }
  ASSERT_EQ(info.messages.size(), 4u);
  // The stamps tie the two empty messages to frames 50 and 53, the first and fourth RdInfo.
  EXPECT_EQ(od.messages[0].header.stamp, info.messages[0].header.stamp);
  EXPECT_EQ(od.messages[1].header.stamp, info.messages[3].header.stamp);
}

int main(int argc, char** argv)
{
  // InitGoogleTest takes its own flags out of argv before ros::init reads the rest.
  testing::InitGoogleTest(&argc, argv);
  // The private master has to be running before ros::init so that this node registers with it.
  rts::RosMaster master;
  ros::init(argc, argv, "test_driver_sections", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  // roscpp shuts the node down when its last NodeHandle is destroyed. This handle outlives each
  // test's own NodeHandle and keeps the node up between tests.
  ros::NodeHandle keepAlive;
  return RUN_ALL_TESTS();
}
