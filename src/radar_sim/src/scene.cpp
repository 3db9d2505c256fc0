/*
 * Builds one synthetic radar frame of a straight road. Rows of cars, a truck, obstacles, a
 * signboard and pedestrians repeat along the road, and a lead car is added; all are placed
 * relative to the moving ego vehicle. Each object then yields scattered detections, and a tracked
 * object when its centre is visible. Ground clutter and noise detections follow, then an occupancy
 * grid of stationary objects and curbs, and last a range-Doppler heat map binned from all
 * detections. For the road profile all randomness comes from one generator seeded per frame, so a
 * seed and frame index reproduce the same frame.
 */
#include "radar_sim/scene.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>

#include <radar_common/mounting_transform.h>
#include <radar_common/units.h>

#include "drive_scene.h"

namespace radar_sim
{
namespace
{

using radar_common::kDegreesPerRadianF;
constexpr float kMaxDoppler = 20.0f;  // m/s at the edges of the heat map
constexpr float kMovingSpeed = 0.3f;  // m/s over ground that counts as moving

// A row of identical objects repeating along the road every `period` metres.
struct Row
{
  // Multiplied by 100000 to form the id prefix shared by every instance of the row.
  uint32_t idBase;
  uint8_t type;
  float y, z;                    // centre, m
  float length, width, height;   // m
  float speed;                   // over ground along x, m/s
  float period, phase;           // m
  float rcsDb;                   // reflectivity offset of the SNR
  uint8_t detectionClass;
};

// The world. Lanes: ego y 0, overtaking lane y 3.5, oncoming lane y 7;
// parked cars on the right shoulder, poles and pedestrians on the sidewalks.
const Row kRows[] = {
    {1, kCar, -5.0f, 0.75f, 4.5f, 1.8f, 1.5f, 0.0f, 27.0f, 5.0f, 3.0f, kDetObstacle},
    {2, kObstacle, 10.0f, 1.5f, 0.3f, 0.3f, 3.0f, 0.0f, 12.0f, 0.0f, 0.0f, kDetObstacle},
    {3, kSignboard, 2.0f, 5.5f, 0.6f, 14.0f, 1.2f, 0.0f, 140.0f, 60.0f, 6.0f, kDetTraversableUnder},
    {4, kCar, 3.5f, 0.75f, 4.6f, 1.9f, 1.5f, 11.0f, 90.0f, 20.0f, 3.0f, kDetObstacle},
    {5, kCar, 7.0f, 0.75f, 4.4f, 1.8f, 1.5f, -12.0f, 70.0f, 0.0f, 3.0f, kDetObstacle},
    {6, kTruck, 7.0f, 1.75f, 10.0f, 2.5f, 3.5f, -10.0f, 160.0f, 35.0f, 8.0f, kDetObstacle},
    {7, kPedestrian, -7.5f, 0.9f, 0.5f, 0.5f, 1.75f, 1.4f, 35.0f, 10.0f, -8.0f, kDetObstacle},
    {8, kPedestrian, 12.0f, 0.9f, 0.5f, 0.5f, 1.75f, -1.3f, 45.0f, 0.0f, -8.0f, kDetObstacle},
};

// Road edges drawn into the occupied grid.
const float kCurbs[] = {-3.75f, 9.0f};

// One instance of a row at one moment. row points into kRows or the lead car's static row, so it
// stays valid after placement.
struct Placed
{
  const Row* row;
  uint32_t id;
  float x, y, z;         // centre, vehicle frame
  float relVx;           // relative to the ego vehicle
  float groundVx;
  // Time since the instance came within placement reach; later scaled to frames for the object
  // age.
  float ageSeconds;
};

// Every draw in a frame comes from one engine in a fixed order, so adding or reordering a draw
// changes all later values.
struct Rng
{
  std::mt19937 engine;
  // Folds the 64-bit seed into the engine's 32 bits by XOR with its upper half.
  explicit Rng(uint64_t seed) : engine(static_cast<std::mt19937::result_type>(seed ^ (seed >> 32))) {}
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine); }
  float gauss(float sigma) { return std::normal_distribution<float>(0.0f, sigma)(engine); }
};

// The mounting's rotation alone, for directions.
radar_common::MountingTransform mountingRotation(const Mounting& m)
{
  // Zero translation, so applying it turns direction vectors without shifting them.
  return radar_common::MountingTransform(0, 0, 0, m.yaw, m.pitch, m.roll);
}

void placeRows(const SceneConfig& cfg, double t, std::vector<Placed>& out)
{
  // Row instances are fixed to the world, so their vehicle-frame x is world x minus this ego
  // travel.
  const double egoX = cfg.egoSpeed * t;
  // Objects are placed 20 m beyond sensor range so they already exist when they come into view.
  const float reach = cfg.maxRange + 20.0f;
  for (const Row& row : kRows)
  {
    const double drift = row.phase + row.speed * t - egoX;  // relative x of instance 0
    // Picks the k whose x = drift + k·period lies within ±reach. With period 12, speed 0, ego 10
    // m/s, t 1 s and reach 120, drift is −10, and k runs from ceil(−110/12) = −9 to floor(130/12)
    // = 10.
    const long first = static_cast<long>(std::ceil((-reach - drift) / row.period));
    const long last = static_cast<long>(std::floor((reach - drift) / row.period));
    const float relV = row.speed - cfg.egoSpeed;
    for (long k = first; k <= last; ++k)
    {
      Placed p;
      p.row = &row;
      // k modulo 100000 is made non-negative, so k = −9 in row 2 gives 299991; an instance keeps
      // its id while it stays in reach.
      p.id = row.idBase * 100000u + static_cast<uint32_t>(((k % 100000) + 100000) % 100000);
      p.x = static_cast<float>(drift + k * row.period);
      p.y = row.y;
      p.z = row.z;
      p.relVx = relV;
      p.groundVx = row.speed;
      // Age is the time since the instance crossed the reach edge it came from: the far edge if it
      // approaches, the near edge if it pulls ahead. A row at ego speed counts from t = 0.
      if (relV < 0)
        p.ageSeconds = (reach - p.x) / -relV;
      else if (relV > 0)
        p.ageSeconds = (p.x + reach) / relV;
      else
        p.ageSeconds = static_cast<float>(t);
      out.push_back(p);
    }
  }
}

// The car ahead in the ego lane, keeping a slowly varying gap.
Placed leadCar(const SceneConfig& cfg, double t)
{
  // Only the size, height, rcs and class are used here; the period of 1 plays no part.
  static const Row row{9, kCar, 0.0f, 0.75f, 4.5f, 1.8f, 1.5f, 0.0f, 1.0f, 0.0f, 3.0f, kDetObstacle};
  const float w = 0.15f;
  Placed p;
  p.row = &row;
  p.id = 900000u;
  // The gap swings between 22 and 34 m, and relVx is its time derivative, 0.9·cos(0.15 t), so
  // position and velocity agree.
  p.x = 28.0f + 6.0f * static_cast<float>(std::sin(w * t));
  p.y = 0.0f;
  p.z = row.z;
  p.relVx = 6.0f * w * static_cast<float>(std::cos(w * t));
  p.groundVx = cfg.egoSpeed + p.relVx;
  p.ageSeconds = static_cast<float>(t);
  return p;
}

// A detection at vehicle-frame point (px, py, pz) of something moving with
// (relVx, relVy) relative to the ego vehicle.
bool makeDetection(const SceneConfig& cfg, const Mounting& m, Rng& rng, float px, float py, float pz, float relVx,
                   float relVy, float rcsDb, bool moving, uint8_t detectionClass, Detection& d)
{
  // Visibility is judged in the radar frame. An out-of-view point returns false and leaves d
  // unfilled.
  const Sight s = look(m, px, py, pz);
  if (!inView(cfg, s)) return false;
  const float lx = px - m.x, ly = py - m.y, lz = pz - m.z;
  const float dist = std::sqrt(lx * lx + ly * ly + lz * lz);
  d.x = s.x;
  d.y = s.y;
  d.z = s.z;
  // Radial speed is the relative velocity projected on the line of sight from the mounting point,
  // plus 0.05 m/s noise; approaching targets come out negative.
  d.v = (relVx * lx + relVy * ly) / dist + rng.gauss(0.05f);
  d.azimuthDeg = s.azimuthDeg;
  d.elevationDeg = s.elevationDeg;
  setReturn(d, s.range, rcsDb, rng.gauss(1.5f), moving, detectionClass);
  return true;
}

void addObjectDetections(const SceneConfig& cfg, const Mounting& m, Rng& rng, const Placed& p, SceneFrame& f,
                         uint32_t& hits, float& nearestX, float& nearestY, float& nearestZ)
{
  const Row& r = *p.row;
  const float dx = p.x - m.x, dy = p.y - m.y;
  // Range squared is floored at 1 so the point count stays bounded right next to the radar.
  const float range2 = std::max(1.0f, dx * dx + dy * dy);
  const float area = std::max(r.length, r.width) * r.height;
  // The count grows with silhouette area and falls with range squared, clamped to 1..40. A 4.5 by
  // 1.5 m car at 30 m gives 900·6.75/900 = 6 points; at 10 m it reaches 40.
  const int n = std::max(1, std::min(40, static_cast<int>(900.0f * area / range2)));
  const bool moving = std::fabs(p.groundVx) > kMovingSpeed;
  float best = 1e30f;
  // Stops once the frame holds maxDetections, a cap that also bounds every later adder.
  for (int i = 0; i < n && f.detections.size() < cfg.maxDetections; ++i)
  {
    float px = p.x + rng.uniform(-0.5f, 0.5f) * r.length;
    float py = p.y + rng.uniform(-0.5f, 0.5f) * r.width;
    const float pz = p.z + rng.uniform(-0.5f, 0.5f) * r.height;
    // Most returns come from the faces turned towards the radar.
    if (rng.uniform(0.0f, 1.0f) < 0.6f)
      px = p.x - std::copysign(0.5f * r.length, dx);
    else
      py = p.y - std::copysign(0.5f * r.width, dy);
    Detection d;
    // Position jitter goes only into the detection; the nearest-point search below uses the
    // unjittered sample.
    if (!makeDetection(cfg, m, rng, px + rng.gauss(0.05f), py + rng.gauss(0.05f), pz, p.relVx, 0.0f, r.rcsDb,
                       moving, r.detectionClass, d))
      continue;
    f.detections.push_back(d);
    ++hits;
    const float ex = px - m.x, ey = py - m.y, ez = pz - m.z;
    const float dist2 = ex * ex + ey * ey + ez * ez;
    // Keeps the sample closest to the mounting as the object's nearest point. The caller pre-fills
    // it with the centre in case no point lands.
    if (dist2 < best)
    {
      best = dist2;
      nearestX = px;
      nearestY = py;
      nearestZ = pz;
    }
  }
}

void addGroundAndNoise(const SceneConfig& cfg, const Mounting& m, Rng& rng, SceneFrame& f)
{
  // Directions are drawn in the radar frame and turned by the rotation alone, so a tilted radar
  // still spreads clutter over its own azimuth span on the road.
  const radar_common::MountingTransform rotation = mountingRotation(m);
  for (uint32_t i = 0; i < cfg.groundClutter && f.detections.size() < cfg.maxDetections; ++i)
  {
    const float az = rng.uniform(-cfg.fovAzimuthDeg, cfg.fovAzimuthDeg) / kDegreesPerRadianF;
    const float range = rng.uniform(3.0f, 0.5f * cfg.maxRange);
    // Horizontal direction of the radar frame, turned into the vehicle frame.
    float hx = std::cos(az), hy = std::sin(az), hz = 0.0f;
    rotation.apply(hx, hy, hz);
    const float norm = std::sqrt(hx * hx + hy * hy);
    // A near-vertical direction has no usable heading and is skipped, though it still uses up one
    // groundClutter iteration.
    if (norm < 1e-3f) continue;
    hx /= norm;
    hy /= norm;
    Detection d;
    // Ground at z 0 moves at −egoSpeed relative to the car and is never marked moving.
    if (makeDetection(cfg, m, rng, m.x + range * hx, m.y + range * hy, 0.0f, -cfg.egoSpeed, 0.0f, -6.0f, false,
                      kDetGround, d))
      f.detections.push_back(d);
  }
  // Four noise points are written directly in radar coordinates, bypassing the mounting transform
  // and setReturn, with random Doppler across the heat-map span and low SNR.
  for (int i = 0; i < 4 && f.detections.size() < cfg.maxDetections; ++i)
  {
    const float az = rng.uniform(-cfg.fovAzimuthDeg, cfg.fovAzimuthDeg) / kDegreesPerRadianF;
    const float range = rng.uniform(2.0f, cfg.maxRange);
    Detection d;
    d.x = range * std::cos(az);
    d.y = range * std::sin(az);
    d.z = rng.uniform(-1.0f, 3.0f);
    d.v = rng.uniform(-kMaxDoppler, kMaxDoppler);
    d.azimuthDeg = az * kDegreesPerRadianF;
    d.elevationDeg = std::atan2(d.z, range) * kDegreesPerRadianF;
    d.snrDb = rng.uniform(3.0f, 8.0f);
    d.powerDb = d.snrDb + 55.0f;
    d.motionState = 0;
    d.detectionClass = kDetNoise;
    d.existence = 10;
    f.detections.push_back(d);
  }
}

void addGrid(const SceneConfig& cfg, const Mounting& m, double t, const std::vector<Placed>& placed, SceneFrame& f)
{
  // Cells are keyed in world x (vehicle x plus ego travel), so a parked car keeps its cells as the
  // vehicle moves. The loops rely on gridCellSize being positive.
  const float cs = cfg.gridCellSize;
  const double egoX = cfg.egoSpeed * t;
  std::set<std::pair<long, long>> cells;  // world cell indices, ordered and unique
  auto mark = [&](float vx, float vy) {
    if (std::fabs(vx) > cfg.gridRange || std::fabs(vy) > cfg.gridRange) return;
    // A cell is marked only if its point at 0.5 m height is in the radar's view.
    if (!inView(cfg, look(m, vx, vy, 0.5f))) return;
    cells.emplace(static_cast<long>(std::floor((vx + egoX) / cs)), static_cast<long>(std::floor(vy / cs)));
  };
  for (const Placed& p : placed)
  {
    // Only stationary objects occupy the grid, and the signboard is left out since it can be
    // passed under.
    if (std::fabs(p.groundVx) > kMovingSpeed || p.row->type == kSignboard) continue;
    for (float ox = -0.5f * p.row->length; ox <= 0.5f * p.row->length; ox += cs)
      for (float oy = -0.5f * p.row->width; oy <= 0.5f * p.row->width; oy += cs) mark(p.x + ox, p.y + oy);
  }
  for (float curbY : kCurbs)
    for (float vx = -cfg.gridRange; vx <= cfg.gridRange; vx += cs) mark(vx, curbY);

  f.gridCellSize = cs;
  for (const auto& c : cells)
  {
    // At most 10000 cells are written, in ascending world x and then y.
    if (f.gridCells.size() >= 10000) break;
    // Cell centres go back to the vehicle frame by subtracting ego travel.
    f.gridCells.push_back(GridCell{static_cast<float>((c.first + 0.5) * cs - egoX), (c.second + 0.5f) * cs});
  }
}

void addHeatMap(const SceneConfig& cfg, Rng& rng, SceneFrame& f)
{
  const uint32_t w = cfg.heatMapWidth, h = cfg.heatMapHeight;
  f.heatMapWidth = w;
  f.heatMapHeight = h;
  // Range-major layout, index ri·h + di. Every cell gets a 6–9 dB floor before detections raise
  // it.
  f.heatMap.assign(static_cast<size_t>(w) * h, 0.0f);
  for (float& cell : f.heatMap) cell = 6.0f + rng.uniform(0.0f, 3.0f);
  if (w == 0 || h == 0) return;
  std::set<std::pair<uint32_t, uint32_t>> hits;
  for (const Detection& d : f.detections)
  {
    const float range = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Range bin is range/maxRange·w clamped to [0, w−1]; with w 128 and maxRange 100, 30 m lands
    // in bin 38.
    const uint32_t ri = std::min(w - 1, static_cast<uint32_t>(std::max(0.0f, range / cfg.maxRange * w)));
    // Doppler −20..20 m/s maps to 0..1 and then to a bin: v = −5 with h 64 gives 0.375·64, bin 24.
    // Faster speeds clamp to the edge bins.
    const float dn = (d.v + kMaxDoppler) / (2.0f * kMaxDoppler);
    const uint32_t di = std::min(h - 1, static_cast<uint32_t>(std::max(0.0f, dn * h)));
    float& cell = f.heatMap[static_cast<size_t>(ri) * h + di];
    // When several detections share a cell, the strongest SNR wins.
    cell = std::max(cell, d.snrDb);
    hits.emplace(ri, di);
  }
  // cfar lists each hit cell once as a (range bin, Doppler bin) pair, ordered by range bin and
  // then Doppler bin.
  for (const auto& hit : hits)
  {
    f.cfar.push_back(static_cast<uint16_t>(hit.first));
    f.cfar.push_back(static_cast<uint16_t>(hit.second));
  }
}

}  // namespace

// The rotation alone, inverted, so directions map into the radar frame without the mounting
// offset.
void vehicleToRadarDirection(const Mounting& m, float& x, float& y, float& z)
{
  mountingRotation(m).applyInverse(x, y, z);
}

Sight look(const Mounting& m, float vx, float vy, float vz)
{
  // The point is moved into the radar frame first, so range and angles are measured from the
  // mounting.
  Sight s{vx, vy, vz, 0, 0, 0};
  vehicleToRadar(m, s.x, s.y, s.z);
  s.range = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
  s.azimuthDeg = std::atan2(s.y, s.x) * kDegreesPerRadianF;
  s.elevationDeg = std::atan2(s.z, std::sqrt(s.x * s.x + s.y * s.y)) * kDegreesPerRadianF;
  return s;
}

bool inView(const SceneConfig& cfg, const Sight& s)
{
  // Rejects points behind the radar plane, closer than 0.5 m, at or beyond maxRange, or outside
  // the azimuth and elevation half-angles.
  return s.x > 0.0f && s.range > 0.5f && s.range < cfg.maxRange && std::fabs(s.azimuthDeg) <= cfg.fovAzimuthDeg &&
         std::fabs(s.elevationDeg) <= cfg.fovElevationDeg;
}

void setReturn(Detection& d, float range, float rcsDb, float snrNoiseDb, bool moving, uint8_t detectionClass)
{
  // SNR falls 20 dB per decade of range from 32 dB at 10 m, plus reflectivity and noise; ranges
  // under 1 m count as 1 m. A car with rcs 3 at 40 m gets about 32 − 12.0 + 3 = 23 dB.
  const float snr = 32.0f - 20.0f * std::log10(std::max(range, 1.0f) / 10.0f) + rcsDb + snrNoiseDb;
  d.snrDb = std::min(60.0f, std::max(3.0f, snr));
  d.powerDb = d.snrDb + 55.0f;
  d.motionState = moving ? 1 : 0;
  d.detectionClass = detectionClass;
  // Existence runs from 56 at the 3 dB floor up to 100 from 25 dB on; the 23 dB car above gets 95.
  d.existence = static_cast<uint8_t>(std::min(100.0f, 50.0f + 2.0f * d.snrDb));
}

void vehicleToRadar(const Mounting& m, float& x, float& y, float& z)
{
  // Full inverse: removes the mounting position as well as its rotation.
  radar_common::MountingTransform(m.x, m.y, m.z, m.yaw, m.pitch, m.roll).applyInverse(x, y, z);
}

Scene::Scene(const SceneConfig& config) : config_(config) {}

SceneFrame Scene::frame(double time, uint64_t frameIndex, const Mounting& mounting) const
{
  const SceneConfig& cfg = config_;
  // Mixing in the frame index gives each frame its own reproducible draws; seed s+1 only repeats
  // seed s after 1000003 frames.
  Rng rng(static_cast<uint64_t>(cfg.seed) * 1000003ull + frameIndex);
  // Other drive profiles build their frame elsewhere; this code only adds the heat map, from the
  // same generator.
  if (cfg.drive != DriveProfile::Road)
  {
    SceneFrame drive = driveFrame(cfg, time, frameIndex, mounting);
    addHeatMap(cfg, rng, drive);
    return drive;
  }
  SceneFrame f;
  f.time = time;
  f.egoSpeed = cfg.egoSpeed;
  f.egoYawRate = 0.0f;

  std::vector<Placed> placed;
  placeRows(cfg, time, placed);
  placed.push_back(leadCar(cfg, time));

  for (const Placed& p : placed)
  {
    uint32_t hits = 0;
    // The nearest point defaults to the centre when no detection lands.
    float nx = p.x, ny = p.y, nz = p.z;
    addObjectDetections(cfg, mounting, rng, p, f, hits, nx, ny, nz);
    // Objects whose centre is out of view still add detections, but only visible centres become
    // tracked objects, up to 256.
    if (!inView(cfg, look(mounting, p.x, p.y, p.z)) || f.objects.size() >= 256) continue;
    TrackedObject o;
    o.id = p.id;
    // Age in frames, clamped to 16 bits; 2.5 s at 20 frames/s gives 50.
    o.age = static_cast<uint16_t>(std::min(65535.0f, std::max(0.0f, p.ageSeconds * cfg.frameRate)));
    o.motionState = std::fabs(p.groundVx) > kMovingSpeed ? 1 : 0;
    o.type = p.row->type;
    // Confidence is 90 if any point was seen, else 60.
    o.confidence = static_cast<uint8_t>(hits > 0 ? 90 : 60);
    o.x = p.x;
    o.y = p.y;
    o.z = p.z;
    o.vx = p.relVx;
    o.vy = 0.0f;
    o.vz = 0.0f;
    o.groundVx = p.groundVx;
    o.groundVy = 0.0f;
    // Oncoming objects face backwards; all motion is along x, so yaw is otherwise 0.
    o.yawDeg = p.groundVx < -kMovingSpeed ? 180.0f : 0.0f;
    o.length = p.row->length;
    o.width = p.row->width;
    o.height = p.row->height;
    o.pointCount = hits;
    o.nearestX = nx;
    o.nearestY = ny;
    o.nearestZ = nz;
    f.objects.push_back(o);
  }

  // Grid and heat map come after all detections, and the heat map last because it bins every
  // detection.
  addGroundAndNoise(cfg, mounting, rng, f);
  addGrid(cfg, mounting, time, placed, f);
  addHeatMap(cfg, rng, f);
  return f;
}

}  // namespace radar_sim
