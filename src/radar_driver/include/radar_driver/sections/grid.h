// Occupied grid section (type 13): a 20-byte grid header and 8-byte cells.
#pragma once

#include <radar_driver/sections.h>
#include <radar_driver/sections/message_head.h>
#include <radar_driver/sections/wire_io.h>

#include <radar_msgs/OccupiedGrid.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace radar_driver
{
namespace sections
{

constexpr uint32_t kMaxGridCells = 10000;

struct GridHeader
{
  uint32_t cellCount = 0;
  float cellLengthX = 0;
  float cellLengthY = 0;
};

struct GridCell
{
  float x = 0;
  float y = 0;
};

template <typename Io, typename Header>
void gridHeaderLayout(const Io& io, Header& h)
{
  io.field(0, h.cellCount);
  io.field(4, h.cellLengthX);
  io.field(8, h.cellLengthY);
}

template <typename Io, typename Cell>
void gridCellLayout(const Io& io, Cell& c)
{
  io.field(0, c.x);
  io.field(4, c.y);
}

GridHeader readGridHeader(const uint8_t* data, size_t size);

// The number of cells that are stored and published: the announced count,
// at most the cell store's 10,000.
uint32_t limitGridCells(uint32_t cellCount);

// `cellCount` cells from `cells` (`size` bytes); cells past `size` are not read.
std::vector<GridCell> readGridCells(const uint8_t* cells, size_t size, uint32_t cellCount);

// occupiedNum is the number of cells given, so it always matches the arrays.
radar_msgs::OccupiedGrid makeOccupiedGrid(const GridHeader& header, const std::vector<GridCell>& cells,
                                          const MessageHead& head);

}  // namespace sections
}  // namespace radar_driver
