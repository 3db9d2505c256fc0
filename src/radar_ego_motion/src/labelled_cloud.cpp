/*
 * Packs a radar target message into a single-row PointCloud2 with a label per point. Each point's
 * position is moved into the car frame by the geometry and stored next to its Doppler and
 * attributes. The field layout is fixed, the buffer is sized from the point step, and values are
 * copied in at their offsets with memcpy.
 */
#include "radar_ego_motion/labelled_cloud.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace radar_ego_motion
{
namespace
{

sensor_msgs::PointField field(const char* name, uint32_t offset, uint8_t type)
{
  sensor_msgs::PointField f;
  f.name = name;
  f.offset = offset;
  f.datatype = type;
  f.count = 1;
  return f;
}

template <typename T>
void put(uint8_t* point, uint32_t offset, T value)
{
  std::memcpy(point + offset, &value, sizeof(value));
}

// A column shorter than the point count reads as T() past its end, so snr, power and the flags may
// be missing.
template <typename T>
T at(const std::vector<T>& column, std::size_t i)
{
  return i < column.size() ? column[i] : T();
}

}  // namespace

void fillLabelledCloud(const radar_msgs::RadarTarget& msg, const RadarGeometry& geometry,
                       const std::vector<uint8_t>& labels, const std::string& frameId, sensor_msgs::PointCloud2& cloud)
{
  using sensor_msgs::PointField;
  static const std::vector<PointField> kFields = {
      field("x", 0, PointField::FLOAT32),         field("y", 4, PointField::FLOAT32),
      field("z", 8, PointField::FLOAT32),         field("velocity", 16, PointField::FLOAT32),
      field("snr", 20, PointField::FLOAT32),      field("power", 24, PointField::FLOAT32),
      field("valid_flg", 28, PointField::UINT16), field("motion_state", 30, PointField::UINT16),
      field("label", 32, PointField::UINT8)};

  // Only as many points as both sides hold: 100 targets with 90 labels give 90 points.
  const std::size_t n = std::min(labels.size(), pointCount(msg));
  cloud.header.seq = 0;
  cloud.header.stamp = msg.header.stamp;
  cloud.header.frame_id = frameId;
  cloud.height = 1;
  cloud.width = static_cast<uint32_t>(n);
  cloud.fields = kFields;
  cloud.is_bigendian = false;
  cloud.point_step = kLabelledPointStep;
  cloud.row_step = kLabelledPointStep * cloud.width;
  // Zero-filled, so any bytes that no field covers stay zero.
  cloud.data.assign(static_cast<std::size_t>(cloud.row_step), 0);
  cloud.is_dense = true;

  for (std::size_t i = 0; i < n; ++i)
  {
    uint8_t* p = cloud.data.data() + i * kLabelledPointStep;
    float x = msg.x[i], y = msg.y[i], z = msg.z[i];
    geometry.toCar(x, y, z);
    // A single non-finite coordinate marks the whole cloud as not dense.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) cloud.is_dense = false;
    put(p, 0, x);
    put(p, 4, y);
    put(p, 8, z);
    // These four bytes lie between z and velocity and are no listed field; they are set to 1.0.
    put(p, 12, 1.0f);
    put(p, 16, msg.v[i]);
    put(p, 20, at(msg.snr, i));
    put(p, 24, at(msg.power, i));
    // put writes the size of the column's element type, which has to match the field's UINT16
    // width.
    put(p, 28, at(msg.valid_flg, i));
    put(p, 30, at(msg.motion_state, i));
    put(p, 32, labels[i]);
  }
}

}  // namespace radar_ego_motion
