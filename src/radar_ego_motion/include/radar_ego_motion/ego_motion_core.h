// The per-message work of the ego-motion node, free of node handles: each
// radar frame gets its own velocity estimate and its points a label; frames
// of different radars whose stamps lie within a time window form one cycle,
// fused into the vehicle's motion; each radar's mounting yaw is checked
// against the others or the car speed it reports, and a radar found turned
// is left out of the fused motion while other radars remain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <radar_msgs/RadarTarget.h>

#include "radar_ego_motion/doppler_points.h"
#include "radar_ego_motion/sensor_velocity.h"
#include "radar_ego_motion/vehicle_velocity.h"
#include "radar_ego_motion/yaw_alignment.h"

namespace radar_ego_motion
{

struct RadarSetup
{
  std::string number;      // radar number string, the suffix of its topics
  RadarGeometry geometry;  // not known(): the calibration has no mounting for it
};

struct CoreSettings
{
  PointLimits limits;
  SensorSettings sensor;
  FusionSettings fusion;
  AlignmentSettings alignment;
  double timeWindow = 0.05;     // s: frames this close in stamp form one cycle
  double carSpeedMaxAge = 0.3;  // s: a reported car speed further from a cycle is not used
  double speedWarn = 1.0;       // m/s: larger differences to the reported car speed are a warning
};

// Label of a point in the labelled cloud.
enum PointLabel : uint8_t
{
  kStationary = 0,
  kMoving = 1,
  kUnlabelled = 2  // not used (filtered out) or no estimate for its frame
};

// What a radar's mounting yaw was last checked against.
enum class Reference : uint8_t
{
  None,
  OtherRadars,
  CarSpeed
};

const char* referenceText(Reference reference);

struct RadarState
{
  uint64_t frames = 0;
  uint64_t estimates = 0;
  double stamp = 0;           // of the last frame, s
  SensorVelocity last;        // the last frame's estimate (its status when none)
  std::size_t lastTotal = 0, lastNotFinite = 0, lastOutsideLimits = 0;
  YawAlignment alignment;
  Reference reference = Reference::None;
  bool carSpeedKnown = false;  // the radar reports a car speed
  double carSpeed = 0;         // m/s
  double carYawRate = 0;       // rad/s
  double carSpeedStamp = 0;    // s
  bool inLastFusion = false;
  double fusedResidualRms = 0;  // m/s, of its stationary points at the last fused estimate
};

struct FusedEstimate
{
  double stamp = 0;  // mean of the cycle's frame stamps, s
  VehicleVelocity velocity;
  std::vector<std::size_t> radars;  // the cycle's radars, with or without an estimate
  std::vector<std::size_t> leftOut;  // radars found turned on their mounting, not fused
  bool carSpeedKnown = false;
  double carSpeed = 0;  // m/s, mean of what the cycle's radars report
};

struct FusedState
{
  uint64_t cycles = 0;
  uint64_t estimates = 0;
  FusedEstimate last;
};

class EgoMotionCore
{
public:
  EgoMotionCore(const CoreSettings& settings, std::vector<RadarSetup> radars);

  std::size_t radarCount() const { return setups_.size(); }
  const RadarSetup& setup(std::size_t radar) const { return setups_[radar]; }
  const RadarState& state(std::size_t radar) const { return states_[radar]; }
  const FusedState& fusedState() const { return fused_; }
  const CoreSettings& settings() const { return settings_; }

  // One frame of radar `radar` (an index into the setups). `labels` gets one
  // PointLabel per point of the message; cycles the frame completes, or
  // closes, are appended to `fused`.
  const SensorVelocity& addFrame(std::size_t radar, const radar_msgs::RadarTarget& msg, std::vector<uint8_t>& labels,
                                 std::vector<FusedEstimate>& fused);

  // The car speed (m/s) and yaw rate (rad/s) radar `radar` reported at `stamp` (s).
  void addCarSpeed(std::size_t radar, double stamp, double speed, double yawRate);

  // Whether frames wait for the rest of their cycle; flush() fuses them now.
  bool pending() const { return cycleSize_ > 0; }
  void flush(std::vector<FusedEstimate>& fused);

private:
  struct Member
  {
    bool present = false;
    double stamp = 0;
    SensorVelocity estimate;
    DopplerSums sums;  // of its stationary points
  };

  void fuse(std::vector<FusedEstimate>& fused);
  void checkAlignment(std::size_t radar, double stamp);
  bool carSpeedAt(std::size_t radar, double stamp) const;

  CoreSettings settings_;
  std::vector<RadarSetup> setups_;
  std::vector<RadarState> states_;
  FusedState fused_;
  std::size_t expected_ = 0;  // radars with a mounting
  std::vector<Member> cycle_;
  std::size_t cycleSize_ = 0;
  double cycleStart_ = 0;
  SensorVelocityEstimator estimator_;
  DopplerPoints points_;
  std::vector<uint8_t> stationary_;
};

}  // namespace radar_ego_motion
