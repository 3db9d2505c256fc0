// Detected points: decode the records in place, move the points into the vehicle
// frame, publish; optional console table and moving-points CSV.
#include "radar_driver/frame_decoder.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <radar_common/radar_number.h>

#include "radar_driver/point_record.h"

namespace radar_driver
{

namespace
{
// ANSI escape sequences for the console table: each one resets the terminal first and then sets a
// bold color, and kReset ends every printed line so the color does not leak into later output.
const char* const kBlue = "\033[0m\033[1;34m";
const char* const kCyan = "\033[0m\033[1;36m";
const char* const kReset = "\033[0m";
}  // namespace

// Gathers the frame identity that the fill functions stamp on each published message.
// resetCounter_ is narrowed to 16 bits, so a count of 65536 is stored as 0.
PointFrameInfo FrameDecoder::pointFrameInfo() const
{
  PointFrameInfo info;
  info.frameId = frameHeader_.frameId;
  info.stamp = frameTimeStamp_;
  info.frameIdText = frameIdText_;
  info.radarId = radarID_;
  info.driverResetCount = static_cast<uint16_t>(resetCounter_);
  return info;
}

// Old-layout path. The moving-point count starts again at zero for each frame, and record 0's
// reset and OD-timeout counts stay in decoder state, where printPointTable reads them. Publishing
// comes last, so the CSV and the table read the message before it is shared.
void FrameDecoder::pubPointCloudMsg(const uint8_t* records)
{
  const uint32_t count = frameHeader_.pointCount;
  movingPointCount_ = 0;
  const OldPointRecord first = decodeOldPoint(records);
  radarResetCount_ = first.resetCount;
  odTimeoutCount_ = first.odTimeoutCount;

  // The message comes from a pool through take(), so every field the fill call does not set may
  // still hold values from an earlier frame.
  const boost::shared_ptr<radar_msgs::RadarTarget> msg = radarTargets_.take();
  fillRadarTargetOld(records, count, ego_, pointFrameInfo(), *msg);
  for (uint32_t i = 0; i < count; ++i)
  {
    // A point counts as moving only when its speed is strictly above parse_filter_v. With a filter
    // of 0.3, v = -0.5 counts and v = 0.3 does not.
    if (std::abs(msg->v[i]) > params_.parse_filter_v) ++movingPointCount_;
  }
  if (params_.output_trigger != 0) writeMovingPoints(*msg);
  if (params_.debug_print != 0) printPointTable(count, true);
  sink_.publishShared(msg);
}

// New-layout path: no moving-point count and no CSV are kept, and the table omits those columns.
void FrameDecoder::pubPointCloudMsg_new(const uint8_t* records)
{
  const uint32_t count = frameHeader_.pointCount;
  // Record 0 also carries the radar's ADC error counts, in the words that
  // hold reserved values and flags in the other records.
  const NewPointRecord first = decodeNewPoint(records);
  frameLostCount_ = first.frameLostCount;
  beforeAdcErrCount_ = first.reservedB;
  afterAdcErrCount_ = first.flags;

  const boost::shared_ptr<radar_msgs::RadarTarget> msg = radarTargets_.take();
  fillRadarTargetNew(records, count, ego_, pointFrameInfo(), *msg);
  if (params_.debug_print != 0) printPointTable(count, false);
  sink_.publishShared(msg);
}

void FrameDecoder::writeMovingPoints(const radar_msgs::RadarTarget& m)
{
  // write returns text only when it has something to report, and an empty string prints nothing.
  const std::string change = movingPointsCsv_.write(frameTimeStamp_, m, params_.parse_filter_v, frameIdText_);
  if (!change.empty()) std::cout << change << std::endl;
}

// The blue header block prints only when this radar's number equals params_.setp, so when several
// radars share a console it appears once. Every call prints the data row and the closing rule. The
// rule is 115 dashes for the old layout and 67 for the new one.
void FrameDecoder::printPointTable(uint32_t count, bool oldLayout)
{
  const int radarNumber = radar_common::radarNumberValue(params_.radar_num.c_str());
  const std::string rule(oldLayout ? 115 : 67, '-');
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
    printf("%s---\t%d\t|\t%u\t\t|\t%u\t\t|\t%u\t\t|\t%u\t\t---\n%s", kCyan, radarNumber, frameHeader_.cfarCount, count,
           radarResetCount_, movingPointCount_, kReset);
  else
    printf("%s---\t%d\t|\t%u\t\t|\t%u\t\t---\n%s", kCyan, radarNumber, frameHeader_.cfarCount, count, kReset);
  printf("%s%s\n%s", kBlue, rule.c_str(), kReset);
  // Flushing makes each table appear at once even when stdout is a pipe or file and is therefore
  // buffered.
  fflush(stdout);
}

}  // namespace radar_driver
