/*
 * Builds one drive-scene frame from the ego pose at its time: fixed world scatterers, random
 * ground returns and moving cars. detect turns each of them into a detection, with a Doppler taken
 * from the radar's own velocity over ground. Scatterers come from a hash of their world cell, so
 * they stay in place from frame to frame. All noise comes from one generator seeded by the frame
 * index, so each frame can be reproduced. driveFrame calls the adders in order because the number
 * of moving detections is sized from the fixed ones found first.
 */
#include "drive_scene.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <radar_common/mounting_transform.h>
#include <radar_common/units.h>

namespace radar_sim
{
namespace
{

using radar_common::kDegreesPerRadianF;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kCellSize = 2.0;           // m, world grid of the fixed scatterers
constexpr uint64_t kScattererPerMille = 60; // chance of a cell to hold one
constexpr uint32_t kPointsPerObject = 40;
constexpr uint32_t kMaxObjects = 12;

// Stateless 64-bit bit scrambler that turns seeds and cell indices into well-spread values.
uint64_t mix(uint64_t x)
{
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

float uniform(std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

float gauss(std::mt19937& rng, float sigma)
{
  // A sigma of zero or below gives no noise rather than being handed to a normal distribution.
  return sigma > 0.0f ? std::normal_distribution<float>(0.0f, sigma)(rng) : 0.0f;
}

// One radar looking at the world: its mounting and its velocity over ground
// in the vehicle's axes.
struct Viewer
{
  const SceneConfig& cfg;
  const Mounting& mounting;
  float vx, vy;
};

// The detection of vehicle-frame point (px, py, pz) moving over ground with
// (gx, gy) in the vehicle's axes; false when the radar does not see it. The
// radial velocity is the rate of change of the range: negative approaching.
bool detect(const Viewer& view, std::mt19937& rng, float px, float py, float pz, float gx, float gy, float rcsDb,
            bool moving, uint8_t detectionClass, Detection& d)
{
  const SceneConfig& cfg = view.cfg;
  const Mounting& m = view.mounting;
  const Sight s = look(m, px, py, pz);
  if (!inView(cfg, s)) return false;
  const float lx = px - m.x, ly = py - m.y;
  d.x = s.x;
  d.y = s.y;
  d.z = s.z;
  // Only the horizontal offset from the radar enters the Doppler. Example: a fixed point 10 m
  // straight ahead of a radar moving at 8 m/s gives (10 * -8) / 10 = -8 m/s.
  d.v = (lx * (gx - view.vx) + ly * (gy - view.vy)) / s.range + gauss(rng, cfg.dopplerNoise);
  d.azimuthDeg = s.azimuthDeg;
  d.elevationDeg = s.elevationDeg;
  setReturn(d, s.range, rcsDb, gauss(rng, 1.5f), moving, detectionClass);
  return true;
}

// Horizontal unit direction in the vehicle frame of the radar's azimuth
// `azimuthRad`; false when the radar looks straight up or down.
bool horizontalDirection(const Mounting& m, float azimuthRad, float& hx, float& hy)
{
  float x = std::cos(azimuthRad), y = std::sin(azimuthRad), z = 0.0f;
  // The mounting angles carry the radar-frame direction into vehicle axes (with a zero position
  // passed). Dropping z and normalising then leaves the horizontal heading.
  radar_common::MountingTransform(0, 0, 0, m.yaw, m.pitch, m.roll).apply(x, y, z);
  const float norm = std::sqrt(x * x + y * y);
  if (norm < 1e-3f) return false;
  hx = x / norm;
  hy = y / norm;
  return true;
}

// The world's fixed scatterers around the radar: at most one per cell of a
// grid fixed to the ground, 0.2 to 2.5 m high.
void addScatterers(const Viewer& view, const EgoState& ego, uint32_t seed, std::mt19937& rng,
                   std::vector<Detection>& out)
{
  const double c = std::cos(ego.heading), s = std::sin(ego.heading);
  const Mounting& m = view.mounting;
  // Radar position in the world: the ego position plus the mounting offset rotated by the heading.
  // The cell window of ±maxRange is centred on it.
  const double rx = ego.x + c * m.x - s * m.y, ry = ego.y + s * m.x + c * m.y;
  const double reach = view.cfg.maxRange;
  const long i0 = static_cast<long>(std::floor((rx - reach) / kCellSize));
  const long i1 = static_cast<long>(std::floor((rx + reach) / kCellSize));
  const long j0 = static_cast<long>(std::floor((ry - reach) / kCellSize));
  const long j1 = static_cast<long>(std::floor((ry + reach) / kCellSize));
  for (long i = i0; i <= i1; ++i)
    for (long j = j0; j <= j1; ++j)
    {
      // The hash depends only on the seed and the cell, not on the frame, so every scatterer keeps
      // its world spot; about 60 cells in 1000 hold one.
      const uint64_t h = mix(mix(static_cast<uint64_t>(seed) * 0x100000001B3ull + static_cast<uint64_t>(i)) ^
                             static_cast<uint64_t>(j));
      if (h % 1000 >= kScattererPerMille) continue;
      // Separate 10-bit slices of the hash place the point inside its cell and set its height: 0.2
      // m plus 2.3 m times a fraction below 1.
      const double wx = (static_cast<double>(i) + static_cast<double>((h >> 10) & 1023) / 1024.0) * kCellSize;
      const double wy = (static_cast<double>(j) + static_cast<double>((h >> 20) & 1023) / 1024.0) * kCellSize;
      const float wz = 0.2f + 2.3f * static_cast<float>((h >> 30) & 1023) / 1024.0f;
      // World to vehicle frame: the offset from the ego position is turned by minus the heading,
      // then 5 cm of noise is added per axis.
      const double dx = wx - ego.x, dy = wy - ego.y;
      const float px = static_cast<float>(c * dx + s * dy) + gauss(rng, 0.05f);
      const float py = static_cast<float>(-s * dx + c * dy) + gauss(rng, 0.05f);
      Detection d;
      if (detect(view, rng, px, py, wz, 0.0f, 0.0f, 0.0f, false, kDetObstacle, d)) out.push_back(d);
    }
}

void addGround(const Viewer& view, std::mt19937& rng, std::vector<Detection>& out)
{
  const SceneConfig& cfg = view.cfg;
  for (uint32_t i = 0; i < cfg.groundClutter; ++i)
  {
    // A random azimuth inside the field of view and a range from 3 m to half the maximum range.
    // Points the radar cannot see are dropped, so a frame can hold fewer than groundClutter.
    const float azimuth = uniform(rng, -cfg.fovAzimuthDeg, cfg.fovAzimuthDeg) / kDegreesPerRadianF;
    const float range = uniform(rng, 3.0f, 0.5f * cfg.maxRange);
    float hx = 0, hy = 0;
    if (!horizontalDirection(view.mounting, azimuth, hx, hy)) continue;
    Detection d;
    if (detect(view, rng, view.mounting.x + range * hx, view.mounting.y + range * hy, 0.0f, 0.0f, 0.0f, -6.0f, false,
               kDetGround, d))
      out.push_back(d);
  }
}

// Cars moving over ground in every direction, drifting about the radar's
// field of view; `count` detections spread over them.
void addMovingObjects(const Viewer& view, const EgoState& ego, double t, uint32_t count, std::mt19937& rng,
                      SceneFrame& f)
{
  if (count == 0) return;
  const SceneConfig& cfg = view.cfg;
  // One object per 40 detections, rounded up, capped at 12: a count of 100 gives 3 objects.
  const uint32_t objects = std::min(kMaxObjects, (count + kPointsPerObject - 1) / kPointsPerObject);
  for (uint32_t k = 0; k < objects; ++k)
  {
    // Each object's generator is seeded from the scene seed and its index, so its course, speed
    // and phases are the same in every frame.
    std::mt19937 own(static_cast<std::mt19937::result_type>(mix(cfg.seed * 7919ull + k)));
    const float azimuth0 = uniform(own, -0.7f, 0.7f) * cfg.fovAzimuthDeg;
    const float range0 = uniform(own, 10.0f, 0.45f * cfg.maxRange);
    const float phase1 = uniform(own, 0.0f, 6.28f), phase2 = uniform(own, 0.0f, 6.28f);
    const float speed = uniform(own, 2.0f, 14.0f), course = uniform(own, 0.0f, static_cast<float>(kTwoPi));
    const float gx = speed * std::cos(course), gy = speed * std::sin(course);

    // The position swings about its start with t, by a quarter of the half opening in azimuth and
    // by 5 m in range. The Doppler uses the fixed (gx, gy).
    const float azimuth = (azimuth0 + 0.25f * cfg.fovAzimuthDeg * static_cast<float>(std::sin(0.2 * t + phase1))) /
                          kDegreesPerRadianF;
    const float range = range0 + 5.0f * static_cast<float>(std::sin(0.15 * t + phase2));
    float hx = 0, hy = 0;
    if (!horizontalDirection(view.mounting, azimuth, hx, hy)) continue;
    const float cx = view.mounting.x + range * hx, cy = view.mounting.y + range * hy, cz = 0.8f;

    // The remainder goes to the first objects: 100 over 3 gives 34, 33, 33.
    const uint32_t wanted = count / objects + (k < count % objects ? 1 : 0);
    uint32_t hits = 0;
    // Each wanted point gets up to four tries, so points falling outside the view can leave
    // pointCount below wanted.
    for (uint32_t tries = 0; hits < wanted && tries < 4 * wanted; ++tries)
    {
      Detection d;
      if (!detect(view, rng, cx + uniform(rng, -2.2f, 2.2f), cy + uniform(rng, -0.9f, 0.9f),
                  cz + uniform(rng, -0.7f, 0.7f), gx, gy, 3.0f, true, kDetObstacle, d))
        continue;
      f.detections.push_back(d);
      ++hits;
    }

    TrackedObject o{};
    o.id = 700000u + k;
    o.age = static_cast<uint16_t>(std::min(65535.0, t * cfg.frameRate));
    o.motionState = 1;
    o.type = kCar;
    o.confidence = 90;
    o.x = cx;
    o.y = cy;
    o.z = cz;
    o.vx = gx - static_cast<float>(ego.speed);
    o.vy = gy;
    o.groundVx = gx;
    o.groundVy = gy;
    o.yawDeg = course * kDegreesPerRadianF;
    o.length = 4.4f;
    o.width = 1.8f;
    o.height = 1.4f;
    o.pointCount = hits;
    o.nearestX = cx;
    o.nearestY = cy;
    o.nearestZ = cz;
    f.objects.push_back(o);
  }
}

}  // namespace

SceneFrame driveFrame(const SceneConfig& cfg, double time, uint64_t frameIndex, const Mounting& mounting)
{
  const EgoState ego = egoState(cfg.drive, cfg.egoSpeed, cfg.yawRate, time);
  // Frame noise comes from the scene seed and the frame index. The radar's ground velocity below
  // is (v - ω·y, ω·x): at ω = 0.1745 rad/s, a radar 3.5 m ahead of the origin moves 0.61 m/s to
  // the side.
  std::mt19937 rng(static_cast<std::mt19937::result_type>(mix(cfg.seed * 1000003ull + frameIndex)));
  // The radar's velocity over ground: the vehicle's plus the turn about the origin.
  const Viewer view{cfg, mounting, static_cast<float>(ego.speed - ego.yawRate * mounting.y),
                    static_cast<float>(ego.yawRate * mounting.x)};

  SceneFrame f;
  f.time = time;
  f.egoSpeed = static_cast<float>(ego.speed);
  f.egoYawRate = static_cast<float>(ego.yawRate);
  f.gridCellSize = cfg.gridCellSize;

  addScatterers(view, ego, cfg.seed, rng, f.detections);
  addGround(view, rng, f.detections);
  // Capping the share at 0.9 keeps 1 - share at 0.1 or more.
  const double share = std::min(0.9, std::max(0.0, static_cast<double>(cfg.movingFraction)));
  const size_t fixed = f.detections.size();
  // Sized so that moving detections make up the given share of the total: 300 fixed points at
  // share 0.25 ask for 100, and 100 of 400 is 0.25.
  addMovingObjects(view, ego, time, static_cast<uint32_t>(std::lround(fixed * share / (1.0 - share))), rng, f);

  // Shuffling first means the cut to maxDetections drops fixed and moving points alike.
  std::shuffle(f.detections.begin(), f.detections.end(), rng);
  if (f.detections.size() > cfg.maxDetections) f.detections.resize(cfg.maxDetections);
  if (f.objects.size() > 256) f.objects.resize(256);
  return f;
}

}  // namespace radar_sim
