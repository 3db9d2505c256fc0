/*
 * Appends one CSV row for each point whose speed exceeds the threshold, and records the file's
 * state (0 or an errno) in shared counters. write returns text only when the failure tracker
 * reports a change between working and failing. Otherwise it returns an empty string, so the
 * caller prints only transitions.
 */
#include "radar_driver/moving_points_csv.h"

#include <cerrno>
#include <cmath>

namespace radar_driver
{

bool MovingPointsCsv::open(const std::string& path)
{
  const bool opened = file_.open(path);
  // A failed open leaves its errno as the state, and 0 means open.
  counters_.state.store(opened ? 0 : errno, std::memory_order_relaxed);
  return opened;
}

std::string MovingPointsCsv::write(const ros::Time& stamp, const radar_msgs::RadarTarget& m, float threshold,
                                   const std::string& radarName)
{
  if (!file_.isOpen()) return std::string();
  rows_.str(std::string());
  uint64_t rows = 0;
  for (size_t i = 0; i < m.v.size(); ++i)
  {
    // The negated test also skips NaN speeds.
    if (!(std::abs(m.v[i]) > threshold)) continue;
    rows_ << stamp << "," << m.x[i] << "," << m.y[i] << "," << m.z[i] << "," << m.v[i] << "," << m.azimuth[i] << ","
          << m.elevation[i] << "," << m.snr[i] << "," << m.power[i] << "," << m.reset_cnt[i] << "\n";
    ++rows;
  }
  // A frame with no moving points leaves the file and the state untouched.
  if (rows == 0) return std::string();
  if (file_.append(rows_.str()))
  {
    counters_.state.store(0, std::memory_order_relaxed);
    if (failures_.succeeded()) return radarName + " moving points are written to " + file_.path() + " again";
    return std::string();
  }
  // errno is captured at once, before other calls can overwrite it.
  const int reason = errno;
  // Rows that fail to write are counted as dropped, not retried.
  counters_.rowsDropped.add(rows);
  counters_.state.store(reason, std::memory_order_relaxed);
  if (failures_.failed())
    return radarName + " " + radar_common::writeErrorText(file_.path(), reason) +
           "; moving points are dropped until it takes them again";
  return std::string();
}

}  // namespace radar_driver
