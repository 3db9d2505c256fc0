// The vehicle's velocity and yaw rate from one to six radars: exact without
// noise, robust to moving points, no estimate where the geometry cannot
// tell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radar_ego_motion/doppler_points.h"
#include "radar_ego_motion/sensor_velocity.h"
#include "radar_ego_motion/vehicle_velocity.h"
#include "synthetic_points.h"

using namespace radar_ego_motion;
using synthetic::Mount;

namespace
{

// The stationary points of each radar's frame, as the estimator flags them,
// summed into one set of equations.
MotionEquations equationsOf(const std::vector<Mount>& mounts, const synthetic::Scene& scene, std::size_t& radars)
{
  MotionEquations all;
  radars = 0;
  for (std::size_t r = 0; r < mounts.size(); ++r)
  {
    synthetic::Scene s = scene;
    s.seed = scene.seed * 17 + static_cast<uint32_t>(r);
    const RadarGeometry geometry(synthetic::calibration(mounts[r]), EgoTransform());
    DopplerPoints points;
    selectPoints(synthetic::frame(mounts[r], s), geometry, PointLimits(), points);
    std::vector<uint8_t> flags;
    SensorVelocityEstimator estimator;
    if (!estimator.estimate(points, flags).valid()) continue;
    all += motionEquations(points, flags, geometry.position());
    ++radars;
  }
  return all;
}

VehicleVelocity fuse(const std::vector<Mount>& mounts, const synthetic::Scene& scene, const FusionSettings& settings)
{
  std::size_t radars = 0;
  const MotionEquations all = equationsOf(mounts, scene, radars);
  return solveVehicleVelocity(all, radars, settings);
}

}  // namespace

// One radar cannot tell side slip from yaw rate; with the side slip assumed
// zero it gives the speed and the yaw rate exactly, wherever it sits
// (except on the rear axle's line, where the yaw rate moves it only along x).
TEST(VehicleVelocity, OneRadarAtAnyMountingExactWithoutNoise)
{
  const Mount mounts[] = {{3.8, 0, 0.6, 0},      {3.6, 0.8, 0.6, 45},   {-1.0, 0, 0.6, 180},
                          {1.5, -0.9, 0.5, -90},  {2.0, 0.5, 1.2, 30, 10, -5}, {-0.8, -0.8, 0.6, -135}};
  const Eigen::Vector4d motions[] = {{8, 0, 0, 0}, {5, 0, 0, 0.3}, {15, 0, 0, -0.1}};
  for (const Mount& mount : mounts)
    for (const Eigen::Vector4d& motion : motions)
    {
      synthetic::Scene scene;
      scene.motion = motion;
      const VehicleVelocity v = fuse({mount}, scene, FusionSettings());
      ASSERT_EQ(v.status, Status::Ok) << "x " << mount.x << " yaw " << mount.yawDeg;
      EXPECT_TRUE(v.sideSlipAssumed);
      EXPECT_NEAR(v.motion(kVx), motion(0), 1e-3) << "x " << mount.x << " yaw " << mount.yawDeg;
      EXPECT_NEAR(v.motion(kYawRate), motion(3), 1e-3) << "x " << mount.x << " yaw " << mount.yawDeg;
      EXPECT_EQ(v.motion(kVy), 0.0);
      EXPECT_EQ(v.covariance(kVy, kVy), kUnestimatedVariance);
      EXPECT_EQ(v.covariance(kVz, kVz), kUnestimatedVariance);
    }
}

// Six radars around the vehicle determine side slip and yaw rate together,
// and the vertical velocity when asked for.
TEST(VehicleVelocity, SixRadarsWithYawRateExactWithoutNoise)
{
  const struct
  {
    Eigen::Vector4d motion;
    bool vertical;
  } cases[] = {{{8, 0, 0, 0.25}, false}, {{8, 0.4, 0, 0.25}, false}, {{10, -0.3, 0.2, -0.35}, true}};
  for (const auto& c : cases)
  {
    synthetic::Scene scene;
    scene.motion = c.motion;
    FusionSettings settings;
    settings.vertical = c.vertical;
    const VehicleVelocity v = fuse(synthetic::sixRadars(), scene, settings);
    ASSERT_EQ(v.status, Status::Ok);
    EXPECT_EQ(v.radars, 6u);
    EXPECT_FALSE(v.sideSlipAssumed);
    EXPECT_EQ(v.vertical(), c.vertical);
    const int unknowns = c.vertical ? 4 : 3;
    const int index[] = {kVx, kVy, kYawRate, kVz};
    for (int k = 0; k < unknowns; ++k) EXPECT_NEAR(v.motion(index[k]), c.motion(index[k]), 1e-3) << index[k];
    EXPECT_LT(v.residualRms, 1e-4);
  }
}

// 40% moving points and Doppler noise: six radars still agree on the motion,
// within what the covariance says.
TEST(VehicleVelocity, SixRadarsWithFortyPercentMovingPoints)
{
  for (uint32_t seed = 1; seed <= 5; ++seed)
  {
    synthetic::Scene scene;
    scene.motion = Eigen::Vector4d(9, 0.2, 0, 0.17);
    scene.movingShare = 0.4;
    scene.noise = 0.1;
    scene.seed = seed;
    const VehicleVelocity v = fuse(synthetic::sixRadars(), scene, FusionSettings());
    ASSERT_EQ(v.status, Status::Ok);
    EXPECT_NEAR(v.motion(kVx), 9.0, 0.03);
    EXPECT_NEAR(v.motion(kVy), 0.2, 0.03);
    EXPECT_NEAR(v.motion(kYawRate), 0.17, 0.01);
    EXPECT_NEAR(v.residualRms, 0.1, 0.03);
    for (const int k : {kVx, kVy, kYawRate})
      EXPECT_LT(std::fabs(v.motion(k) - scene.motion(k)), 4.0 * std::sqrt(v.covariance(k, k))) << k;
  }
}

// Geometry that cannot give the motion: no estimate, never a made-up one.
TEST(VehicleVelocity, DegenerateGeometryGivesAStatusAndNoEstimate)
{
  synthetic::Scene scene;
  scene.motion = Eigen::Vector4d(8, 0, 0, 0.2);
  FusionSettings estimateSlip;
  estimateSlip.sideSlip = SideSlip::Estimate;
  const struct
  {
    const char* what;
    std::vector<Mount> mounts;
    synthetic::Scene scene;
    FusionSettings settings;
    Status expected;
  } cases[] = {
      {"no radar", {}, scene, FusionSettings(), Status::NoEstimates},
      {"one radar, side slip to be estimated", {{3.8, 0, 0.6, 0}}, scene, estimateSlip, Status::NotObservable},
      {"one radar on the rear axle's line", {{0.0, -0.9, 0.6, -90}}, scene, FusionSettings(), Status::NotObservable},
      {"two radars at one spot", {{3.8, 0, 0.6, 20}, {3.8, 0, 0.6, -20}}, scene, estimateSlip,
       Status::NotObservable},
  };
  for (const auto& c : cases)
  {
    const VehicleVelocity v = fuse(c.mounts, c.scene, c.settings);
    EXPECT_EQ(v.status, c.expected) << c.what << ": " << statusText(v.status);
    EXPECT_FALSE(v.valid()) << c.what;
    EXPECT_EQ(v.motion, Eigen::Vector4d::Zero()) << c.what;
  }

  // Equations whose directions all point one way (as from a frame that
  // slipped past the per-radar check).
  MotionEquations oneWay;
  for (int i = 0; i < 50; ++i) oneWay.add(Eigen::Vector3d(3.8, 0, 0.6), 1.0, 0.0, 0.0, -8.0);
  const VehicleVelocity v = solveVehicleVelocity(oneWay, 1, FusionSettings());
  EXPECT_EQ(v.status, Status::OneDirection);
  EXPECT_FALSE(v.valid());
}

// Summed per radar and in one go, the equations are the same.
TEST(VehicleVelocity, EquationsOfAFrameEqualTheirRowsAddedOneByOne)
{
  synthetic::Scene scene;
  scene.motion = Eigen::Vector4d(4, 0.1, 0, 0.3);
  scene.points = 50;
  const Mount mount{-0.8, 0.8, 0.6, 135};
  const RadarGeometry geometry(synthetic::calibration(mount), EgoTransform());
  DopplerPoints points;
  selectPoints(synthetic::frame(mount, scene), geometry, PointLimits(), points);
  std::vector<uint8_t> flags(points.size(), 1);
  flags[3] = flags[7] = 0;
  const MotionEquations together = motionEquations(points, flags, geometry.position());
  MotionEquations rows;
  for (std::size_t i = 0; i < points.size(); ++i)
    if (flags[i]) rows.add(geometry.position(), points.ux[i], points.uy[i], points.uz[i], points.v[i]);
  EXPECT_EQ(together.rows, rows.rows);
  EXPECT_LT((together.ata - rows.ata).norm(), 1e-9 * rows.ata.norm());
  EXPECT_LT((together.atb - rows.atb).norm(), 1e-9 * rows.atb.norm());
  EXPECT_NEAR(together.btb, rows.btb, 1e-9 * rows.btb);
}
