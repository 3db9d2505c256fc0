// The moving-points debug CSV: one row per point moving faster than the
// threshold, each frame's rows appended whole, so the file never holds a
// partial row. While the disk takes no rows (full disk) they are dropped and
// counted, once reported; later frames go in again by themselves.
#pragma once

#include <sstream>
#include <string>

#include <radar_common/file_output.h>
#include <radar_msgs/RadarTarget.h>
#include <ros/time.h>

#include "radar_driver/receive_counters.h"

namespace radar_driver
{

class MovingPointsCsv
{
public:
  explicit MovingPointsCsv(CsvCounters& counters) : counters_(counters) {}

  // Creates or truncates the file. False with errno set otherwise.
  bool open(const std::string& path);
  bool isOpen() const { return file_.isOpen(); }

  // Appends the rows of the points of `m` with |v| above `threshold`.
  // Returns the console line of a change (the first failure of a run, the
  // recovery); empty otherwise.
  std::string write(const ros::Time& stamp, const radar_msgs::RadarTarget& m, float threshold,
                    const std::string& radarName);

private:
  CsvCounters& counters_;
  radar_common::AppendFile file_;
  radar_common::FailureLatch failures_;
  std::ostringstream rows_;
};

}  // namespace radar_driver
