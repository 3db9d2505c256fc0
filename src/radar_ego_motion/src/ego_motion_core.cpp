/*
 * Collects per-radar Doppler velocity estimates into cycles, fuses each cycle into one vehicle
 * velocity, and tracks each radar's mounting yaw against a reference. addFrame selects points,
 * runs the per-radar estimator, labels each point and adds the radar to the open cycle. A cycle is
 * fused when every radar with a known mounting has reported, when a radar reports a second time,
 * or when a frame falls outside the time window from the cycle's first stamp. fuse sums the usable
 * radars' motion equations, solves them, calls checkAlignment for each valid radar and then
 * empties the cycle. Car speed stored by addCarSpeed is used only when its stamp is close to the
 * fused stamp.
 */
#include "radar_ego_motion/ego_motion_core.h"

#include <cmath>
#include <cstring>
#include <utility>

#include <radar_common/units.h>

namespace radar_ego_motion
{

// Text for the yaw reference; a value not matched by the switch also reads none.
const char* referenceText(Reference reference)
{
  switch (reference)
  {
    case Reference::OtherRadars: return "the other radars";
    case Reference::CarSpeed: return "the reported car speed";
    case Reference::None: break;
  }
  return "none";
}

// cycle_ has one member per radar and is indexed like setups_ and states_. expected_ counts only
// radars with a known mounting, because the others never join a cycle.
EgoMotionCore::EgoMotionCore(const CoreSettings& settings, std::vector<RadarSetup> radars)
  : settings_(settings), setups_(std::move(radars)), cycle_(setups_.size()), estimator_(settings.sensor)
{
  states_.reserve(setups_.size());
  for (const RadarSetup& s : setups_)
  {
    states_.emplace_back();
    states_.back().alignment = YawAlignment(settings_.alignment);
    if (s.geometry.known()) ++expected_;
  }
}

const SensorVelocity& EgoMotionCore::addFrame(std::size_t radar, const radar_msgs::RadarTarget& msg,
                                              std::vector<uint8_t>& labels, std::vector<FusedEstimate>& fused)
{
  const RadarSetup& setup = setups_[radar];
  RadarState& state = states_[radar];
  const double stamp = msg.header.stamp.toSec();
  ++state.frames;
  state.stamp = stamp;
  // Every point in the message starts unlabelled, so points dropped by selectPoints, or all points
  // when the estimate is invalid, keep that label.
  labels.resize(pointCount(msg));
  if (!labels.empty()) std::memset(labels.data(), kUnlabelled, labels.size());
  state.lastTotal = labels.size();
  state.lastNotFinite = state.lastOutsideLimits = 0;
  // A radar whose mounting is unknown returns MountingUnknown and never joins a cycle, so it
  // cannot hold up or close one.
  if (!setup.geometry.known())
  {
    state.last = SensorVelocity();
    state.last.status = Status::MountingUnknown;
    return state.last;
  }

  selectPoints(msg, setup.geometry, settings_.limits, points_);
  state.lastNotFinite = points_.notFinite;
  state.lastOutsideLimits = points_.outsideLimits;
  state.last = estimator_.estimate(points_, stationary_);
  const bool valid = state.last.valid();
  if (valid)
  {
    ++state.estimates;
    // Stationary flags are 0 or 1, so kMoving - flag is the label. Plain
    // pointers: a byte store could change any vector's bounds as far as the
    // compiler knows.
    static_assert(kStationary == kMoving - 1, "label from a stationary flag");
    const std::size_t n = points_.size();
    const uint32_t* const index = points_.index.data();
    const uint8_t* const flag = stationary_.data();
    uint8_t* const label = labels.data();
    // index holds each used point's place in the message, so only points that passed the limits
    // receive a stationary or moving label.
    for (std::size_t i = 0; i < n; ++i) label[index[i]] = static_cast<uint8_t>(kMoving - flag[i]);
  }

  // The open cycle is closed first when this radar already has a frame in it, or when this frame
  // is more than timeWindow from the cycle's first stamp. E.g. with 0.05 s, frames at 10.00 and
  // 10.07 fall into separate cycles.
  if (cycleSize_ > 0 && (cycle_[radar].present || std::fabs(stamp - cycleStart_) > settings_.timeWindow)) fuse(fused);
  Member& member = cycle_[radar];
  member.present = true;
  member.stamp = stamp;
  member.estimate = state.last;
  // An invalid estimate still counts toward filling the cycle and toward the fused stamp, but its
  // empty sums add no equations.
  member.sums = valid ? state.last.sums : DopplerSums();
  if (cycleSize_ == 0) cycleStart_ = stamp;
  // E.g. with three known radars, the third frame of a cycle fuses it at once.
  if (++cycleSize_ >= expected_) fuse(fused);
  return state.last;
}

void EgoMotionCore::addCarSpeed(std::size_t radar, double stamp, double speed, double yawRate)
{
  RadarState& state = states_[radar];
  // Non-finite readings are dropped and the previous reading, with its stamp, is kept.
  if (!std::isfinite(speed) || !std::isfinite(yawRate)) return;
  state.carSpeedKnown = true;
  state.carSpeed = speed;
  state.carYawRate = yawRate;
  state.carSpeedStamp = stamp;
}

bool EgoMotionCore::carSpeedAt(std::size_t radar, double stamp) const
{
  const RadarState& s = states_[radar];
  // The reading counts when its stamp lies within carSpeedMaxAge on either side of the requested
  // stamp.
  return s.carSpeedKnown && std::fabs(s.carSpeedStamp - stamp) <= settings_.carSpeedMaxAge;
}

void EgoMotionCore::flush(std::vector<FusedEstimate>& fused)
{
  if (cycleSize_ > 0) fuse(fused);
}

void EgoMotionCore::fuse(std::vector<FusedEstimate>& out)
{
  FusedEstimate f;
  double stampSum = 0;
  std::vector<std::size_t> usable;
  bool anyAligned = false;
  for (std::size_t r = 0; r < cycle_.size(); ++r)
  {
    const Member& m = cycle_[r];
    states_[r].inLastFusion = false;
    if (!m.present) continue;
    f.radars.push_back(r);
    stampSum += m.stamp;
    if (!m.estimate.valid()) continue;
    usable.push_back(r);
    anyAligned = anyAligned || !states_[r].alignment.misaligned();
  }
  // The fused stamp is the mean stamp of all present radars, including those with invalid
  // estimates.
  f.stamp = f.radars.empty() ? 0.0 : stampSum / static_cast<double>(f.radars.size());

  // A radar found turned on its mounting is left out while others remain.
  MotionEquations all;
  std::size_t contributing = 0, standing = 0;
  for (const std::size_t r : usable)
  {
    // anyAligned is true when at least one usable radar is not misaligned. Only then are
    // misaligned radars left out, so if every usable radar looks turned, all of them still
    // contribute.
    if (anyAligned && states_[r].alignment.misaligned())
    {
      f.leftOut.push_back(r);
      continue;
    }
    ++contributing;
    if (cycle_[r].estimate.status == Status::Standing) ++standing;
    all += motionEquations(cycle_[r].sums, setups_[r].geometry.position());
  }
  f.velocity = solveVehicleVelocity(all, contributing, settings_.fusion);
  // Standing only when every contributing radar reported Standing; the motion is then set to
  // exactly zero.
  if (f.velocity.valid() && standing == contributing)
  {
    f.velocity.motion.setZero();
    f.velocity.status = Status::Standing;
  }

  std::size_t carSpeeds = 0;
  double carSpeedSum = 0;
  // The car speed is averaged over all present radars with a reading near the fused stamp, whether
  // or not their own estimate was valid.
  for (const std::size_t r : f.radars)
  {
    if (carSpeedAt(r, f.stamp))
    {
      carSpeedSum += states_[r].carSpeed;
      ++carSpeeds;
    }
    const Member& m = cycle_[r];
    if (!m.estimate.valid()) continue;
    RadarState& state = states_[r];
    state.inLastFusion = f.velocity.valid();
    if (state.inLastFusion)
      state.fusedResidualRms = residualRms(motionEquations(m.sums, setups_[r].geometry.position()), f.velocity.motion);
    // Runs for every valid radar, including one that was left out, so its offset keeps being
    // updated from the others.
    checkAlignment(r, f.stamp);
  }
  f.carSpeedKnown = carSpeeds > 0;
  f.carSpeed = carSpeeds > 0 ? carSpeedSum / static_cast<double>(carSpeeds) : 0.0;

  ++fused_.cycles;
  if (f.velocity.valid()) ++fused_.estimates;
  fused_.last = f;
  out.push_back(f);
  // Members are reset so that the next frame from any radar starts a fresh cycle.
  for (Member& m : cycle_) m = Member();
  cycleSize_ = 0;
}

// Adds one yaw-offset sample for a radar by comparing its measured horizontal velocity with the
// velocity that a reference motion predicts at its mounting position.
void EgoMotionCore::checkAlignment(std::size_t radar, double stamp)
{
  RadarState& state = states_[radar];
  const Member& m = cycle_[radar];
  Eigen::Vector4d motion = Eigen::Vector4d::Zero();
  Eigen::Matrix4d motionCovariance = Eigen::Matrix4d::Zero();
  state.reference = Reference::None;
  // The other radars, but not those that look turned beyond the warning
  // threshold and further than this one: a turned radar would drag the
  // reference of the others with it.
  const double own = std::fabs(state.alignment.offsetRad());
  const double limit = settings_.alignment.warnDeg * radar_common::kRadiansPerDegree;
  MotionEquations others;
  std::size_t referenceRadars = 0;
  for (std::size_t j = 0; j < cycle_.size(); ++j)
  {
    const double offset = std::fabs(states_[j].alignment.offsetRad());
    // Radar j is skipped when its offset is above the limit and also above this radar's own. E.g.
    // with a 1 degree limit and an own offset of 0.5, a radar at 2 degrees is skipped; with an own
    // offset of 3 it is kept.
    if (j == radar || !cycle_[j].present || !cycle_[j].estimate.valid() || (offset > limit && offset > own)) continue;
    others += motionEquations(cycle_[j].sums, setups_[j].geometry.position());
    ++referenceRadars;
  }
  if (referenceRadars > 0)
  {
    // The rear axle does not slide sideways: without that, turning every
    // radar by one angle would look like side slip, and only differences
    // between the radars' yaws would show.
    FusionSettings noSlip = settings_.fusion;
    noSlip.sideSlip = SideSlip::Zero;
    const VehicleVelocity without = solveVehicleVelocity(others, referenceRadars, noSlip);
    if (without.valid())
    {
      motion = without.motion;
      motionCovariance = without.estimatedCovariance();
      state.reference = Reference::OtherRadars;
    }
  }
  // The car speed is a fallback only when no other radar gave a valid solution. It assumes no
  // lateral or vertical motion, and its covariance stays zero.
  if (state.reference == Reference::None && carSpeedAt(radar, stamp))
  {
    motion = Eigen::Vector4d(state.carSpeed, 0.0, 0.0, state.carYawRate);
    state.reference = Reference::CarSpeed;
  }
  // Hard cornering makes even the rear axle slide a little.
  if (state.reference == Reference::None ||
      std::fabs(motion(kVx) * motion(kYawRate)) > settings_.alignment.maxLateralAcceleration)
    return;

  const Eigen::Vector3d& position = setups_[radar].geometry.position();
  double angle = 0, variance = 0;
  // The sample is added only when yawOffsetSample accepts it, with the alignment's minimum speed
  // passed in.
  if (yawOffsetSample(m.estimate.velocity.head<2>(), m.estimate.covariance.topLeftCorner<2, 2>(),
                      pointVelocity(motion, position), pointVelocityCovariance(motionCovariance, position),
                      settings_.alignment.minSpeed, angle, variance))
    state.alignment.add(angle, variance);
}

}  // namespace radar_ego_motion
