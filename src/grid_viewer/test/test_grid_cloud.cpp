// Occupied grid message to its point cloud.
#include <gtest/gtest.h>

#include <cstring>

#include "grid_cloud.h"

namespace
{
// Builds a grid whose occupiedNum equals its cell count, with x and y taken from each pair.
radar_msgs::OccupiedGrid grid(const std::vector<std::pair<float, float>>& cells)
{
  radar_msgs::OccupiedGrid g;
  g.occupiedNum = static_cast<uint32_t>(cells.size());
  for (const auto& c : cells)
  {
    g.grid_x.push_back(c.first);
    g.grid_y.push_back(c.second);
  }
  return g;
}

// Leaves bytes on the stack that the locals of a later call start from.
__attribute__((noinline)) void dirtyStack()
{
  // Volatile, so the stores are kept and really leave the 0xA5 pattern on the stack.
  volatile unsigned char junk[8192];
  for (auto& b : junk) b = 0xA5;
}

// memcpy reads the float out of the byte buffer without assuming any alignment for it.
float floatAt(const sensor_msgs::PointCloud2& m, std::size_t point, std::size_t offset)
{
  float v;
  std::memcpy(&v, m.data.data() + point * m.point_step + offset, sizeof v);
  return v;
}
}  // namespace

TEST(GridCloud, OneOpaqueBlackPointPerCell)
{
  GridCloud cloud;
  sensor_msgs::PointCloud2 msg;
  fillGridCloud(grid({{1, 2}, {3, 4}}), cloud);
  fillGridMessage(cloud, "car", ros::Time(7, 8), msg);

  EXPECT_EQ("car", msg.header.frame_id);
  EXPECT_EQ(ros::Time(7, 8), msg.header.stamp);
  EXPECT_EQ(1u, msg.height);
  EXPECT_EQ(2u, msg.width);
  // Each PointXYZRGBA takes 32 bytes, so two points make a 64-byte row.
  EXPECT_EQ(32u, msg.point_step);
  EXPECT_EQ(64u, msg.row_step);
  ASSERT_EQ(64u, msg.data.size());

  struct Field
  {
    const char* name;
    uint32_t offset;
    uint8_t datatype;
  };
  // Datatype 7 is FLOAT32 and 6 is UINT32 in sensor_msgs/PointField; bytes 12 to 15 fall between z
  // and rgba.
  const Field fields[] = {{"x", 0, 7}, {"y", 4, 7}, {"z", 8, 7}, {"rgba", 16, 6}};
  ASSERT_EQ(4u, msg.fields.size());
  for (std::size_t i = 0; i < 4; ++i)
  {
    EXPECT_EQ(fields[i].name, msg.fields[i].name);
    EXPECT_EQ(fields[i].offset, msg.fields[i].offset);
    EXPECT_EQ(fields[i].datatype, msg.fields[i].datatype);
  }

  const float expected[2][3] = {{1, 2, 0}, {3, 4, 0}};
  for (std::size_t p = 0; p < 2; ++p)
  {
    for (std::size_t k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(expected[p][k], floatAt(msg, p, 4 * k));
    uint32_t rgba;
    std::memcpy(&rgba, msg.data.data() + p * 32 + 16, 4);
    // Alpha 255 with r, g and b at 0, read as a native uint32.
    EXPECT_EQ(0xFF000000u, rgba) << "opaque black";
  }
}

// The bytes of a point that no field names go out with the cloud; they are
// the same for the same grid, not what the memory held before.
TEST(GridCloud, BytesOutsideTheFieldsAreFixed)
{
  std::vector<std::pair<float, float>> cells;
  for (int i = 0; i < 20; ++i) cells.emplace_back(i, 2 * i);
  GridCloud cloud;
  sensor_msgs::PointCloud2 msg;
  // Leaves garbage for the calls that follow; bytes 20 to 31 of each point must still read 0
  // afterwards.
  dirtyStack();
  fillGridCloud(grid(cells), cloud);
  fillGridMessage(cloud, "car", ros::Time(1, 0), msg);
  ASSERT_EQ(20u * 32u, msg.data.size());
  for (std::size_t p = 0; p < 20; ++p)
  {
    // Offset 12 is the data[3] float that fillGridCloud sets to 1.
    EXPECT_FLOAT_EQ(1.0f, floatAt(msg, p, 12)) << "point " << p;
    // Bytes 20 to 31 come after the 4-byte rgba field, and no field names them.
    for (std::size_t b = 20; b < 32; ++b) EXPECT_EQ(0, msg.data[p * 32 + b]) << "point " << p << " byte " << b;
  }
}

TEST(GridCloud, EmptyGridAfterAFullOne)
{
  std::vector<std::pair<float, float>> cells;
  for (int i = 0; i < 50; ++i) cells.emplace_back(i, -i);
  GridCloud cloud;
  sensor_msgs::PointCloud2 msg;
  fillGridCloud(grid(cells), cloud);
  fillGridMessage(cloud, "car", ros::Time(1, 0), msg);
  EXPECT_EQ(50u, msg.width);

  // The same cloud and message are reused, so width and data must drop to zero rather than keep
  // the 50 earlier points.
  fillGridCloud(grid({}), cloud);
  fillGridMessage(cloud, "car", ros::Time(2, 0), msg);
  EXPECT_EQ(0u, msg.width);
  EXPECT_EQ(1u, msg.height);
  EXPECT_TRUE(msg.data.empty());
}

TEST(GridCloud, ShortArraysLimitTheCellsRead)
{
  radar_msgs::OccupiedGrid g = grid({{1, 2}, {3, 4}, {5, 6}});
  // With grid_y cut to 2, the count is min(10, 3, 2) = 2.
  g.occupiedNum = 10;
  g.grid_y.resize(2);
  GridCloud cloud;
  fillGridCloud(g, cloud);
  ASSERT_EQ(2u, cloud.size());
  // Index 1 is the second cell, {3, 4}.
  EXPECT_FLOAT_EQ(3.0f, cloud[1].x);

  // Now occupiedNum is the smallest: min(1, 3, 2) = 1.
  g.occupiedNum = 1;
  fillGridCloud(g, cloud);
  EXPECT_EQ(1u, cloud.size());
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
