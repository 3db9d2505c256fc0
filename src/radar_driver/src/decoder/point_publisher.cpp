/*
 * Publishes the point section as a RadarTarget message for either frame layout. For old-layout
 * frames it can also write moving points to CSV, and either layout can print a colored console
 * table. Each message comes from radarTargets_, is filled by the point_messages functions with the
 * mounting transform, and is then published through the sink.
 */
#include "radar_driver/point_publisher.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include <radar_common/radar_number.h>
#include <radar_common/units.h>

#include "radar_driver/point_record.h"

namespace radar_driver
{

namespace
{
const char* const kBlue = "\033[0m\033[1;34m";
const char* const kCyan = "\033[0m\033[1;36m";
const char* const kReset = "\033[0m";
}  // namespace

PointPublisher::PointPublisher(const DriverParameters& params, MessageSink& sink, CsvCounters& csv)
  : params_(params),
    ego_(params.ego_x, params.ego_y, params.ego_z, radar_common::degreesToRadians(params.ego_yaw),
         radar_common::degreesToRadians(params.ego_pitch), radar_common::degreesToRadians(params.ego_roll)),
    sink_(sink),
    movingPointsCsv_(csv)
{
}

void PointPublisher::pubPointCloudMsg(const uint8_t* records, uint32_t count, uint32_t cfarCount,
                                      const PointFrameInfo& info)
{
  const boost::shared_ptr<radar_msgs::RadarTarget> msg = radarTargets_.take();
  fillRadarTargetOld(records, count, ego_, info, *msg);
  TableRow row;
  row.cfarCount = cfarCount;
  row.count = count;
  // The table's reset count comes from point record 0.
  row.resetCount = decodeOldPoint(records).resetCount;
  for (uint32_t i = 0; i < count; ++i)
  {
    // Points count as moving with the same speed threshold that the CSV writer uses.
    if (std::abs(msg->v[i]) > params_.parse_filter_v) ++row.movingCount;
  }
  // Only old-layout frames can write the moving-point CSV.
  if (params_.output_trigger != 0) writeMovingPoints(*msg, info);
  if (params_.debug_print != 0) printPointTable(row, true);
  sink_.publishShared(msg);
}

void PointPublisher::pubPointCloudMsg_new(const uint8_t* records, uint32_t count, uint32_t cfarCount,
                                          const PointFrameInfo& info)
{
  const boost::shared_ptr<radar_msgs::RadarTarget> msg = radarTargets_.take();
  fillRadarTargetNew(records, count, ego_, info, *msg);
  TableRow row;
  row.cfarCount = cfarCount;
  row.count = count;
  if (params_.debug_print != 0) printPointTable(row, false);
  sink_.publishShared(msg);
}

void PointPublisher::writeMovingPoints(const radar_msgs::RadarTarget& m, const PointFrameInfo& info)
{
  const std::string change = movingPointsCsv_.write(info.stamp, m, params_.parse_filter_v, info.frameIdText);
  // Only a change between working and failing writes prints a line.
  if (!change.empty()) std::cout << change << std::endl;
}

void PointPublisher::printPointTable(const TableRow& row, bool oldLayout) const
{
  const int radarNumber = radar_common::radarNumberValue(params_.radar_num.c_str());
  // The old layout's table has five columns and needs a wider rule, 115 dashes against 67.
  const std::string rule(oldLayout ? 115 : 67, '-');
  // Column headings are printed only when this radar's number equals setp. Every radar prints its
  // data row and closing rule.
  if (radarNumber == params_.setp)
  {
    printf("%s%s\n%s", kBlue, rule.c_str(), kReset);
    if (oldLayout)
      printf("%s---\tRadar\t|\tcfarObjCount\t|\tobject_number\t|\treset_count\t|\tobj_no_v>%.2f\t---\n%s", kBlue,
             params_.parse_filter_v, kReset);
    else
      printf("%s---\tRadar\t|\tcfarObjCount\t|\tobject_number\t---\n%s", kBlue, kReset);
    printf("%s%s\n%s", kBlue, rule.c_str(), kReset);
  }
  if (oldLayout)
    printf("%s---\t%d\t|\t%u\t\t|\t%u\t\t|\t%u\t\t|\t%u\t\t---\n%s", kCyan, radarNumber, row.cfarCount, row.count,
           row.resetCount, row.movingCount, kReset);
  else
    printf("%s---\t%d\t|\t%u\t\t|\t%u\t\t---\n%s", kCyan, radarNumber, row.cfarCount, row.count, kReset);
  printf("%s%s\n%s", kBlue, rule.c_str(), kReset);
  fflush(stdout);
}

}  // namespace radar_driver
