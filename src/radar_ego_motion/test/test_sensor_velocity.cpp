// One radar's velocity from synthetic frames: exact without noise at any
// mounting, robust to moving points, and no estimate for degenerate input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <Eigen/LU>
#include <radar_common/mounting_transform.h>

#include "radar_ego_motion/doppler_points.h"
#include "radar_ego_motion/sensor_velocity.h"
#include "radar_ego_motion/vehicle_velocity.h"
#include "synthetic_points.h"

using namespace radar_ego_motion;
using synthetic::Mount;

namespace
{

struct FrameRun
{
  DopplerPoints points;
  std::vector<uint8_t> flags;
  SensorVelocity estimate;
};

FrameRun estimateFrame(const Mount& mount, const radar_msgs::RadarTarget& msg, const SensorSettings& settings = {})
{
  FrameRun run;
  selectPoints(msg, RadarGeometry(synthetic::calibration(mount), EgoTransform()), PointLimits(), run.points);
  SensorVelocityEstimator estimator(settings);
  run.estimate = estimator.estimate(run.points, run.flags);
  return run;
}

// The radar's velocity over ground, in car axes, for the vehicle's motion.
Eigen::Vector3d radarVelocity(const Mount& m, const Eigen::Vector4d& motion)
{
  return Eigen::Vector3d(motion(0) - motion(3) * m.y, motion(1) + motion(3) * m.x, motion(2));
}

const Mount kMounts[] = {{3.8, 0, 0.6, 0},     {3.6, 0.8, 0.6, 45},        {-1.0, 0, 0.6, 180},
                         {1.5, -0.9, 0.5, -90}, {2.0, 0.5, 1.2, 30, 10, -5}, {-0.8, -0.8, 0.6, -135}};

std::string name(const Mount& m)
{
  return "mount x " + std::to_string(m.x) + " y " + std::to_string(m.y) + " yaw " + std::to_string(m.yawDeg);
}

}  // namespace

TEST(SensorVelocity, ExactWithoutNoiseAtAnyMounting)
{
  const Eigen::Vector4d motions[] = {{8, 0, 0, 0}, {5, 0, 0, 0.3}, {12, 0.5, 0, -0.2}, {-3, 0, 0, 0.1}};
  for (const Mount& mount : kMounts)
    for (const Eigen::Vector4d& motion : motions)
    {
      synthetic::Scene scene;
      scene.motion = motion;
      const FrameRun run = estimateFrame(mount, synthetic::frame(mount, scene));
      ASSERT_EQ(run.estimate.status, Status::Ok) << name(mount);
      EXPECT_TRUE(run.estimate.vertical);
      EXPECT_LT((run.estimate.velocity - radarVelocity(mount, motion)).norm(), 1e-3)
          << name(mount) << "\n" << run.estimate.velocity.transpose();
      EXPECT_EQ(run.estimate.inliers, scene.points);
      EXPECT_LT(run.estimate.residualRms, 1e-4);
    }
}

// 40% of the points on objects moving over ground: the estimate stays at the
// stationary points' velocity, and the moving points are labelled moving.
TEST(SensorVelocity, FortyPercentMovingPoints)
{
  for (const Mount& mount : kMounts)
    for (uint32_t seed = 1; seed <= 5; ++seed)
    {
      synthetic::Scene scene;
      scene.motion = Eigen::Vector4d(8, 0, 0, 0.15);
      scene.movingShare = 0.4;
      scene.noise = 0.05;
      scene.seed = seed;
      std::vector<uint8_t> truth;
      const radar_msgs::RadarTarget msg = synthetic::frame(mount, scene, &truth);
      const FrameRun run = estimateFrame(mount, msg);
      ASSERT_EQ(run.estimate.status, Status::Ok) << name(mount) << " seed " << seed;
      const Eigen::Vector3d expected = radarVelocity(mount, scene.motion);
      EXPECT_LT((run.estimate.velocity.head<2>() - expected.head<2>()).norm(), 0.03) << name(mount);
      EXPECT_NEAR(run.estimate.inlierRatio(), 0.6, 0.05);

      // The stationary points within 2.5 standard deviations are found (but
      // for a patch now and then that looks moving by chance); a moving point
      // is missed only when its Doppler fits the stationary one.
      std::size_t stationaryMissed = 0, stationaryClose = 0;
      for (std::size_t k = 0; k < run.points.size(); ++k)
      {
        const std::size_t i = run.points.index[k];
        const Eigen::Vector3d u(run.points.ux[k], run.points.uy[k], run.points.uz[k]);
        const double fromStationary = std::fabs(msg.v[i] + u.dot(expected));
        if (truth[i] && fromStationary < 0.125)
        {
          ++stationaryClose;
          stationaryMissed += run.flags[k] ? 0 : 1;
        }
        if (!truth[i] && fromStationary > 0.5)
        {
          EXPECT_EQ(run.flags[k], 0) << "moving point " << i;
        }
      }
      EXPECT_LE(stationaryMissed, stationaryClose / 50) << name(mount);
      // The covariance covers the error.
      const Eigen::Vector2d error = run.estimate.velocity.head<2>() - expected.head<2>();
      const Eigen::Matrix2d c = run.estimate.covariance.topLeftCorner<2, 2>();
      EXPECT_LT(error.dot(c.inverse() * error), 16.0) << name(mount);
    }
}

TEST(SensorVelocity, StandingVehicleGivesZeroWithASmallCovariance)
{
  synthetic::Scene scene;
  scene.motion.setZero();
  scene.noise = 0.02;
  const FrameRun run = estimateFrame(kMounts[0], synthetic::frame(kMounts[0], scene));
  ASSERT_EQ(run.estimate.status, Status::Standing);
  EXPECT_TRUE(run.estimate.valid());
  EXPECT_EQ(run.estimate.velocity, Eigen::Vector3d::Zero());
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_GT(run.estimate.covariance(i, i), 0.0);
    EXPECT_LT(run.estimate.covariance(i, i), 1e-3);
  }
  EXPECT_GT(run.estimate.inliers, scene.points * 9 / 10);
}

// Input that cannot give an estimate gets a status saying why, no velocity
// and no point labelled stationary.
TEST(SensorVelocity, DegenerateInputGivesAStatusAndNoEstimate)
{
  const Mount front = kMounts[0];
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  synthetic::Scene plain;
  auto frameWith = [&](const synthetic::Scene& s) { return synthetic::frame(front, s); };

  struct Case
  {
    const char* what;
    radar_msgs::RadarTarget msg;
    Status expected;
  };
  std::vector<Case> cases;
  cases.push_back({"empty frame", radar_msgs::RadarTarget(), Status::EmptyFrame});
  {
    radar_msgs::RadarTarget m = frameWith(plain);
    for (float& x : m.x) x = nan;
    cases.push_back({"every x NaN", m, Status::NoUsablePoints});
  }
  {
    radar_msgs::RadarTarget m = frameWith(plain);
    for (std::size_t i = 0; i < m.v.size(); ++i) m.v[i] = i % 2 ? inf : -inf;
    cases.push_back({"every v infinite", m, Status::NoUsablePoints});
  }
  {
    radar_msgs::RadarTarget m = frameWith(plain);
    for (float& e : m.elevation) e = nan;
    cases.push_back({"every elevation NaN", m, Status::NoUsablePoints});
  }
  {
    radar_msgs::RadarTarget m = frameWith(plain);
    for (float& x : m.x) x *= 1000.0f;
    cases.push_back({"every point beyond the range limit", m, Status::NoUsablePoints});
  }
  {
    synthetic::Scene s = plain;
    s.points = 6;
    cases.push_back({"six points", frameWith(s), Status::TooFewInliers});
  }
  {
    synthetic::Scene s = plain;
    s.movingShare = 0.85;
    s.noise = 0.05;
    cases.push_back({"85% of the points moving", frameWith(s), Status::TooFewInliers});
  }
  {
    synthetic::Scene s = plain;
    s.azimuthHalfDeg = 0.0;
    s.elevationHalfDeg = 0.0;
    cases.push_back({"all points straight ahead", frameWith(s), Status::OneDirection});
  }
  {
    synthetic::Scene s = plain;
    s.azimuthHalfDeg = 0.5;
    s.noise = 0.05;
    cases.push_back({"azimuths within 0.5 deg", frameWith(s), Status::OneDirection});
  }
  {
    synthetic::Scene s = plain;
    s.motion.setZero();
    s.azimuthHalfDeg = 0.2;
    cases.push_back({"standing, one direction", frameWith(s), Status::OneDirection});
  }

  for (const Case& c : cases)
  {
    const FrameRun run = estimateFrame(front, c.msg);
    EXPECT_EQ(run.estimate.status, c.expected) << c.what << ": " << statusText(run.estimate.status);
    EXPECT_FALSE(run.estimate.valid()) << c.what;
    EXPECT_EQ(run.estimate.velocity, Eigen::Vector3d::Zero()) << c.what;
    for (const uint8_t f : run.flags) ASSERT_EQ(f, 0) << c.what;
  }
}

// Points that are not finite are dropped and counted; the rest still give
// the estimate.
TEST(SensorVelocity, NonFinitePointsAmongGoodOnesAreDropped)
{
  synthetic::Scene scene;
  scene.motion = Eigen::Vector4d(6, 0, 0, 0);
  radar_msgs::RadarTarget msg = synthetic::frame(kMounts[1], scene);
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  std::size_t spoiled = 0;
  for (std::size_t i = 0; i < msg.v.size(); i += 4, ++spoiled)
  {
    std::vector<float>* columns[] = {&msg.x, &msg.y, &msg.z, &msg.v, &msg.snr, &msg.azimuth};
    (*columns[spoiled % 6])[i] = bad[spoiled % 3];
  }
  const FrameRun run = estimateFrame(kMounts[1], msg);
  EXPECT_EQ(run.points.notFinite, spoiled);
  ASSERT_EQ(run.estimate.status, Status::Ok);
  EXPECT_LT((run.estimate.velocity - radarVelocity(kMounts[1], scene.motion)).norm(), 1e-3);
}

// The point columns and the estimator keep their buffers from frame to
// frame: a run of frames of changing size, counts that are not multiples of
// four among them, gives through one set of buffers exactly what fresh ones
// give for each frame.
TEST(SensorVelocity, BuffersKeptFromFrameToFrameChangeNoResult)
{
  const Mount mount = kMounts[1];
  struct Frame
  {
    const char* what;
    std::size_t points;
    double movingShare;
    bool spoiled;  // a third of the x values NaN
  };
  const Frame frames[] = {{"largest, 40% moving", 8192, 0.4, false},
                          {"301 points", 301, 0.0, false},
                          {"empty", 0, 0.0, false},
                          {"six points", 6, 0.0, false},
                          {"4097 points, 40% moving, NaN among them", 4097, 0.4, true},
                          {"largest again, 20% moving", 8192, 0.2, false},
                          {"4095 points", 4095, 0.0, false}};
  const Frame* const end = frames + sizeof frames / sizeof frames[0];
  DopplerPoints reusedPoints;
  std::vector<uint8_t> reusedFlags;
  SensorVelocityEstimator reused;
  for (uint32_t seed = 1; seed <= 2; ++seed)
    for (const Frame* f = frames; f != end; ++f)
    {
      synthetic::Scene scene;
      scene.motion = Eigen::Vector4d(9, 0, 0, 0.1);
      scene.points = f->points;
      scene.movingShare = f->movingShare;
      scene.noise = 0.05;
      scene.seed = seed;
      radar_msgs::RadarTarget msg = synthetic::frame(mount, scene);
      if (f->spoiled)
        for (std::size_t i = 0; i < msg.x.size(); i += 3) msg.x[i] = std::numeric_limits<float>::quiet_NaN();

      const FrameRun fresh = estimateFrame(mount, msg);
      selectPoints(msg, RadarGeometry(synthetic::calibration(mount), EgoTransform()), PointLimits(), reusedPoints);
      const SensorVelocity estimate = reused.estimate(reusedPoints, reusedFlags);

      EXPECT_EQ(reusedPoints.total, fresh.points.total) << f->what;
      EXPECT_EQ(reusedPoints.notFinite, fresh.points.notFinite) << f->what;
      EXPECT_EQ(reusedPoints.outsideLimits, fresh.points.outsideLimits) << f->what;
      EXPECT_EQ(reusedPoints.index, fresh.points.index) << f->what;
      EXPECT_EQ(reusedPoints.v, fresh.points.v) << f->what;
      EXPECT_EQ(reusedPoints.ux, fresh.points.ux) << f->what;
      EXPECT_EQ(reusedPoints.range, fresh.points.range) << f->what;
      EXPECT_EQ(estimate.status, fresh.estimate.status) << f->what;
      EXPECT_EQ(estimate.velocity, fresh.estimate.velocity) << f->what;
      EXPECT_EQ(estimate.covariance, fresh.estimate.covariance) << f->what;
      EXPECT_EQ(estimate.inliers, fresh.estimate.inliers) << f->what;
      EXPECT_EQ(reusedFlags, fresh.flags) << f->what;
    }
}

// Without the angle columns, azimuth and elevation come from the position,
// after undoing the driver's ego transform.
TEST(DopplerPoints, AnglesFromThePositionUndoTheEgoTransform)
{
  synthetic::Scene scene;
  scene.azimuthHalfDeg = 80.0;
  radar_msgs::RadarTarget msg = synthetic::frame(kMounts[0], scene);
  EgoTransform ego;
  ego.x = 1.0f;
  ego.y = -0.5f;
  ego.yaw = 0.5f;
  for (std::size_t i = 0; i < msg.x.size(); ++i) radar_common::tf(msg.x[i], msg.y[i], msg.z[i], ego.x, ego.y, ego.z, ego.yaw, 0, 0);
  const RadarGeometry geometry(synthetic::calibration(kMounts[0]), ego);
  PointLimits limits;
  limits.maxAzimuthDeg = 40.0f;
  DopplerPoints withAngles, withoutAngles;
  selectPoints(msg, geometry, limits, withAngles);
  msg.azimuth.clear();
  msg.elevation.clear();
  selectPoints(msg, geometry, limits, withoutAngles);
  EXPECT_GT(withAngles.outsideLimits, 0u);
  EXPECT_EQ(withAngles.index, withoutAngles.index);
}

// The driver's ego transform moved the points before the calibration does:
// the radar sits where both together put it, and the estimate follows.
TEST(SensorVelocity, DriverEgoTransformAndCalibrationTogether)
{
  const Mount mount{3.6, 0.8, 0.6, 45};
  synthetic::Scene scene;
  scene.motion = Eigen::Vector4d(7, 0, 0, 0.2);
  radar_msgs::RadarTarget msg = synthetic::frame(mount, scene);
  // Driver: yaw 30 deg and a shift; calibration: the rest of the mounting.
  EgoTransform ego;
  ego.x = 0.5f;
  ego.y = 0.2f;
  ego.yaw = static_cast<float>(30 * M_PI / 180);
  for (std::size_t i = 0; i < msg.x.size(); ++i)
    radar_common::tf(msg.x[i], msg.y[i], msg.z[i], ego.x, ego.y, ego.z, ego.yaw, 0, 0);
  const double rest = (45 - 30) * M_PI / 180;
  Mount calibrated{mount.x - (std::cos(rest) * ego.x - std::sin(rest) * ego.y),
                   mount.y - (std::sin(rest) * ego.x + std::cos(rest) * ego.y), 0.6, 15};
  const RadarGeometry geometry(synthetic::calibration(calibrated), ego);
  EXPECT_LT((geometry.position() - Eigen::Vector3d(mount.x, mount.y, mount.z)).norm(), 1e-5);

  DopplerPoints points;
  selectPoints(msg, geometry, PointLimits(), points);
  std::vector<uint8_t> flags;
  SensorVelocityEstimator estimator;
  const SensorVelocity e = estimator.estimate(points, flags);
  ASSERT_EQ(e.status, Status::Ok);
  EXPECT_LT((e.velocity - radarVelocity(mount, scene.motion)).norm(), 1e-3) << e.velocity.transpose();
}

// Least squares on exactly the stationary points: what the estimate is
// measured against. Its horizontal velocity error, and that error squared
// in standard deviations of its covariance.
Eigen::Vector2d oracleError(const FrameRun& run, const std::vector<uint8_t>& truth, const Eigen::Vector3d& expected,
                            double& mahalanobis2)
{
  std::vector<uint8_t> stationary(run.points.size());
  for (std::size_t k = 0; k < run.points.size(); ++k) stationary[k] = truth[run.points.index[k]];
  const DopplerSums s = dopplerSums(run.points, stationary);
  const Eigen::Matrix3d inverse = s.uu.inverse();
  const Eigen::Vector3d v = -inverse * s.uv;
  const double sigma2 = (s.vv + 2.0 * v.dot(s.uv) + v.dot(s.uu * v)) / static_cast<double>(s.rows - 3);
  const Eigen::Vector2d error = v.head<2>() - expected.head<2>();
  mahalanobis2 = error.dot((sigma2 * inverse.topLeftCorner<2, 2>()).inverse() * error);
  return error;
}

// Over Doppler noise up to 0.3 m/s and up to 40% moving points (half of
// them on car-sized objects), the estimate is about as accurate as least
// squares on exactly the stationary points, every frame gives one, none is
// far off, and about as few as the oracle's lie outside three standard
// deviations of their own covariance.
TEST(SensorVelocity, AsAccurateAsTheStationaryPointsAtEveryNoiseLevel)
{
  struct Cell
  {
    double noise, movingShare;
    std::size_t points;
  };
  const Cell cells[] = {{0.02, 0.4, 100}, {0.1, 0.2, 1000}, {0.2, 0.4, 100},
                        {0.3, 0.0, 300},  {0.3, 0.4, 100},  {0.3, 0.4, 1000}};
  const int frames = 100;
  for (const Cell& cell : cells)
  {
    const std::string what = "noise " + std::to_string(cell.noise) + ", moving " + std::to_string(cell.movingShare) +
                             ", " + std::to_string(cell.points) + " points";
    double squared = 0, oracleSquared = 0;
    int beyond3Sigma = 0, oracleBeyond3Sigma = 0;
    for (int f = 0; f < frames; ++f)
    {
      const Mount& mount = kMounts[f % 6];
      synthetic::Scene scene;
      scene.motion = Eigen::Vector4d(4.0 + 0.2 * f, 0, 0, 0.2);
      scene.points = cell.points;
      scene.movingShare = cell.movingShare;
      scene.clusteredShare = 0.5;
      scene.noise = cell.noise;
      scene.seed = static_cast<uint32_t>(f + 1);
      std::vector<uint8_t> truth;
      const FrameRun run = estimateFrame(mount, synthetic::frame(mount, scene, &truth));
      ASSERT_TRUE(run.estimate.valid()) << what << ", frame " << f << ": " << statusText(run.estimate.status);
      const Eigen::Vector3d expected = radarVelocity(mount, scene.motion);
      const Eigen::Vector2d error = run.estimate.velocity.head<2>() - expected.head<2>();
      squared += error.squaredNorm();
      double oracleMahalanobis2 = 0;
      oracleSquared += oracleError(run, truth, expected, oracleMahalanobis2).squaredNorm();
      oracleBeyond3Sigma += oracleMahalanobis2 > 9.0 ? 1 : 0;
      EXPECT_LT(error.norm(), 0.5) << what << ", frame " << f;
      beyond3Sigma += error.dot(run.estimate.covariance.topLeftCorner<2, 2>().inverse() * error) > 9.0 ? 1 : 0;
    }
    EXPECT_LT(std::sqrt(squared / oracleSquared), 1.3) << what;
    // About as many as the oracle (for normal noise, 1% of the frames).
    EXPECT_LE(beyond3Sigma, oracleBeyond3Sigma + 3) << what;
  }
}

// Frames whose points agree on no velocity: every point on a moving object,
// or so few stationary ones among them that the moving ones outnumber them
// many times. No estimate, or one that holds.
TEST(SensorVelocity, HopelessFramesGiveNoConfidentEstimate)
{
  struct Case
  {
    const char* what;
    double noise, movingShare, clusteredShare;
    std::size_t points;
  };
  const Case cases[] = {{"100 points, all moving on their own", 0.1, 1.0, 0.0, 100},
                        {"1000 points, all moving on their own", 0.1, 1.0, 0.0, 1000},
                        {"300 points, all moving, half on cars", 0.3, 1.0, 0.5, 300},
                        {"300 points, 90% moving on their own", 0.3, 0.9, 0.0, 300},
                        {"1000 points, 90% moving on cars", 0.1, 0.9, 1.0, 1000}};
  for (const Case& c : cases)
    for (uint32_t seed = 1; seed <= 20; ++seed)
    {
      const Mount& mount = kMounts[seed % 6];
      synthetic::Scene scene;
      scene.motion = Eigen::Vector4d(15, 0, 0, 0.1);
      scene.points = c.points;
      scene.movingShare = c.movingShare;
      scene.clusteredShare = c.clusteredShare;
      scene.noise = c.noise;
      scene.seed = seed;
      const FrameRun run = estimateFrame(mount, synthetic::frame(mount, scene));
      if (!run.estimate.valid()) continue;
      const Eigen::Vector2d error = run.estimate.velocity.head<2>() - radarVelocity(mount, scene.motion).head<2>();
      EXPECT_LT(error.norm(), 0.5) << c.what << ", seed " << seed;
      EXPECT_LT(error.dot(run.estimate.covariance.topLeftCorner<2, 2>().inverse() * error), 9.0)
          << c.what << ", seed " << seed;
    }
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
