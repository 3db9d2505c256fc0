/*
 * Runs radar ego-motion estimation as a ROS node. It reads parameters and the calibration file,
 * builds an EgoMotionCore, and connects per-radar subscriptions, twist and labelled-cloud
 * publishers, and diagnostic tasks to it. Each point frame goes through onPoints, which publishes
 * the radar's own twist, the labelled cloud when it has subscribers, and any fused estimates the
 * core closed. A 50 ms steady timer flushes a cycle that has waited too long, so a silent radar
 * does not hold back the fused output. Car speed from the radar info topic is passed on only after
 * that radar's process status has been seen once.
 */
#include "radar_ego_motion/ego_motion_node.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

#include <radar_common/calibration_choice.h>
#include <radar_common/mounting_transform.h>
#include <radar_common/node_params.h>
#include <radar_common/publish_message.h>
#include <radar_common/radar_calibration.h>
#include <radar_common/radar_topics.h>
#include <radar_common/units.h>

#include "radar_ego_motion/diagnostics_report.h"
#include "radar_ego_motion/labelled_cloud.h"
#include "radar_ego_motion/twist_message.h"

namespace radar_ego_motion
{
namespace
{

// Frame id written into every published twist and cloud.
const char kFrame[] = "car";
using radar_common::kDegreesPerRadian;

// A number parameter that must lie in [lo, hi]; outside, the fallback with a line saying so.
template <typename T>
void boundedParam(ros::NodeHandle& pnh, const std::string& name, T& value, T fallback, T lo, T hi)
{
  radar_common::numberParam(pnh, name, value, fallback);
  // Bounds are inclusive; a NaN fails both comparisons and so also gets the fallback.
  if (value >= lo && value <= hi) return;
  std::cout << "parameter " << pnh.resolveName(name) << " must be from " << lo << " to " << hi << "; using "
            << fallback << std::endl;
  value = fallback;
}

// "radar_nums": a list of radar numbers, as text or integers, or one of them.
std::vector<std::string> radarNumbers(ros::NodeHandle& pnh)
{
  const std::vector<std::string> fallback{"1"};
  XmlRpc::XmlRpcValue raw;
  // A missing parameter gives the single radar "1".
  if (!pnh.getParam("radar_nums", raw)) return fallback;
  std::vector<std::string> numbers;
  // Appends the numbers found in one value and returns whether the value was usable. A string
  // without brackets is one number, a bracketed string is split at commas with spaces and quotes
  // trimmed, an integer becomes its decimal text, and any other type fails.
  auto take = [&](XmlRpc::XmlRpcValue& v) {
    if (v.getType() == XmlRpc::XmlRpcValue::TypeString)
    {
      const std::string text = v;
      if (text.size() < 2 || text.front() != '[' || text.back() != ']')
      {
        numbers.push_back(text);
        return true;
      }
      // A list as text: what roscpp makes of _radar_nums:="[0, 1]" on a command line.
      std::istringstream items(text.substr(1, text.size() - 2));
      const size_t before = numbers.size();
      for (std::string item; std::getline(items, item, ',');)
      {
        const size_t first = item.find_first_not_of(" \t'\"");
        // An empty item, as in "[1,,2]" or "[ ]", makes the whole parameter unusable. "[0,
        // 'front']" gives "0" and "front".
        if (first == std::string::npos) return false;
        numbers.push_back(item.substr(first, item.find_last_not_of(" \t'\"") - first + 1));
      }
      // "[]" yields no items, so it also counts as unusable.
      return numbers.size() > before;
    }
    else if (v.getType() == XmlRpc::XmlRpcValue::TypeInt)
      numbers.push_back(std::to_string(static_cast<int>(v)));
    else
      return false;
    return true;
  };
  bool usable = true;
  if (raw.getType() == XmlRpc::XmlRpcValue::TypeArray)
  {
    // An empty array is unusable, and the loop stops at the first unusable element.
    usable = raw.size() > 0;
    for (int i = 0; i < raw.size() && usable; ++i) usable = take(raw[i]);
  }
  else
  {
    usable = take(raw);
  }
  if (!usable)
  {
    std::cout << "parameter " << pnh.resolveName("radar_nums") << " is not a list of radar numbers; using [1]"
              << std::endl;
    return fallback;
  }
  std::vector<std::string> unique;
  // Duplicates are dropped with a message, keeping the first-listed order.
  for (const std::string& n : numbers)
  {
    if (std::find(unique.begin(), unique.end(), n) != unique.end())
      std::cout << "radar_ego_motion: radar " << n << " is listed twice in radar_nums; taken once" << std::endl;
    else
      unique.push_back(n);
  }
  return unique;
}

SideSlip sideSlipParam(ros::NodeHandle& pnh)
{
  std::string text;
  radar_common::textParam(pnh, "side_slip", text, "auto");
  // Only the exact texts zero, estimate and auto are accepted; any other text falls back to auto
  // with a message.
  if (text == "zero") return SideSlip::Zero;
  if (text == "estimate") return SideSlip::Estimate;
  if (text != "auto")
    std::cout << "parameter " << pnh.resolveName("side_slip") << " is not auto, zero or estimate; using auto"
              << std::endl;
  return SideSlip::Auto;
}

const char* sideSlipText(SideSlip s)
{
  return s == SideSlip::Zero ? "zero" : s == SideSlip::Estimate ? "estimate" : "auto";
}

}  // namespace

EgoMotionNode::EgoMotionNode(ros::NodeHandle nh, ros::NodeHandle pnh) : EgoMotionNode(nh, pnh, false) {}

// readRadars sets idle_ when a radar number cannot form its topic in shared-message mode. The node
// then builds no core, publishers, subscriptions, diagnostic tasks or timer.
EgoMotionNode::EgoMotionNode(ros::NodeHandle nh, ros::NodeHandle pnh, bool sharedMessages)
  : updater_(nh, pnh), sharedMessages_(sharedMessages)
{
  const CoreSettings settings = readSettings(pnh);
  std::vector<RadarSetup> radars = readRadars(pnh);
  if (idle_) return;
  core_.reset(new EgoMotionCore(settings, std::move(radars)));
  printConfiguration();

  const std::size_t count = core_->radarCount();
  // One flag per radar; until a process status arrives, that radar's car speed readings are
  // ignored.
  processStatusSeen_.assign(count, false);
  std::string hardware = "radars";
  vehiclePub_ = nh.advertise<geometry_msgs::TwistWithCovarianceStamped>("ego_motion", 10);
  updater_.add("ego motion", [this](diagnostic_updater::DiagnosticStatusWrapper& s) { reportVehicle(*core_, s); });
  for (std::size_t r = 0; r < count; ++r)
  {
    const std::string& n = core_->setup(r).number;
    hardware += " " + n;
    radarPubs_.push_back(nh.advertise<geometry_msgs::TwistWithCovarianceStamped>("ego_motion_" + n, 10));
    cloudPubs_.push_back(nh.advertise<sensor_msgs::PointCloud2>(radar_common::targetCloudTopic(n) + "_labelled", 10));
    subscribers_.push_back(nh.subscribe<radar_msgs::RadarTarget>(
        radar_common::pointsTopic(n), 10, [this, r](const radar_msgs::RadarTarget::ConstPtr& m) { onPoints(r, m); }));
    subscribers_.push_back(nh.subscribe<radar_msgs::RdInfo>(
        radar_common::radarInfoTopic(n), 10, [this, r](const radar_msgs::RdInfo::ConstPtr& m) { onRadarInfo(r, m); }));
    subscribers_.push_back(nh.subscribe<radar_msgs::ProcessStatus>(
        radar_common::processStatusTopic(n), 10,
        [this, r](const radar_msgs::ProcessStatus::ConstPtr& m) { onProcessStatus(r, m); }));
    updater_.add("ego motion radar " + n,
                 [this, r](diagnostic_updater::DiagnosticStatusWrapper& s) { reportRadar(*core_, r, s); });
  }
  updater_.setHardwareID(hardware);
  // The steady timer drives both the stale-cycle flush and the diagnostic updates when frames stop
  // arriving.
  timer_ = nh.createSteadyTimer(ros::WallDuration(0.05), &EgoMotionNode::onTimer, this);
}

CoreSettings EgoMotionNode::readSettings(ros::NodeHandle& pnh)
{
  CoreSettings s;
  boundedParam(pnh, "min_snr", s.limits.minSnr, 0.0f, -1000.0f, 1000.0f);
  boundedParam(pnh, "min_range", s.limits.minRange, 0.5f, 0.0f, 1e6f);
  boundedParam(pnh, "max_range", s.limits.maxRange, 250.0f, 0.0f, 1e6f);
  boundedParam(pnh, "max_azimuth", s.limits.maxAzimuthDeg, 90.0f, 0.0f, 180.0f);
  boundedParam(pnh, "max_elevation", s.limits.maxElevationDeg, 45.0f, 0.0f, 90.0f);

  boundedParam(pnh, "inlier_threshold", s.sensor.inlierThreshold, 0.25, 1e-3, 100.0);
  boundedParam(pnh, "ransac_iterations", s.sensor.maxIterations, 100, 1, 100000);
  // Read as an int so the bounds check applies, then also used as the fused minimum point count.
  int minInliers = 10;
  boundedParam(pnh, "min_inliers", minInliers, 10, 3, 1000000);
  s.sensor.minInliers = static_cast<std::size_t>(minInliers);
  s.fusion.minPoints = s.sensor.minInliers;
  boundedParam(pnh, "min_inlier_ratio", s.sensor.minInlierRatio, 0.25, 0.0, 1.0);
  boundedParam(pnh, "min_spread", s.sensor.minSpreadDeg, 2.0, 0.0, 90.0);
  // Fusion uses the same spread threshold as the per-radar estimator.
  s.fusion.minSpreadDeg = s.sensor.minSpreadDeg;
  boundedParam(pnh, "cluster_size", s.sensor.clusterSize, 2.5, 0.0, 100.0);
  boundedParam(pnh, "standstill_doppler", s.sensor.standstillDoppler, 0.1, 0.0, 10.0);
  boundedParam(pnh, "standstill_ratio", s.sensor.standstillRatio, 0.9, 0.0, 1.0);

  boundedParam(pnh, "time_window", s.timeWindow, 0.05, 0.0, 10.0);
  int vertical = 0;
  // Only 0 or 1 passes the bounds check; 1 enables 3D fusion.
  boundedParam(pnh, "fusion_3d", vertical, 0, 0, 1);
  s.fusion.vertical = vertical == 1;
  s.fusion.sideSlip = sideSlipParam(pnh);

  boundedParam(pnh, "yaw_warn", s.alignment.warnDeg, 1.0, 0.0, 180.0);
  boundedParam(pnh, "alignment_min_speed", s.alignment.minSpeed, 2.0, 0.0, 100.0);
  boundedParam(pnh, "alignment_frames", s.alignment.memoryFrames, 100.0, 1.0, 1e6);
  boundedParam(pnh, "alignment_max_lateral_accel", s.alignment.maxLateralAcceleration, 2.0, 0.0, 100.0);
  boundedParam(pnh, "speed_warn", s.speedWarn, 1.0, 0.0, 100.0);
  return s;
}

std::vector<RadarSetup> EgoMotionNode::readRadars(ros::NodeHandle& pnh)
{
  const std::vector<std::string> numbers = radarNumbers(pnh);
  radar_common::textParam(pnh, "calib_file_path", calibPath_, "default.conf");
  EgoTransform ego;
  radar_common::numberParam(pnh, "ego_x", ego.x, 0.0f);
  radar_common::numberParam(pnh, "ego_y", ego.y, 0.0f);
  radar_common::numberParam(pnh, "ego_z", ego.z, 0.0f);
  radar_common::numberParam(pnh, "ego_yaw", ego.yaw, 0.0f);
  radar_common::numberParam(pnh, "ego_pitch", ego.pitch, 0.0f);
  radar_common::numberParam(pnh, "ego_roll", ego.roll, 0.0f);
  // Ego angles are given in degrees and converted to radians; the translation is used as given.
  ego.yaw = radar_common::degreesToRadians(ego.yaw);
  ego.pitch = radar_common::degreesToRadians(ego.pitch);
  ego.roll = radar_common::degreesToRadians(ego.roll);

  RadarCalibConfigSet_ set;
  readRadarCalibrationConfig(calibPath_.c_str(), &set);
  std::vector<RadarSetup> radars;
  for (const std::string& n : numbers)
  {
    RadarSetup setup;
    setup.number = n;
    // A number that cannot form its topic stops the node. Running alone, the process exits; in
    // shared-message mode the node goes idle with no radars.
    if (!radar_common::radarNumFitsTopic(n, radar_common::pointsTopic(n)))
    {
      if (!sharedMessages_) std::exit(1);
      idle_ = true;
      return {};
    }
    RadarCalibConfig_ entry;
    std::string problem;
    if (selectCalibration(set, n, entry, problem))
    {
      setup.geometry = RadarGeometry(entry, ego);
      if (!setup.geometry.known()) problem = "the calibration of radar " + n + " is not finite";
    }
    // A radar without a usable calibration is still kept, so its topics are set up and its
    // diagnostics report the unknown mounting.
    if (!setup.geometry.known())
      std::printf("radar_ego_motion: radar %s: %s in %s; no estimates from it\n", n.c_str(), problem.c_str(),
                  calibPath_.c_str());
    radars.push_back(setup);
  }
  return radars;
}

void EgoMotionNode::printConfiguration() const
{
  const CoreSettings& s = core_->settings();
  for (std::size_t r = 0; r < core_->radarCount(); ++r)
  {
    const RadarSetup& setup = core_->setup(r);
    if (!setup.geometry.known()) continue;
    const Eigen::Vector3d& p = setup.geometry.position();
    std::printf("radar_ego_motion: radar %s at x %.2f y %.2f z %.2f m in car (%s)\n", setup.number.c_str(), p.x(),
                p.y(), p.z(), calibPath_.c_str());
  }
  std::printf("radar_ego_motion: points with SNR >= %g dB, range %g to %g m, |azimuth| <= %g deg, "
              "|elevation| <= %g deg\n",
              s.limits.minSnr, s.limits.minRange, s.limits.maxRange, s.limits.maxAzimuthDeg,
              s.limits.maxElevationDeg);
  std::printf("radar_ego_motion: stationary within %g m/s, up to %d RANSAC sets, at least %zu inliers and %g of the "
              "points, spread >= %g deg, moving patches of %g m; standing when %g of the points are below %g m/s\n",
              s.sensor.inlierThreshold, s.sensor.maxIterations, s.sensor.minInliers, s.sensor.minInlierRatio,
              s.sensor.minSpreadDeg, s.sensor.clusterSize, s.sensor.standstillRatio, s.sensor.standstillDoppler);
  std::printf("radar_ego_motion: fused %s, side slip %s, radars within %g s; yaw warning above %g deg "
              "(from %g m/s, up to %g m/s^2 lateral), speed warning above %g m/s\n",
              s.fusion.vertical ? "3D where the directions allow" : "2D", sideSlipText(s.fusion.sideSlip),
              s.timeWindow, s.alignment.warnDeg, s.alignment.minSpeed, s.alignment.maxLateralAcceleration,
              s.speedWarn);
  std::fflush(stdout);
}

void EgoMotionNode::onPoints(std::size_t radar, const radar_msgs::RadarTarget::ConstPtr& msg)
{
  // Cleared each frame so that publishFused sends only cycles closed by this frame.
  fused_.clear();
  const bool wasPending = core_->pending();
  const SensorVelocity& estimate = core_->addFrame(radar, *msg, labels_, fused_);
  const std::string& number = core_->setup(radar).number;
  if (estimate.valid())
  {
    fillSensorTwist(estimate, msg->header.stamp, kFrame, twist_);
    radar_common::publishMessage(radarPubs_[radar], twist_, sharedMessages_);
  }
  else
  {
    ROS_WARN_THROTTLE(5.0, "radar %s: no estimate: %s", number.c_str(), statusText(estimate.status));
  }
  // The labelled cloud is built only when someone is subscribed to it.
  if (cloudPubs_[radar].getNumSubscribers() > 0)
  {
    fillLabelledCloud(*msg, core_->setup(radar).geometry, labels_, kFrame, cloud_);
    radar_common::publishMessage(cloudPubs_[radar], cloud_, sharedMessages_);
  }
  publishFused(fused_);
  // pendingSince_ restarts only when a cycle opens. That happens when nothing was pending before,
  // or when this frame closed one cycle and started another. A frame that joins an open cycle
  // leaves the time alone, so onTimer measures from the cycle's first frame.
  if (core_->pending() && (!wasPending || !fused_.empty())) pendingSince_ = ros::SteadyTime::now();
  updater_.update();
}

void EgoMotionNode::onRadarInfo(std::size_t radar, const radar_msgs::RdInfo::ConstPtr& msg)
{
  // The driver reports the radar's car speed in km/h and yaw rate in deg/s.
  if (processStatusSeen_[radar])
    core_->addCarSpeed(radar, msg->header.stamp.toSec(), msg->carSpeed / 3.6, msg->carYawRate / kDegreesPerRadian);
}

void EgoMotionNode::onProcessStatus(std::size_t radar, const radar_msgs::ProcessStatus::ConstPtr&)
{
  processStatusSeen_[radar] = true;
}

void EgoMotionNode::onTimer(const ros::SteadyTimerEvent&)
{
  // At least 0.1 s, otherwise twice the time window: the default 0.05 s window gives 0.1 s, and a
  // 0.2 s window gives 0.4 s.
  const double staleAfter = std::max(0.1, 2.0 * core_->settings().timeWindow);
  if (core_->pending() && (ros::SteadyTime::now() - pendingSince_).toSec() > staleAfter)
  {
    fused_.clear();
    core_->flush(fused_);
    publishFused(fused_);
  }
  updater_.update();
}

void EgoMotionNode::publishFused(const std::vector<FusedEstimate>& fused)
{
  for (const FusedEstimate& f : fused)
  {
    // Invalid fused estimates are warned about at most once every 5 s and are not published.
    if (!f.velocity.valid())
    {
      ROS_WARN_THROTTLE(5.0, "no fused estimate: %s", statusText(f.velocity.status));
      continue;
    }
    // The twist is stamped with the mean stamp of the cycle's radars.
    fillVehicleTwist(f.velocity, ros::Time(f.stamp), kFrame, twist_);
    radar_common::publishMessage(vehiclePub_, twist_, sharedMessages_);
  }
}

}  // namespace radar_ego_motion
