/*
 * Reports the ego-motion state an EgoMotionCore holds as diagnostic key/value entries, one report
 * for the fused vehicle estimate and one per radar. reportVehicle reads the core's fused state and
 * the last per-radar results of the radars in the last fused cycle. reportRadar reads one radar's
 * setup, last sensor estimate and yaw alignment. Both add entries in a fixed order, set the
 * summary level, and return early once nothing further can be shown. Some checks at the end can
 * then raise the summary to a warning with mergeSummary.
 */
#include "radar_ego_motion/diagnostics_report.h"

#include <cmath>
#include <string>

#include <diagnostic_msgs/DiagnosticStatus.h>
#include <radar_common/units.h>

namespace radar_ego_motion
{
namespace
{

using diagnostic_msgs::DiagnosticStatus;
using radar_common::kDegreesPerRadian;

// Formats with a fixed number of decimals through a precision argument, e.g. fixed(1.23456, 3)
// gives "1.235" and fixed(2.0, 2) gives "2.00".
std::string fixed(double value, int decimals)
{
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

// Names the motion components the estimate carries: vertical() picks the 3D text, and a side slip
// held at zero is appended to either form.
std::string model(const VehicleVelocity& v)
{
  std::string m = v.vertical() ? "3D (vx, vy, vz, yaw rate)" : "2D (vx, vy, yaw rate)";
  if (v.sideSlipAssumed) m += ", side slip assumed zero";
  return m;
}

}  // namespace

void reportVehicle(const EgoMotionCore& core, diagnostic_updater::DiagnosticStatusWrapper& status)
{
  const FusedState& fused = core.fusedState();
  status.add("cycles", fused.cycles);
  status.add("estimates", fused.estimates);
  // Zero cycles means fuse has never run, so there is no last estimate to show beyond the two
  // counts already added.
  if (fused.cycles == 0)
  {
    status.summary(DiagnosticStatus::WARN, "no radar frame yet");
    return;
  }
  const FusedEstimate& last = fused.last;
  const VehicleVelocity& v = last.velocity;
  std::size_t used = 0, inliers = 0;
  std::string radars;
  // Every radar present in the last cycle is listed with its status, but points and inliers are
  // summed only over radars whose own estimate was valid, for the pooled inlier ratio below.
  for (const std::size_t r : last.radars)
  {
    const RadarState& s = core.state(r);
    radars += (radars.empty() ? "" : " ") + core.setup(r).number + " (" + statusText(s.last.status) + ")";
    if (!s.last.valid()) continue;
    used += s.last.points;
    inliers += s.last.inliers;
  }
  status.add("radars", radars);
  std::string leftOut;
  for (const std::size_t r : last.leftOut) leftOut += (leftOut.empty() ? "" : " ") + core.setup(r).number;
  if (!leftOut.empty()) status.add("left out (mounting yaw off)", leftOut);
  // An invalid fused estimate still shows which radars took part and which were left out, but no
  // motion values.
  if (!v.valid())
  {
    status.summary(DiagnosticStatus::WARN, std::string("no estimate: ") + statusText(v.status));
    return;
  }

  // Horizontal speed only, without vz: e.g. vx 3 and vy 4 give 5.000 m/s.
  const double speed = std::hypot(v.motion(kVx), v.motion(kVy));
  status.add("model", model(v));
  status.add("vx (m/s)", fixed(v.motion(kVx), 3));
  status.add("vy (m/s)", fixed(v.motion(kVy), 3));
  status.add("vz (m/s)", fixed(v.motion(kVz), 3));
  status.add("speed (m/s)", fixed(speed, 3));
  status.add("yaw rate (deg/s)", fixed(v.motion(kYawRate) * kDegreesPerRadian, 3));
  status.add("stationary points", v.points);
  // Pooled over the valid radars: e.g. 40 of 50 and 30 of 50 inliers give 70 / 100 = 0.700; with
  // no used points it shows 0 instead of dividing by zero.
  status.add("inlier ratio", fixed(used ? static_cast<double>(inliers) / static_cast<double>(used) : 0.0, 3));
  status.add("residual RMS (m/s)", fixed(v.residualRms, 4));
  // The summary is OK here, and the car speed check below can only raise it to a warning.
  status.summary(DiagnosticStatus::OK, v.status == Status::Standing ? "standing" : "moving");
  if (!last.carSpeedKnown)
  {
    status.add("reported car speed", "none");
    return;
  }
  // Only vx is compared with the car speed, which fuse averages over the present radars with a
  // recent reading.
  const double difference = v.motion(kVx) - last.carSpeed;
  status.add("reported car speed (m/s)", fixed(last.carSpeed, 3));
  status.add("vx - reported car speed (m/s)", fixed(difference, 3));
  if (std::fabs(difference) > core.settings().speedWarn)
    status.mergeSummary(DiagnosticStatus::WARN,
                        "speed differs from the reported car speed by " + fixed(difference, 2) + " m/s");
}

void reportRadar(const EgoMotionCore& core, std::size_t radar, diagnostic_updater::DiagnosticStatusWrapper& status)
{
  const RadarSetup& setup = core.setup(radar);
  const RadarState& s = core.state(radar);
  status.add("radar", setup.number);
  // Without a known mounting the radar never gives an estimate, so position, counts and yaw are
  // not shown and the level is ERROR.
  if (!setup.geometry.known())
  {
    status.summary(DiagnosticStatus::ERROR, "mounting unknown: no valid calibration line for radar " + setup.number);
    return;
  }
  const Eigen::Vector3d& p = setup.geometry.position();
  status.add("position in car (m)", fixed(p.x(), 2) + " " + fixed(p.y(), 2) + " " + fixed(p.z(), 2));
  status.add("frames", s.frames);
  status.add("estimates", s.estimates);
  if (s.frames == 0)
  {
    status.summary(DiagnosticStatus::WARN, "no frame yet");
    return;
  }
  const SensorVelocity& e = s.last;
  status.add("points", s.lastTotal);
  status.add("points not finite", s.lastNotFinite);
  status.add("points outside the limits", s.lastOutsideLimits);
  status.add("points used", e.points);
  status.add("inliers", e.inliers);
  status.add("inlier ratio", fixed(e.inlierRatio(), 3));
  status.add("residual RMS (m/s)", fixed(e.residualRms, 4));
  status.add("direction spread (deg)", fixed(e.spreadDeg, 2));
  // The radar's velocity appears only with a valid estimate; the point counts above are shown
  // either way.
  if (e.valid())
  {
    status.add("radar velocity in car axes (m/s)",
               fixed(e.velocity.x(), 3) + " " + fixed(e.velocity.y(), 3) + " " + fixed(e.velocity.z(), 3));
    status.summary(DiagnosticStatus::OK, statusText(e.status));
  }
  else
  {
    status.summary(DiagnosticStatus::WARN, std::string("no estimate: ") + statusText(e.status));
  }
  // Set by fuse only when this radar's valid estimate went into a valid fused estimate; the value
  // is this radar's own equations evaluated at the fused motion.
  if (s.inLastFusion) status.add("residual RMS at the fused estimate (m/s)", fixed(s.fusedResidualRms, 4));

  const YawAlignment& a = s.alignment;
  status.add("yaw reference", referenceText(s.reference));
  status.add("yaw samples", a.samples());
  // Until the alignment has an estimate the offset reads unknown, and no yaw warning can be
  // raised.
  if (!a.known())
  {
    status.add("yaw offset (deg)", "unknown");
    return;
  }
  const double offset = a.offsetRad() * kDegreesPerRadian;
  status.add("yaw offset (deg)", fixed(offset, 2));
  status.add("yaw offset sigma (deg)", fixed(a.sigmaRad() * kDegreesPerRadian, 2));
  // mergeSummary keeps the higher level, so an OK summary becomes WARN while a WARN stays WARN.
  if (a.misaligned())
    status.mergeSummary(DiagnosticStatus::WARN, "mounting yaw off by " + fixed(offset, 2) + " deg (against " +
                                                    referenceText(s.reference) + ")");
}

}  // namespace radar_ego_motion
