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

constexpr float kDeg = 0.017453292f;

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
  for (int frame = 0; frame < 300; frame += 5)
  {
    const SceneFrame f = scene.frame(frame / 10.0, frame, front);
    ASSERT_FALSE(f.detections.empty());
    for (const auto& d : f.detections)
    {
      const float range = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      if (d.detectionClass == radar_sim::kDetNoise) continue;
      EXPECT_GT(d.x, 0.0f);
      EXPECT_LT(range, cfg.maxRange);
      EXPECT_LE(std::fabs(d.azimuthDeg), cfg.fovAzimuthDeg + 0.01f);
      EXPECT_NEAR(d.azimuthDeg, std::atan2(d.y, d.x) / kDeg, 0.01);
      if (d.detectionClass == radar_sim::kDetGround)
      {
        // Ground ahead of a radar looking forward closes in at about ego speed.
        EXPECT_LT(d.v, 0.0f);
        EXPECT_GT(d.v, -cfg.egoSpeed - 0.5f);
        EXPECT_EQ(d.motionState, 0);
      }
    }
    for (const auto& o : f.objects)
    {
      classes.insert(o.type);
      (o.motionState ? sawMoving : sawStatic) = true;
      EXPECT_GT(o.x, front.x) << "objects reported in the vehicle frame, ahead of the radar";
      EXPECT_NEAR(o.vx, o.groundVx - cfg.egoSpeed, 1e-4);
      EXPECT_EQ(o.motionState, std::fabs(o.groundVx) > 0.3f ? 1 : 0);
    }
  }
  for (uint8_t cls : {radar_sim::kCar, radar_sim::kPedestrian, radar_sim::kTruck, radar_sim::kSignboard,
                      radar_sim::kObstacle})
    EXPECT_TRUE(classes.count(cls)) << "class " << int(cls) << " never seen in 30 s of driving";
  EXPECT_TRUE(sawMoving);
  EXPECT_TRUE(sawStatic);
}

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
        EXPECT_NEAR(p.x, o.x - 0.5f * SceneConfig().egoSpeed, 1e-3);
        EXPECT_GT(p.age, o.age);
        matched = true;
      }
  EXPECT_TRUE(matched);
}
