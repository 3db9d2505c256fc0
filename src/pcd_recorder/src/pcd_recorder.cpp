/*
 * A ROS node that gathers radar frames from six topics into per-radar queues and, each cycle,
 * joins the front frame of every filled queue into one calibrated point set. startCycle stitches
 * at once when checkRdData finds the queues ready; finishCycle is the second look, which stitches
 * whatever arrived and may warn of lost frames. dataStitching optionally publishes the cloud and
 * writes one PCD file named after a frame stamp, then empties every queue and the stitched buffers
 * so the next cycle starts fresh. AbsenceReports and outputFailures carry state across cycles to
 * throttle warnings.
 */
#include "pcd_recorder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <boost/bind/bind.hpp>
#include <pcl_conversions/pcl_conversions.h>
#include <radar_common/node_params.h>
#include <radar_common/radar_topics.h>
#include <sensor_msgs/PointCloud2.h>

#include "pcd_recorder/output_folder.h"
#include "pcd_recorder/pcd_writer.h"
#include "pcd_recorder/point_stitching.h"

// Target of the static callback refreshRadarTargets; set only by instances built without shared
// messages, the last such one winning.
PCD_Recorder* PCD_Recorder::self = nullptr;

// Delegates with sharedMessages false, so subscriptions go through self.
PCD_Recorder::PCD_Recorder(ros::NodeHandle nh, ros::NodeHandle nhPrivate) : PCD_Recorder(nh, nhPrivate, false) {}

PCD_Recorder::PCD_Recorder(ros::NodeHandle nh, ros::NodeHandle nhPrivate, bool sharedMessages)
  : rdNum(0), rdFreq(0), pcdSwitch(0), showSwitch(0), secondLook(0), sharedMessages(sharedMessages)
{
  if (!sharedMessages) self = this;
  stitchedCloud.clear();

  radar_common::textParam(nhPrivate, "calib_file_path", calibFilePath, "default.conf");
  radar_common::textParam(nhPrivate, "calib_file_reversed_path", calibFileReversedPath, "default_reversed.conf");
  radar_common::textParam(nhPrivate, "output_path", outputPath, "~/data");
  radar_common::numberParam(nhPrivate, "rd_num", rdNum, 6);
  radar_common::numberParam(nhPrivate, "pcd_recorder", pcdSwitch, 0);
  radar_common::numberParam(nhPrivate, "pcl_show", showSwitch, 0);

  // Radars without a calibration line keep the zero entry: no translation, no rotation.
  readRadarCalibrationConfig(calibFilePath.c_str(), &calibSet);
  readRadarCalibrationConfig(calibFileReversedPath.c_str(), &calibSetReversed);
  printConfiguration();
  prepareOutput();

  for (int i = 0; i < kRadarCount; ++i)
  {
    const std::string topic = radar_common::pointsTopic(std::to_string(i));
    std::cout << topic << std::endl;
    // Shared mode binds the member queueFrame to this; otherwise the static callback reaches the
    // instance through self. The loop index is bound as the radar index, queue depth 10.
    if (sharedMessages)
      subs[i] = nh.subscribe<radar_msgs::RadarTarget>(
          topic, 10, boost::bind(&PCD_Recorder::queueFrame, this, boost::placeholders::_1, i));
    else
      subs[i] = nh.subscribe<radar_msgs::RadarTarget>(
          topic, 10, boost::bind(&PCD_Recorder::refreshRadarTargets, boost::placeholders::_1, i));
  }

  // Latched, queue 100; only created when pcl_show is 1, which is also the only case ToPublish is
  // called.
  if (showSwitch == 1) cloudPub = nh.advertise<sensor_msgs::PointCloud2>("RD_pcl_sum", 100, true);
}

void PCD_Recorder::printConfiguration() const
{
  std::cout << "calib_file_path: " << calibFilePath << "\n"
            << "calib_file_reversed_path: " << calibFileReversedPath << "\n"
            << "output_path: " << outputPath << "\n"
            << "rd_num: " << rdNum << ", pcd_recorder: " << pcdSwitch << ", pcl_show: " << showSwitch << "\n";
  for (int i = 0; i < kRadarCount; ++i)
  {
    const RadarCalibConfig_& f = calibSet.entries[i];
    const RadarCalibConfig_& r = calibSetReversed.entries[i];
    std::cout << "RD_" << i << " forward " << (f.valid ? "" : "(none) ") << f.x << ',' << f.y << ',' << f.z << ','
              << f.yaw << ',' << f.pitch << ',' << f.roll << "  reverse " << (r.valid ? "" : "(none) ") << r.x
              << ',' << r.y << ',' << r.z << ',' << r.yaw << ',' << r.pitch << ',' << r.roll << "\n";
  }
  std::cout << std::flush;
  // Only a warning: rdNum is kept, so checkRdData and dataStitching compare against it every
  // cycle.
  if (rdNum < 1 || rdNum > kRadarCount)
    ROS_WARN("\"rd_num\" is %d, outside 1 to %d: every cycle will report missing or surplus radars", rdNum,
             kRadarCount);
}

void PCD_Recorder::prepareOutput()
{
  // A null or empty HOME leaves a leading "~" unexpanded.
  outputFolder = expandHome(outputPath, std::getenv("HOME"));
  if (pcdSwitch != 1)
  {
    std::cout << "PCD files are not written (pcd_recorder is " << pcdSwitch << ")" << std::endl;
    return;
  }
  std::string error;
  // A failure here does not stop the node: SaveToPCD still tries each cycle and shares
  // outputFailures, so whether this error is logged depends on that shared state.
  if (prepareOutputFolder(outputFolder, error))
    std::cout << "PCD files are written to " << outputFolder << std::endl;
  else if (outputFailures.failed())
    ROS_ERROR("Cannot write PCD files to %s: %s; the recorder runs on and writes no file until the folder can be "
              "written", outputFolder.c_str(), error.c_str());
}

bool PCD_Recorder::readCycleRate(ros::NodeHandle& nhPrivate)
{
  radar_common::numberParam(nhPrivate, "rd_freq", rdFreq, 10);
  // Zero or negative rates return false; 10 is used when the parameter is absent.
  if (rdFreq <= 0)
  {
    std::cerr << "\"rd_freq\" must be a positive number of cycles per second, got " << rdFreq << std::endl;
    return false;
  }
  std::cout << "rd_freq: " << rdFreq << std::endl;
  return true;
}

bool PCD_Recorder::startCycle()
{
  // On the first look an empty set of queues is not ready, so the cycle waits for finishCycle.
  secondLook = 0;
  if (!checkRdData()) return false;
  dataStitching();
  return true;
}

void PCD_Recorder::finishCycle()
{
  secondLook = 1;
  // lostFramesWorthReporting runs only when the check fails, by short-circuit, so the seen flags
  // are updated here and again in dataStitching.
  if (!checkRdData() && lostFramesWorthReporting())
    ROS_WARN("Lost radar frames!!! Please check the Radar or launch files!!!");
  dataStitching();
}

void PCD_Recorder::reportSlowCycle() { ROS_WARN("[Radar_FUSION]: loop rate smaller than preset frequency!"); }

void PCD_Recorder::refreshRadarTargets(const radar_msgs::RadarTarget::ConstPtr& msg, int index)
{
  if (self) self->queueFrame(msg, index);
}

// The message is shared with the publisher and other subscribers in this
// process; the recorder only reads it.
void PCD_Recorder::queueFrame(const radar_msgs::RadarTarget::ConstPtr& msg, int index)
{
  // Null messages and indexes outside 0 to 5 are dropped.
  if (!msg || index < 0 || index >= kRadarCount) return;
  // Several frames can queue within one cycle; dataStitching uses only the front one and discards
  // the rest when it clears.
  frameQueues[index].push_back(msg);
}

void PCD_Recorder::deliveredRadars(bool (&delivered)[kRadarCount]) const
{
  for (int i = 0; i < kRadarCount; ++i) delivered[i] = !frameQueues[i].empty();
}

bool PCD_Recorder::lostFramesWorthReporting()
{
  bool delivered[kRadarCount];
  deliveredRadars(delivered);
  absence.noteDelivered(delivered);
  return absence.reportLostFrames(delivered, ros::WallTime::now().toSec());
}

int PCD_Recorder::filledQueueCount() const
{
  int k = 0;
  for (const auto& q : frameQueues)
    if (!q.empty()) ++k;
  return k;
}

bool PCD_Recorder::checkRdData()
{
  const int k = filledQueueCount();
  const FrameCheck check = checkFrameQueues(k, rdNum, secondLook == 1);
  if (check.warning)
  {
    ROS_WARN("%s", check.warning);
    // The surplus count is repeated at most every 10 s; e.g. 6 filled queues with rd_num 4.
    if (k > rdNum)
      ROS_WARN_THROTTLE(10.0, "%d radars delivered, \"rd_num\" expects %d; stitching all of them", k, rdNum);
  }
  return check.ready;
}

void PCD_Recorder::dataStitching()
{
  const int delivered = filledQueueCount();
  // Nothing queued: no warning, no publish, no file.
  if (delivered == 0) return;

  bool haveStamp = false;
  double cycleStamp = 0.0;
  for (int j = 0; j < kRadarCount; ++j)
  {
    if (frameQueues[j].empty()) continue;
    const radar_msgs::RadarTarget& frame = *frameQueues[j].front();
    const std::size_t taken =
        stitchRadarFrame(frame, static_cast<uint32_t>(j), calibSetReversed.entries[j], calibSet.entries[j],
                         showSwitch == 1 ? &stitchedCloud : nullptr, pcdSwitch == 1 ? &stitchedPoints : nullptr);
    // Fewer points are taken when some field array is shorter than targetNum.
    if (taken < frame.targetNum)
      ROS_WARN_THROTTLE(5.0, "Radar_point_%d: targetNum is %u but only %zu points have every field; using those", j,
                        frame.targetNum, taken);
    if (taken > 0)
    {
      haveStamp = true;
      // The stamp of the highest-numbered radar with points wins: with radars 0 and 3 the file is
      // named from radar 3's stamp.
      cycleStamp = frame.header.stamp.toSec();
    }
  }

  bool deliveredNow[kRadarCount];
  deliveredRadars(deliveredNow);
  absence.noteDelivered(deliveredNow);
  // Missing-radar warnings only when the count differs from rdNum: with rd_num 4 and radars 0 to 3
  // delivering, radars 4 and 5 are never reported.
  if (delivered != rdNum)
  {
    const double now = ros::WallTime::now().toSec();
    for (int j = 0; j < kRadarCount; ++j)
      if (frameQueues[j].empty() && absence.reportNoData(j, now)) ROS_WARN("No data received from RD_%d !!!", j);
  }

  if (showSwitch == 1) ToPublish(stitchedCloud);

  if (pcdSwitch == 1)
  {
    // haveStamp is false when every frame had zero complete points, so no empty file is written.
    if (haveStamp)
      SaveToPCD(stitchedPoints, pcdFilePath(outputFolder, cycleStamp));
    else
      ROS_WARN_THROTTLE(5.0, "No points from any radar in this cycle: no PCD file written");
  }

  for (auto& q : frameQueues) q.clear();
  stitchedCloud.clear();
  stitchedPoints.clear();
}

void PCD_Recorder::ToPublish(const pcl::PointCloud<pcl::PointXYZI>& cloud)
{
  sensor_msgs::PointCloud2Ptr msg(new sensor_msgs::PointCloud2);
  pcl::toROSMsg(cloud, *msg);
  msg->header.frame_id = "car";
  // Shared mode publishes a const pointer to the message; otherwise the message is passed by
  // value.
  if (sharedMessages)
    cloudPub.publish(sensor_msgs::PointCloud2ConstPtr(msg));
  else
    cloudPub.publish(*msg);
}

// A file is written whole or not at all. While files cannot be written (a
// full disk, a folder gone) every cycle tries again and the recorder says so
// once, and once more when a file is written again.
void PCD_Recorder::SaveToPCD(const std::vector<RD_DATA>& points, const std::string& path)
{
  // savePcdFile prints the path line and writes the file under its name only when complete.
  if (savePcdFile(points, path))
  {
    if (outputFailures.succeeded()) ROS_INFO("PCD files are written to %s again", outputFolder.c_str());
    return;
  }
  if (outputFailures.failed())
    ROS_ERROR("Cannot write PCD file %s: %s; no PCD file is written until the disk takes one again", path.c_str(),
              std::strerror(errno));
}
