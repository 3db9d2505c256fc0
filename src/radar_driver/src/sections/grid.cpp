/*
 * Turns a grid section into an OccupiedGrid message. readGridHeader and readGridCells decode the
 * header and the fixed-size cell records through their layout functions. limitGridCells caps a
 * count at kMaxGridCells. makeOccupiedGrid copies each cell's coordinates into parallel x and y
 * arrays.
 */
#include <radar_driver/sections/grid.h>

#include <algorithm>

namespace radar_driver
{
namespace sections
{

GridHeader readGridHeader(const uint8_t* data, size_t size)
{
  GridHeader header;
  gridHeaderLayout(WireReader(data, size), header);
  return header;
}

uint32_t limitGridCells(uint32_t cellCount)
{
  return std::min(cellCount, kMaxGridCells);
}

std::vector<GridCell> readGridCells(const uint8_t* cells, size_t size, uint32_t cellCount)
{
  // Reads only whole cells that fit in the buffer, whatever count is declared; a 2.5-cell buffer
  // gives 2.
  const size_t n = std::min<size_t>(cellCount, size / kGridCellSize);
  std::vector<GridCell> out(n);
  for (size_t i = 0; i < n; ++i) gridCellLayout(WireReader(cells + i * kGridCellSize, kGridCellSize), out[i]);
  return out;
}

radar_msgs::OccupiedGrid makeOccupiedGrid(const GridHeader& header, const std::vector<GridCell>& cells,
                                          const MessageHead& head)
{
  radar_msgs::OccupiedGrid msg;
  applyHead(head, msg.header);
  msg.radarID = head.radarId;
  msg.frameCnt = head.frameCnt;
  // occupiedNum follows the cells actually read, not the count in the header.
  msg.occupiedNum = static_cast<uint32_t>(cells.size());
  msg.grid_x_length = header.cellLengthX;
  msg.grid_y_length = header.cellLengthY;
  msg.grid_x.reserve(cells.size());
  msg.grid_y.reserve(cells.size());
  for (const GridCell& c : cells)
  {
    msg.grid_x.push_back(c.x);
    msg.grid_y.push_back(c.y);
  }
  return msg;
}

}  // namespace sections
}  // namespace radar_driver
