// Scene generation: geometry of the mounting, what a radar sees, and
// reproducibility.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include <radar_common/mounting_transform.h>

#include "radar_sim/scene.h"

using radar_sim::Mounting;
using radar_sim::Scene;
using radar_sim::SceneConfig;
using radar_sim::SceneFrame;

namespace
{

// Degrees to radians as a float, pi / 180; every angle in these tests is written in degrees and
// turned into radians here.
constexpr float kDeg = 0.017453292f;

// Builds a Mounting from a position and yaw, pitch and roll in degrees, stored in radians. Pitch
// and roll default to 0, so `mount(3.8f, 0, 0.6f, 0)` is a level, forward-facing radar 3.8 ahead
// of the origin.
Mounting mount(float x, float y, float z, float yawDeg, float pitchDeg = 0, float rollDeg = 0)
{
  Mounting m;
  m.x = x;
  m.y = y;
  m.z = z;
  m.yaw = yawDeg * kDeg;
  m.pitch = pitchDeg * kDeg;
  m.roll = rollDeg * kDeg;
  return m;
}

}  // namespace

// A round trip: vehicleToRadar followed by radar_common::tf with the same mounting must give back
// each point to within 1e-4. That makes tf the radar-to-vehicle transform and vehicleToRadar its
// inverse. The cases cover no rotation, yaw 45, 180 and -135, and mountings with pitch and roll.
TEST(SceneGeometry, VehicleToRadarUndoesTheMountingTransform)
{
  const Mounting cases[] = {mount(0, 0, 0, 0), mount(3.8f, 0, 0.6f, 0), mount(3.6f, 0.8f, 0.6f, 45),
                            mount(-1, 0, 0.6f, 180), mount(1, -2, 0.5f, -135, 5, -3), mount(0, 0, 1, 30, 20, 10)};
  const float points[][3] = {{10, 0, 0}, {5, -3, 1}, {-7, 2, 0.5f}, {0.1f, 0.2f, -4}};
  for (const Mounting& m : cases)
    for (const auto& p : points)
    {
      float x = p[0], y = p[1], z = p[2];
      radar_sim::vehicleToRadar(m, x, y, z);
      radar_common::tf(x, y, z, m.x, m.y, m.z, m.yaw, m.pitch, m.roll);
      EXPECT_NEAR(x, p[0], 1e-4) << "yaw " << m.yaw;
      EXPECT_NEAR(y, p[1], 1e-4);
      EXPECT_NEAR(z, p[2], 1e-4);
    }
}

TEST(SceneContent, FrontRadarSeesTheRoadAheadWithinItsFieldOfView)
{
  SceneConfig cfg;
  const Scene scene(cfg);
  const Mounting front = mount(3.8f, 0, 0.6f, 0);
  std::set<uint8_t> classes;
  bool sawMoving = false, sawStatic = false;
  // Samples every fifth frame from 0 to 295 at time frame / 10, which covers 0 to 29.5 s, the 30 s
  // named in the class check below.
  for (int frame = 0; frame < 300; frame += 5)
  {
    const SceneFrame f = scene.frame(frame / 10.0, frame, front);
    ASSERT_FALSE(f.detections.empty());
    for (const auto& d : f.detections)
    {
      const float range = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      // Noise detections are skipped, so the field-of-view and range limits below apply only to
      // the other classes.
      if (d.detectionClass == radar_sim::kDetNoise) continue;
      EXPECT_GT(d.x, 0.0f);
      EXPECT_LT(range, cfg.maxRange);
      EXPECT_LE(std::fabs(d.azimuthDeg), cfg.fovAzimuthDeg + 0.01f);
      // The reported azimuth must equal atan2(y, x) of the radar-frame position, in degrees, to
      // 0.01.
      EXPECT_NEAR(d.azimuthDeg, std::atan2(d.y, d.x) / kDeg, 0.01);
      if (d.detectionClass == radar_sim::kDetGround)
      {
        // Ground ahead of a radar looking forward closes in at about ego speed.
        EXPECT_LT(d.v, 0.0f);
        EXPECT_GT(d.v, -cfg.egoSpeed - 0.5f);
        // Ground points always carry motion state 0.
        EXPECT_EQ(d.motionState, 0);
      }
    }
    for (const auto& o : f.objects)
    {
      classes.insert(o.type);
      (o.motionState ? sawMoving : sawStatic) = true;
      EXPECT_GT(o.x, front.x) << "objects reported in the vehicle frame, ahead of the radar";
      // Object velocity is relative to the vehicle: with egoSpeed 8, a parked object (groundVx 0)
      // reports vx -8.
      EXPECT_NEAR(o.vx, o.groundVx - cfg.egoSpeed, 1e-4);
      // Motion state is 1 exactly when the ground speed exceeds 0.3, so an object at groundVx 0.2
      // counts as static.
      EXPECT_EQ(o.motionState, std::fabs(o.groundVx) > 0.3f ? 1 : 0);
    }
  }
  // Each of the five classes must appear at least once among the sampled frames.
  for (uint8_t cls : {radar_sim::kCar, radar_sim::kPedestrian, radar_sim::kTruck, radar_sim::kSignboard,
                      radar_sim::kObstacle})
    EXPECT_TRUE(classes.count(cls)) << "class " << int(cls) << " never seen in 30 s of driving";
  EXPECT_TRUE(sawMoving);
  EXPECT_TRUE(sawStatic);
}

// A rear radar at x = -1 with yaw 180: its detections, taken back to the vehicle frame by tf, must
// lie at or behind x = -1, with 1e-3 of rounding slack. Objects are already in the vehicle frame
// and are compared directly.
TEST(SceneContent, RearRadarSeesBehindTheVehicle)
{
  const Scene scene{SceneConfig()};
  const Mounting rear = mount(-1, 0, 0.6f, 180);
  const SceneFrame f = scene.frame(3.0, 30, rear);
  ASSERT_FALSE(f.detections.empty());
  for (const auto& d : f.detections)
  {
    float x = d.x, y = d.y, z = d.z;
    radar_common::tf(x, y, z, rear.x, rear.y, rear.z, rear.yaw, rear.pitch, rear.roll);
    EXPECT_LT(x, rear.x + 1e-3f);
  }
  for (const auto& o : f.objects) EXPECT_LT(o.x, rear.x);
}

// The heat map holds width x height = 40 x 16 = 640 cells. The cfar list is flat (column, row)
// pairs, so its size is even and each pair must index inside 40 x 16. There is at most one pair
// per detection. Grid cells lie within gridRange plus one cell, and no two cells share a position.
TEST(SceneContent, GridHeatMapAndCfarAreConsistent)
{
  SceneConfig cfg;
  cfg.heatMapWidth = 40;
  cfg.heatMapHeight = 16;
  const Scene scene(cfg);
  const SceneFrame f = scene.frame(12.5, 125, mount(3.8f, 0, 0.6f, 0));
  ASSERT_EQ(f.heatMap.size(), 40u * 16u);
  EXPECT_EQ(f.heatMapWidth, 40u);
  EXPECT_EQ(f.heatMapHeight, 16u);
  ASSERT_EQ(f.cfar.size() % 2, 0u);
  EXPECT_GT(f.cfar.size(), 0u);
  EXPECT_LE(f.cfar.size() / 2, f.detections.size());
  for (size_t i = 0; i < f.cfar.size(); i += 2)
  {
    EXPECT_LT(f.cfar[i], 40);
    EXPECT_LT(f.cfar[i + 1], 16);
  }
  ASSERT_FALSE(f.gridCells.empty());
  std::set<std::pair<float, float>> unique;
  for (const auto& c : f.gridCells)
  {
    EXPECT_LE(std::fabs(c.x), cfg.gridRange + cfg.gridCellSize);
    EXPECT_LE(std::fabs(c.y), cfg.gridRange + cfg.gridCellSize);
    unique.emplace(c.x, c.y);
  }
  EXPECT_EQ(unique.size(), f.gridCells.size());
}

// Two calls with the same time, frame number and mounting must give identical detections, so a
// frame depends only on those inputs and the config.
TEST(SceneContent, FramesAreReproducibleAndMove)
{
  const Scene scene{SceneConfig()};
  const Mounting front = mount(3.8f, 0, 0.6f, 0);
  const SceneFrame a = scene.frame(4.0, 40, front);
  const SceneFrame b = scene.frame(4.0, 40, front);
  ASSERT_EQ(a.detections.size(), b.detections.size());
  for (size_t i = 0; i < a.detections.size(); ++i)
  {
    EXPECT_EQ(a.detections[i].x, b.detections[i].x);
    EXPECT_EQ(a.detections[i].v, b.detections[i].v);
  }
  // A static object keeps its ID and comes closer by ego speed x time.
  const SceneFrame later = scene.frame(4.5, 45, front);
  bool matched = false;
  for (const auto& o : a.objects)
    for (const auto& p : later.objects)
      if (o.id == p.id && o.motionState == 0)
      {
        // Over 0.5 s a static object comes 0.5 x egoSpeed closer along x, and its age grows.
        EXPECT_NEAR(p.x, o.x - 0.5f * SceneConfig().egoSpeed, 1e-3);
        EXPECT_GT(p.age, o.age);
        matched = true;
      }
  EXPECT_TRUE(matched);
}

// The drive scenes: the radial velocity of a stationary point is the rate of
// change of its range, -u . V for the radar's velocity V over ground
// (negative approaching); the frame carries the profile's true motion; the
// moving share is as asked.
TEST(DriveScene, StationaryDopplerFollowsTheRadarsMotion)
{
  // Each case gives a profile, a time, and the speed and yaw rate expected then; 0.17453292 rad/s
  // is 10 deg/s. StopAndGo is standing at 1 s, accelerating at 5 s (1.5 x 2 = 3) and cruising at
  // 10 s.
  const struct
  {
    radar_sim::DriveProfile profile;
    double time;
    float speed, yawRate;
  } cases[] = {{radar_sim::DriveProfile::Straight, 3.0, 8.0f, 0.0f},
               {radar_sim::DriveProfile::Curve, 7.5, 8.0f, 0.17453292f},
               {radar_sim::DriveProfile::StopAndGo, 1.0, 0.0f, 0.0f},
               {radar_sim::DriveProfile::StopAndGo, 5.0, 3.0f, 0.0f},
               {radar_sim::DriveProfile::StopAndGo, 10.0, 8.0f, 0.0f}};
  // The three mountings are a front radar, a rear corner radar facing 135 degrees and a side radar
  // facing -90 degrees with 5 degrees of pitch.
  const Mounting mounts[] = {mount(3.8f, 0, 0.6f, 0), mount(-0.8f, 0.8f, 0.6f, 135), mount(1, -0.9f, 0.5f, -90, 5, 0)};
  for (const auto& c : cases)
    for (const Mounting& m : mounts)
    {
      SceneConfig cfg;
      cfg.drive = c.profile;
      // With Doppler noise off, a stationary point's velocity must match the rigid-body value to
      // 0.02.
      cfg.dopplerNoise = 0.0f;
      cfg.movingFraction = 0.3f;
      const SceneFrame f = Scene(cfg).frame(c.time, 7, m);
      EXPECT_NEAR(f.egoSpeed, c.speed, 1e-4);
      EXPECT_NEAR(f.egoYawRate, c.yawRate, 1e-6);
      // The radar's velocity over ground is the vehicle's velocity plus omega x r: forward v -
      // w*y, sideways w*x. For the front radar on the curve that gives vx 8 and vy 0.1745 x 3.8 =
      // 0.663.
      const float vx = f.egoSpeed - f.egoYawRate * m.y, vy = f.egoYawRate * m.x;
      std::size_t moving = 0;
      for (const radar_sim::Detection& d : f.detections)
      {
        // Direction from the radar, turned into the vehicle's axes.
        float ux = d.x, uy = d.y, uz = d.z;
        const float range = std::sqrt(ux * ux + uy * uy + uz * uz);
        // Zero translation, so only the mounting rotation is applied and the unit direction stays
        // a direction.
        radar_common::tf(ux, uy, uz, 0, 0, 0, m.yaw, m.pitch, m.roll);
        // The radial velocity is -u . V, with u = position / range. A point dead ahead of the
        // front radar at 8 m/s gives -8.
        const float stationary = -(ux * vx + uy * vy) / range;
        if (d.motionState == 0)
          ASSERT_NEAR(d.v, stationary, 0.02) << "profile " << static_cast<int>(c.profile) << " t " << c.time;
        else
          ++moving;
      }
      // More than 100 detections are required so that the moving share, 0.3 +- 0.05, is a
      // meaningful ratio.
      ASSERT_GT(f.detections.size(), 100u);
      EXPECT_NEAR(static_cast<double>(moving) / f.detections.size(), 0.3, 0.05);
    }
}

TEST(DriveScene, StopAndGoStandsSpeedsUpCruisesAndBrakes)
{
  using radar_sim::DriveProfile;
  using radar_sim::egoState;
  // At cruise 8 the vehicle stands until 3 s, accelerates at 1.5 m/s^2 (so 1.5 at 4 s), cruises
  // from 3 + 8 / 1.5 = 8.33 s, and brakes at 2 m/s^2 from 12.33 s. At 14 s that gives 8 - 2 x 1.67
  // = 4.67.
  EXPECT_EQ(egoState(DriveProfile::StopAndGo, 8.0, 0.0, 2.9).speed, 0.0);
  EXPECT_NEAR(egoState(DriveProfile::StopAndGo, 8.0, 0.0, 4.0).speed, 1.5, 1e-9);
  EXPECT_NEAR(egoState(DriveProfile::StopAndGo, 8.0, 0.0, 10.0).speed, 8.0, 1e-9);
  EXPECT_NEAR(egoState(DriveProfile::StopAndGo, 8.0, 0.0, 14.0).speed, 8.0 - 2.0 * (14.0 - 12.0 - 1.0 / 3.0), 1e-9);
  // The cycle repeats, and the distance grows by a whole cycle's each time.
  const double period = 3.0 + 8.0 / 1.5 + 4.0 + 8.0 / 2.0;
  EXPECT_NEAR(egoState(DriveProfile::StopAndGo, 8.0, 0.0, 5.0 + period).speed,
              egoState(DriveProfile::StopAndGo, 8.0, 0.0, 5.0).speed, 1e-9);
  // The distance of one cycle: accelerating 64 / 3 = 21.3, cruising 8 x 4 = 32 and braking 64 / 4
  // = 16, which is 69.3. At period + 1 s the vehicle stands again at the start of the second
  // cycle.
  const double cycle = 8.0 * 8.0 / 3.0 + 32.0 + 8.0 * 8.0 / 4.0;
  EXPECT_NEAR(egoState(DriveProfile::StopAndGo, 8.0, 0.0, period + 1.0).x, cycle, 1e-6);
  // A curve at 10 deg/s is a circle of radius v / w.
  const radar_sim::EgoState half = egoState(DriveProfile::Curve, 8.0, 0.17453292, M_PI / 0.17453292);
  EXPECT_NEAR(half.x, 0.0, 1e-3);
  EXPECT_NEAR(half.y, 2.0 * 8.0 / 0.17453292, 1e-3);
}
