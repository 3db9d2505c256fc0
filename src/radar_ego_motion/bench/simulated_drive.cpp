/*
 * Runs simulated drives for the bench. Each mounting gets its own scene with its own seed. Every
 * frame becomes a driver RadarTarget message fed to EgoMotionCore. Meanwhile an oracle sums motion
 * equations over the truly stationary points of all radars and solves for the vehicle velocity
 * with the same fusion settings. Each time step records the truth, our fused estimate and the
 * oracle's.
 */
#include "simulated_drive.h"

#include <cmath>

#include <radar_common/units.h>

#include "radar_ego_motion/vehicle_velocity.h"

namespace bench
{
namespace
{
using radar_common::kRadiansPerDegreeF;

// Carries the full pose, unlike a calibration with only position.
RadarCalibConfig_ calibration(const radar_sim::Mounting& m)
{
  RadarCalibConfig_ c;
  c.valid = true;
  c.x = m.x;
  c.y = m.y;
  c.z = m.z;
  c.yaw = m.yaw;
  c.pitch = m.pitch;
  c.roll = m.roll;
  return c;
}
}  // namespace

// Every point gets valid_flg 0; motion_state passes through, and the oracle reads it as the truth.
radar_msgs::RadarTarget radarTarget(const radar_sim::SceneFrame& frame, double stamp)
{
  radar_msgs::RadarTarget msg;
  msg.header.stamp = ros::Time(stamp);
  msg.header.frame_id = "RD_0";
  msg.type = 1;
  msg.targetNum = static_cast<uint32_t>(frame.detections.size());
  for (const radar_sim::Detection& d : frame.detections)
  {
    msg.x.push_back(d.x);
    msg.y.push_back(d.y);
    msg.z.push_back(d.z);
    msg.v.push_back(d.v);
    msg.azimuth.push_back(d.azimuthDeg);
    msg.elevation.push_back(d.elevationDeg);
    msg.snr.push_back(d.snrDb);
    msg.power.push_back(d.powerDb);
    msg.valid_flg.push_back(0);
    msg.motion_state.push_back(d.motionState);
  }
  return msg;
}

std::vector<radar_sim::Mounting> sixRadarMountings()
{
  // Rows are x, y, z and yaw in degrees; pitch and roll keep their defaults.
  const float table[6][4] = {{3.8f, 0, 0.6f, 0},      {3.6f, 0.8f, 0.6f, 45},    {3.6f, -0.8f, 0.6f, -45},
                             {-1.0f, 0, 0.6f, 180},   {-0.8f, 0.8f, 0.6f, 135},  {-0.8f, -0.8f, 0.6f, -135}};
  std::vector<radar_sim::Mounting> mounts;
  for (const auto& row : table)
  {
    radar_sim::Mounting m;
    m.x = row[0];
    m.y = row[1];
    m.z = row[2];
    m.yaw = row[3] * kRadiansPerDegreeF;
    mounts.push_back(m);
  }
  return mounts;
}

std::vector<FrameResult> simulateDrive(const DriveCase& drive, const std::vector<radar_sim::Mounting>& mounts,
                                       const DriveSettings& settings, const radar_ego_motion::CoreSettings& core)
{
  using namespace radar_ego_motion;
  radar_sim::SceneConfig config;
  config.drive = drive.profile;
  config.egoSpeed = static_cast<float>(drive.speed);
  config.yawRate = static_cast<float>(drive.yawRateDeg) * kRadiansPerDegreeF;
  config.movingFraction = static_cast<float>(settings.movingFraction);
  config.dopplerNoise = static_cast<float>(settings.dopplerNoise);
  config.frameRate = static_cast<float>(settings.rate);
  config.heatMapWidth = config.heatMapHeight = 0;

  std::vector<radar_sim::Scene> scenes;
  std::vector<RadarSetup> setups;
  for (std::size_t r = 0; r < mounts.size(); ++r)
  {
    // Seed 3 gives radars 0 to 5 the seeds 303 to 308.
    config.seed = settings.seed * 101 + static_cast<uint32_t>(r);
    scenes.emplace_back(config);
    setups.push_back({std::to_string(r), RadarGeometry(calibration(mounts[r]), EgoTransform())});
  }
  EgoMotionCore estimator(core, setups);

  std::vector<FrameResult> results;
  std::vector<uint8_t> labels, truth;
  std::vector<FusedEstimate> fused;
  DopplerPoints points;
  // Truncated: 2.5 s at 10 frames/s gives 25 frames.
  const uint64_t frames = static_cast<uint64_t>(settings.seconds * settings.rate);
  for (uint64_t k = 0; k < frames; ++k)
  {
    const double t = static_cast<double>(k) / settings.rate;
    FrameResult result;
    result.time = t;
    MotionEquations oracle;
    std::size_t oracleRadars = 0;
    // addFrame appends to fused, so it is emptied each time step.
    fused.clear();
    for (std::size_t r = 0; r < mounts.size(); ++r)
    {
      const radar_sim::SceneFrame frame = scenes[r].frame(t, k, mounts[r]);
      // Each radar's frame writes the truth; the last radar's stays.
      result.trueSpeed = frame.egoSpeed;
      result.trueYawRate = frame.egoYawRate;
      const radar_msgs::RadarTarget msg = radarTarget(frame, 1000.0 + t);
      estimator.addFrame(r, msg, labels, fused);

      // The oracle: every stationary point that passes the limits, nothing else.
      selectPoints(msg, setups[r].geometry, core.limits, points);
      truth.assign(points.size(), 0);
      for (std::size_t i = 0; i < points.size(); ++i)
        truth[i] = frame.detections[points.index[i]].motionState == 0 ? 1 : 0;
      oracle += motionEquations(points, truth, setups[r].geometry.position());
      ++oracleRadars;
    }
    // Zero or several fused estimates in a step leave estimated false.
    if (fused.size() == 1 && fused[0].velocity.valid())
    {
      result.estimated = true;
      result.estimate = fused[0].velocity.motion;
    }
    // oracleRadars always equals the number of mounts here.
    const VehicleVelocity best = solveVehicleVelocity(oracle, oracleRadars, core.fusion);
    result.oracleEstimated = best.valid();
    result.oracle = best.motion;
    results.push_back(result);
  }
  return results;
}

}  // namespace bench
