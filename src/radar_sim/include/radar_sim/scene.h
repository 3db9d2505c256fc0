// The simulated world a radar looks at: an ego vehicle driving along a road
// past parked cars, poles and overhead signboards, with cars, a truck and
// pedestrians moving around it. Pure computation, no I/O: given a time and a
// radar mounting it returns what that radar would report in one frame.
#pragma once

#include <cstdint>
#include <vector>

#include "radar_sim/drive.h"

namespace radar_sim
{

// Radar mounting in the vehicle frame ("car": x forward, y left, z up).
// Angles in radians, applied as Rz(yaw) * Ry(-pitch) * Rx(roll).
struct Mounting
{
  float x = 0, y = 0, z = 0;
  float yaw = 0, pitch = 0, roll = 0;
};

// Object classes as the radar codes them.
enum ObjectClass : uint8_t
{
  kCar = 0,
  kBike = 1,
  kPedestrian = 2,
  kTruck = 3,
  kSignboard = 4,
  kGround = 5,
  kObstacle = 6
};

// Detection classes of the point records.
enum DetectionClass : uint8_t
{
  kDetNoise = 1,
  kDetGround = 2,
  kDetTraversableUnder = 3,
  kDetObstacle = 4
};

// One detection in the radar's own frame.
struct Detection
{
  float x, y, z;          // m
  float v;                // radial velocity, m/s (negative: approaching)
  float azimuthDeg;       // atan2(y, x)
  float elevationDeg;     // atan2(z, range in the x-y plane)
  float snrDb, powerDb;
  uint8_t motionState;    // 0 static, 1 moving over ground
  uint8_t detectionClass;
  uint8_t existence;      // 0 to 100
};

// One tracked object in the vehicle frame.
struct TrackedObject
{
  uint32_t id;
  uint16_t age;           // frames since it came into view
  uint8_t motionState;
  uint8_t type;           // ObjectClass
  uint8_t confidence;     // of its class and of its existence
  float x, y, z;          // centre, m
  float vx, vy, vz;       // velocity relative to the ego vehicle, m/s
  float groundVx, groundVy;  // velocity over ground, m/s
  float yawDeg;
  float length, width, height;
  uint32_t pointCount;    // detections that fell on it
  float nearestX, nearestY, nearestZ;
};

struct GridCell
{
  float x, y;  // cell centre in the vehicle frame, m
};

struct SceneConfig
{
  float egoSpeed = 8.0f;        // m/s along x
  float maxRange = 120.0f;      // m
  float fovAzimuthDeg = 60.0f;  // half opening
  float fovElevationDeg = 20.0f;
  uint32_t groundClutter = 120; // ground returns per frame
  float gridCellSize = 1.0f;    // m
  float gridRange = 60.0f;      // m around the vehicle
  uint32_t heatMapWidth = 64;   // range bins
  uint32_t heatMapHeight = 32;  // Doppler bins
  uint32_t maxDetections = 8192;
  float frameRate = 10.0f;      // Hz, for the objects' age in frames
  uint32_t seed = 1;

  // Drive scenes (any profile but Road): the ego vehicle drives the profile
  // through a world of fixed scatterers, egoSpeed being its cruising speed;
  // groundClutter ground returns are added per frame, and a share of the
  // detections falls on moving objects.
  DriveProfile drive = DriveProfile::Road;
  float yawRate = 0.17453292f;  // rad/s of the curve (10 deg/s)
  float movingFraction = 0.0f;  // 0 to 0.9
  float dopplerNoise = 0.05f;   // m/s, standard deviation of the radial velocity
};

struct SceneFrame
{
  double time = 0;  // scene time, s
  std::vector<Detection> detections;
  std::vector<TrackedObject> objects;
  std::vector<GridCell> gridCells;
  float gridCellSize = 1.0f;
  uint32_t heatMapWidth = 0, heatMapHeight = 0;
  std::vector<float> heatMap;  // width * height cells, range-major
  std::vector<uint16_t> cfar;  // two words per CFAR hit: range bin, Doppler bin
  float egoSpeed = 0;          // m/s
  float egoYawRate = 0;        // rad/s
};

class Scene
{
public:
  explicit Scene(const SceneConfig& config);

  // What a radar with `mounting` reports at scene time `time` (frame
  // `frameIndex` seeds the measurement noise, so frames are reproducible).
  SceneFrame frame(double time, uint64_t frameIndex, const Mounting& mounting) const;

  const SceneConfig& config() const { return config_; }

private:
  SceneConfig config_;
};

// Where a vehicle-frame point lies as a radar sees it.
struct Sight
{
  float x, y, z;  // radar frame
  float range, azimuthDeg, elevationDeg;
};
Sight look(const Mounting& m, float vx, float vy, float vz);
// Inside the radar's range and field of view.
bool inView(const SceneConfig& cfg, const Sight& s);

// Signal strength and labels of a detection at `range` of a target of
// `rcsDb`; `snrNoiseDb` is the random part of its SNR.
void setReturn(Detection& d, float range, float rcsDb, float snrNoiseDb, bool moving, uint8_t detectionClass);

// Vehicle frame -> radar frame for a point and for a direction.
void vehicleToRadar(const Mounting& m, float& x, float& y, float& z);
void vehicleToRadarDirection(const Mounting& m, float& x, float& y, float& z);

}  // namespace radar_sim
