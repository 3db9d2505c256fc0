// Occupied grid, heat map and CFAR section decoding, with the bounds that
// keep every copy inside its store.
#include <radar_driver/sections/grid.h>
#include <radar_driver/sections/heat_map.h>

#include "section_bytes.h"

#include <gtest/gtest.h>

using namespace radar_driver;
using namespace radar_driver::sections;
using section_test::Bytes;

// The header gives the cell count at offset 0, the cell lengths along x and y at 4 and 8, and two
// reserved words at 12 and 16. Cells arrive as interleaved x, y float pairs, and the message
// splits them into grid_x and grid_y in arrival order.
TEST(OccupiedGrid, CellsKeepTheirOrderAndReservedBytesAreIgnored)
{
  Bytes header(kGridHeaderSize);
  // The reserved words are filled with non-zero patterns so that reserved_a staying 0 shows they
  // are never read.
  header.u32(0, 3).f32(4, 0.5f).f32(8, 0.25f).u32(12, 0xDEADBEEF).u32(16, 0xFFFFFFFF);
  Bytes cells(3 * kGridCellSize);
  // Cells are (1, 2), (1.5, 2) and (-4, 0.25), so grid_x becomes 1, 1.5, -4 and grid_y becomes 2,
  // 2, 0.25.
  cells.f32(0, 1.0f).f32(4, 2.0f).f32(8, 1.5f).f32(12, 2.0f).f32(16, -4.0f).f32(20, 0.25f);

  // frameId becomes header.seq, frameIdText becomes header.frame_id, and frameCnt is copied as is.
  MessageHead head;
  head.frameId = 77;
  head.stamp = ros::Time(5, 6);
  head.frameIdText = "RD_0";
  head.radarId = 0;
  head.frameCnt = 0xBEEF;

  const GridHeader h = readGridHeader(header.data(), header.size());
  EXPECT_EQ(h.cellCount, 3u);
  const radar_msgs::OccupiedGrid msg = makeOccupiedGrid(h, readGridCells(cells.data(), cells.size(), 3), head);
  EXPECT_EQ(msg.header.seq, 77u);
  EXPECT_EQ(msg.header.stamp, ros::Time(5, 6));
  EXPECT_EQ(msg.header.frame_id, "RD_0");
  EXPECT_EQ(msg.frameCnt, 0xBEEFu);
  EXPECT_EQ(msg.occupiedNum, 3u);
  EXPECT_EQ(msg.grid_x_length, 0.5f);
  EXPECT_EQ(msg.grid_y_length, 0.25f);
  EXPECT_EQ(msg.grid_x, (std::vector<float>{1.0f, 1.5f, -4.0f}));
  EXPECT_EQ(msg.grid_y, (std::vector<float>{2.0f, 2.0f, 0.25f}));
  EXPECT_EQ(msg.reserved_a, 0.0f);
}

TEST(OccupiedGrid, CountZeroStillMakesAMessage)
{
  Bytes header(kGridHeaderSize);
  // An all-zero header gives a count of 0, and a null pointer with length 0 still yields an empty
  // cell list and a message.
  const GridHeader h = readGridHeader(header.data(), header.size());
  const radar_msgs::OccupiedGrid msg = makeOccupiedGrid(h, readGridCells(nullptr, 0, h.cellCount), MessageHead());
  EXPECT_EQ(msg.occupiedNum, 0u);
  EXPECT_TRUE(msg.grid_x.empty());
}

TEST(OccupiedGrid, CellCountBeyondTheStoreOrTheInputIsCut)
{
  // The count is capped at 10000 cells, including a count of 0xFFFFFFFF.
  EXPECT_EQ(limitGridCells(10000), 10000u);
  EXPECT_EQ(limitGridCells(10001), 10000u);
  EXPECT_EQ(limitGridCells(0xFFFFFFFFu), 10000u);

  // Two whole cells plus 3 stray bytes against a claimed count of 5: only the 2 complete cells in
  // the input are read.
  Bytes cells(2 * kGridCellSize + 3);
  EXPECT_EQ(readGridCells(cells.data(), cells.size(), 5).size(), 2u);
}

TEST(HeatMap, MapOf64By32Cells)
{
  const uint32_t width = 64, height = 32;
  // An 8-byte bin header (width, height) followed by 64 * 32 floats, 8200 bytes in all.
  Bytes section(8 + width * height * 4);
  section.u32(0, width).u32(4, height);
  for (uint32_t i = 0; i < width * height; ++i) section.f32(8 + 4 * i, 0.5f * i - 100.0f);

  const HeatMapBinHeader bins = readHeatMapBinHeader(section.data(), 8);
  // It gets the section length, the bin header and the bytes actually present after the bin
  // header; here mapBytes = 64 * 32 * 4 = 8192.
  const HeatMapPlan plan = planHeatMap(static_cast<uint32_t>(section.size()), bins, section.size() - 8);
  ASSERT_TRUE(plan.keep);
  EXPECT_TRUE(plan.problem.empty());
  EXPECT_EQ(plan.mapBytes, width * height * 4u);

  radar_msgs::FloatVecType msg;
  applyHeatMap(msg, bins, section.data() + 8, plan.mapBytes, 321, ros::Time(9, 0));
  EXPECT_EQ(msg.width, 64u);
  EXPECT_EQ(msg.height, 32u);
  EXPECT_EQ(msg.frameID, 321u);
  EXPECT_EQ(msg.header.stamp, ros::Time(9, 0));
  ASSERT_EQ(msg.data.size(), 2048u);
  // Each cell holds a distinct value, so any shift or reordering shows up.
  for (uint32_t i = 0; i < 2048; ++i) ASSERT_EQ(msg.data[i], 0.5f * i - 100.0f) << "cell " << i;
}

TEST(HeatMap, SectionBoundsDecideWhatIsCopied)
{
  struct Case
  {
    const char* name;
    uint32_t sectionLength, width, height;
    uint64_t available;
    bool keep;
    uint64_t mapBytes;
    bool problem;
  };
  // Worked bounds: 8 + 40 bytes for 2 * 2 cells copies only 16 bytes and reports it; 256 * 256 * 4
  // = 262144 still fits; 65537 * 4 = 262148 is dropped; 65536 * 65536 wraps to 0 in 32 bits and is
  // dropped; only 10 bytes available of 16 keeps 10 and reports it.
  const Case cases[] = {
      {"exact map", 8 + 16, 2, 2, 1000, true, 16, false},
      {"short map leaves zeros", 8 + 8, 2, 2, 1000, true, 8, false},
      {"bin header only", 8, 2, 2, 1000, true, 0, false},
      {"below the bin header", 4, 2, 2, 1000, false, 0, true},
      {"more bytes than cells", 8 + 40, 2, 2, 1000, true, 16, true},
      {"largest staging area", 8 + 262144, 256, 256, 300000, true, 262144, false},
      {"more cells than the staging area", 8 + 262148, 65537, 1, 300000, false, 0, true},
      {"cell product wraps in 32 bits", 8 + 64, 65536, 65536, 1000, false, 0, true},
      {"past the frame buffer", 8 + 16, 2, 2, 10, true, 10, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    HeatMapBinHeader bins;
    bins.width = c.width;
    bins.height = c.height;
    const HeatMapPlan plan = planHeatMap(c.sectionLength, bins, c.available);
    EXPECT_EQ(plan.keep, c.keep);
    // mapBytes is only meaningful when the section is kept.
    if (c.keep)
    {
      EXPECT_EQ(plan.mapBytes, c.mapBytes);
    }
    EXPECT_EQ(!plan.problem.empty(), c.problem) << plan.problem;
  }
}

TEST(HeatMap, ShortMapZeroFillsTheRestOfTheCells)
{
  Bytes map(6);
  // Six bytes give one whole float and the low two bytes of the second cell.
  map.f32(0, 7.5f).u16(4, 0x3F80);  // second cell: only its low two bytes arrive
  radar_msgs::FloatVecType msg;
  // A prefilled vector of 10 shows the data is resized to width * height = 3 and no old values
  // survive.
  msg.data.assign(10, 99.0f);
  HeatMapBinHeader bins;
  bins.width = 3;
  bins.height = 1;
  applyHeatMap(msg, bins, map.data(), map.size(), 1, ros::Time(1, 0));
  ASSERT_EQ(msg.data.size(), 3u);
  EXPECT_EQ(msg.data[0], 7.5f);
  uint32_t bits;
  std::memcpy(&bits, &msg.data[1], 4);
  EXPECT_EQ(bits, 0x3F80u);
  EXPECT_EQ(msg.data[2], 0.0f);
}

TEST(Cfar, WordsAndCount)
{
  Bytes section(12);
  for (uint16_t i = 0; i < 6; ++i) section.u16(2 * i, static_cast<uint16_t>(0x1100 + i));
  // The word count is the section length in bytes divided by 2, here 12 / 2 = 6.
  const CfarPlan plan = planCfar(12, 1000);
  EXPECT_TRUE(plan.problem.empty());
  ASSERT_EQ(plan.words, 6u);
  radar_msgs::FloatVecType msg;
  // The last argument sets cfarCount independently of how many words are copied.
  applyCfar(msg, section.data(), plan.words, 3);
  EXPECT_EQ(msg.cfarCount, 3u);
  EXPECT_EQ(msg.cfarObj, (std::vector<uint16_t>{0x1100, 0x1101, 0x1102, 0x1103, 0x1104, 0x1105}));
}

TEST(Cfar, OddOrOverlongLengthsAreCut)
{
  // An odd 13 bytes gives 6 words, and the dropped byte is reported.
  const CfarPlan odd = planCfar(13, 1000);
  EXPECT_EQ(odd.words, 6u);
  EXPECT_FALSE(odd.problem.empty());

  // The length is bounded by the 100 bytes available, giving 50 words.
  const CfarPlan overlong = planCfar(0xFFFFFFFFu, 100);
  EXPECT_EQ(overlong.words, 50u);
  EXPECT_FALSE(overlong.problem.empty());
}

TEST(HeatMapAndCfar, EachSectionReplacesOnlyItsOwnPart)
{
  // One message is updated by both sections, and each apply replaces only its own fields.
  radar_msgs::FloatVecType msg;
  HeatMapBinHeader bins;
  bins.width = 2;
  bins.height = 1;
  Bytes previousCfar(4);
  previousCfar.u16(0, 1).u16(2, 2);
  applyCfar(msg, previousCfar.data(), 2, 1);

  // Frame 2: heat map first, then its CFAR list.
  Bytes map(8);
  map.f32(0, 3.0f).f32(4, 4.0f);
  applyHeatMap(msg, bins, map.data(), map.size(), 2, ros::Time(2, 0));
  // After the heat map, data and frameID are new, while cfarObj still holds the previous frame's
  // list.
  const radar_msgs::FloatVecType first = msg;
  Bytes cfar(4);
  cfar.u16(0, 8).u16(2, 9);
  applyCfar(msg, cfar.data(), 2, 1);
  const radar_msgs::FloatVecType second = msg;

  EXPECT_EQ(first.frameID, 2u);
  EXPECT_EQ(first.data, (std::vector<float>{3.0f, 4.0f}));
  EXPECT_EQ(first.cfarObj, (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(second.data, (std::vector<float>{3.0f, 4.0f}));
  EXPECT_EQ(second.cfarObj, (std::vector<uint16_t>{8, 9}));
  // applyCfar leaves the stamp set by the heat map.
  EXPECT_EQ(second.header.stamp, ros::Time(2, 0));
}
