// The section encoders are the inverse of the section decoders.
#include <radar_driver/section_encoders.h>

#include <gtest/gtest.h>

using namespace radar_driver;
using namespace radar_driver::sections;

namespace
{
// Copies exactly n bytes from s, so zero bytes inside the text and a field with no terminating
// zero both survive, as the 16-byte product code below needs.
std::vector<uint8_t> textBytes(const char* s, size_t n) { return std::vector<uint8_t>(s, s + n); }
}  // namespace

// Record 0 sets several fields and record 1 others, so a record written at the wrong stride or a
// field at the wrong offset would show up in the other record's values.
TEST(SectionEncoders, ObjectsRoundTrip)
{
  std::vector<ObjectRecord> objects(2);
  objects[0].objectId = 7;
  objects[0].age = 300;
  objects[0].position[1] = -4.5f;
  objects[0].yawDegrees = 33.0f;
  objects[0].classConfidence[6] = 99;
  objects[1].objectId = 8;
  objects[1].nearest[2] = 0.3f;
  const Section s = objectSection(objects);
  EXPECT_EQ(s.type, static_cast<uint32_t>(kSectionObjects));
  // 200 bytes for two records is 100 bytes each; the reader is given the payload size and the
  // count 2.
  ASSERT_EQ(s.payload.size(), 200u);
  const std::vector<ObjectRecord> back = readObjectRecords(s.payload.data(), s.payload.size(), 2);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].objectId, 7u);
  EXPECT_EQ(back[0].age, 300);
  EXPECT_EQ(back[0].position[1], -4.5f);
  EXPECT_EQ(back[0].yawDegrees, 33.0f);
  EXPECT_EQ(back[0].classConfidence[6], 99);
  EXPECT_EQ(back[1].objectId, 8u);
  EXPECT_EQ(back[1].nearest[2], 0.3f);
}

// The grid payload is 36 bytes: a 20-byte header, then two cells of 8 bytes (x and y floats), read
// from offset 20 with length 16 and count 2.
TEST(SectionEncoders, GridHeatMapAndCfarRoundTrip)
{
  GridHeader header;
  header.cellCount = 2;
  header.cellLengthX = 0.5f;
  const Section grid = gridSection(header, {{1.0f, 2.0f}, {-3.0f, 4.0f}});
  EXPECT_EQ(grid.type, static_cast<uint32_t>(kSectionGrid));
  ASSERT_EQ(grid.payload.size(), 36u);
  EXPECT_EQ(readGridHeader(grid.payload.data(), 20).cellLengthX, 0.5f);
  const std::vector<GridCell> cells = readGridCells(grid.payload.data() + 20, 16, 2);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[1].x, -3.0f);
  EXPECT_EQ(cells[1].y, 4.0f);

  HeatMapBinHeader bins;
  bins.width = 2;
  bins.height = 1;
  // 16 bytes: an 8-byte bin header followed by the two 4-byte floats, which applyHeatMap reads
  // from offset 8 with length 8.
  const Section map = heatMapSection(bins, {1.5f, -2.5f});
  EXPECT_EQ(map.type, static_cast<uint32_t>(kSectionHeatMap));
  ASSERT_EQ(map.payload.size(), 16u);
  radar_msgs::FloatVecType msg;
  applyHeatMap(msg, readHeatMapBinHeader(map.payload.data(), 8), map.payload.data() + 8, 8, 1, ros::Time());
  EXPECT_EQ(msg.data, (std::vector<float>{1.5f, -2.5f}));

  // 0xFFFF checks that the top of the 16-bit range comes back unchanged; the same message is
  // reused, so applyCfar must fill cfarObj without needing fresh state.
  const Section cfar = cfarSection({1, 0xFFFF});
  EXPECT_EQ(cfar.type, static_cast<uint32_t>(kSectionCfar));
  applyCfar(msg, cfar.payload.data(), 2, 1);
  EXPECT_EQ(msg.cfarObj, (std::vector<uint16_t>{1, 0xFFFF}));
}

// The old system section is the 92-byte information block followed by the 356-byte state block,
// 448 in all, and each part is read back from its own start.
TEST(SectionEncoders, SystemSectionsRoundTrip)
{
  radar_msgs::SystemInfo info;
  const std::vector<uint8_t> code = textBytes("PRODUCT-CODE-16B", 16);
  std::copy(code.begin(), code.end(), info.productCode.begin());
  // The last reserve byte and a field in the last heap pair sit late in their blocks, so a wrong
  // block length or offset would change them.
  info.reserve[31] = 0x5A;
  SystemStateRecord state;
  state.minTemp[2] = -1000;
  state.heapPairFree[8][1] = 77;
  const Section old = systemSectionOld(info, state);
  EXPECT_EQ(old.type, static_cast<uint32_t>(kSectionSystem));
  ASSERT_EQ(old.payload.size(), 448u);
  const radar_msgs::SystemInfo infoBack = makeSystemInfo(old.payload.data(), 92, MessageHead());
  EXPECT_EQ(infoBack.productCode, info.productCode);
  EXPECT_EQ(infoBack.reserve[31], 0x5A);
  const SystemStateRecord stateBack = readSystemState(old.payload.data() + 92, 356);
  EXPECT_EQ(stateBack.minTemp[2], -1000);
  EXPECT_EQ(stateBack.heapPairFree[8][1], 77u);

  // The new state is compared whole with ==, so every field, including a 0xFF day and a full
  // 32-bit frequency, must round trip.
  radar_msgs::SystemStateNew fresh;
  fresh.productDay = 0xFF;
  fresh.errorCode = 0xBEEF;
  fresh.antiInterfaceEnable = 1;
  fresh.c7x_1_freq = 123456789;
  const Section neu = systemSectionNew(fresh);
  ASSERT_EQ(neu.payload.size(), 345u);
  EXPECT_EQ(makeSystemStateNew(neu.payload.data(), neu.payload.size(), MessageHead()), fresh);
}

TEST(SectionEncoders, StatusSectionsRoundTrip)
{
  ProcessStatusRecord process;
  process.captureTime = 153;
  process.gndB = -2.7f;
  process.selfCaliStatus = -5;
  process.gearState = 3;
  // A negative float and a negative signed field check that signs are kept through encoding.
  const Section p = processStatusSection(process);
  EXPECT_EQ(p.type, static_cast<uint32_t>(kSectionProcessStatus));
  ASSERT_EQ(p.payload.size(), 168u);
  const ProcessStatusRecord pBack = readProcessStatus(p.payload.data(), p.payload.size());
  EXPECT_EQ(pBack.captureTime, 153u);
  EXPECT_EQ(pBack.gndB, -2.7f);
  EXPECT_EQ(pBack.selfCaliStatus, -5);
  EXPECT_EQ(pBack.gearState, 3u);

  AlarmRecord alarm;
  alarm.alarmNum = 1;
  alarm.codes[19] = 200;
  const Section a = alarmStatusSection(alarm);
  // 24 bytes: a 4-byte count and twenty one-byte codes, the last at index 19.
  ASSERT_EQ(a.payload.size(), 24u);
  EXPECT_EQ(readAlarmStatus(a.payload.data(), 24).codes[19], 200);

  InstallRecord install;
  install.elevationCorrection = 0.25f;
  const Section i = installInfoSection(install);
  // 36 bytes: nine 4-byte words.
  ASSERT_EQ(i.payload.size(), 36u);
  EXPECT_EQ(readInstallInfo(i.payload.data(), 36).elevationCorrection, 0.25f);

  RfStatusRecord rf;
  // Bytes cycle modulo 251 rather than 256, so a block moved by a multiple of 256 bytes would not
  // read back the same values.
  for (size_t k = 0; k < rf.size(); ++k) rf[k] = static_cast<uint8_t>(k % 251);
  const Section r = rfStatusSection(rf);
  EXPECT_EQ(r.type, static_cast<uint32_t>(kSectionRfStatus));
  // The record goes through the ROS message and back, so any field the message drops or reorders
  // breaks equality.
  EXPECT_EQ(rfStatusRecord(makeRfStatus(r.payload.data(), r.payload.size(), MessageHead())), rf);
}
