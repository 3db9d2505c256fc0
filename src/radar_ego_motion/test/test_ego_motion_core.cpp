// The node's per-message work without a master: cycles of frames by stamp,
// point labels, the labelled cloud's layout, the twist messages and the
// diagnostics statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <pcl/common/io.h>

#include <diagnostic_msgs/DiagnosticStatus.h>
#include <point_viewer/point_xyzvspfm.h>
#include <radar_common/mounting_transform.h>

#include "radar_ego_motion/diagnostics_report.h"
#include "radar_ego_motion/ego_motion_core.h"
#include "radar_ego_motion/labelled_cloud.h"
#include "radar_ego_motion/twist_message.h"
#include "synthetic_points.h"

using namespace radar_ego_motion;
using diagnostic_msgs::DiagnosticStatus;
using synthetic::Mount;

namespace
{

RadarSetup setupOf(const std::string& number, const Mount& m)
{
  return {number, RadarGeometry(synthetic::calibration(m), EgoTransform())};
}

radar_msgs::RadarTarget frameAt(const Mount& m, double stamp, uint32_t seed = 1, double movingShare = 0.0)
{
  synthetic::Scene s;
  s.motion = Eigen::Vector4d(8, 0, 0, 0.2);
  s.stamp = stamp;
  s.seed = seed;
  s.movingShare = movingShare;
  s.noise = movingShare > 0 ? 0.05 : 0.0;
  return synthetic::frame(m, s);
}

std::string value(const diagnostic_updater::DiagnosticStatusWrapper& s, const std::string& key)
{
  for (const auto& kv : s.values)
    if (kv.key == key) return kv.value;
  return "(missing)";
}

const Mount kFront{3.8, 0, 0.6, 0}, kRear{-1.0, 0, 0.6, 180};

}  // namespace

// Frames of the radars within the time window form one cycle; a cycle closes
// when every radar is in, when a radar comes again, or when a frame lies
// outside the window.
TEST(Cycles, FramesAreFusedByStamp)
{
  EgoMotionCore core(CoreSettings(), {setupOf("0", kFront), setupOf("3", kRear)});
  std::vector<uint8_t> labels;
  std::vector<FusedEstimate> fused;

  core.addFrame(0, frameAt(kFront, 10.00), labels, fused);
  EXPECT_TRUE(fused.empty());
  EXPECT_TRUE(core.pending());
  core.addFrame(1, frameAt(kRear, 10.02), labels, fused);
  ASSERT_EQ(fused.size(), 1u);
  EXPECT_EQ(fused[0].radars, (std::vector<std::size_t>{0, 1}));
  EXPECT_NEAR(fused[0].stamp, 10.01, 1e-9);
  EXPECT_EQ(fused[0].velocity.status, Status::Ok);
  EXPECT_NEAR(fused[0].velocity.motion(kVx), 8.0, 1e-3);
  EXPECT_NEAR(fused[0].velocity.motion(kYawRate), 0.2, 1e-3);
  EXPECT_FALSE(core.pending());

  const struct
  {
    std::size_t radar;
    double stamp;
    std::size_t fusedAfter;  // cycles closed by this frame
  } sequence[] = {
      {0, 11.00, 0},
      {0, 11.10, 1},  // the same radar again: the first frame is fused alone
      {1, 11.20, 1},  // 0.1 s later: outside the window
      {1, 11.21, 1},  // the same radar again
  };
  for (const auto& step : sequence)
  {
    fused.clear();
    core.addFrame(step.radar, frameAt(step.radar == 0 ? kFront : kRear, step.stamp), labels, fused);
    ASSERT_EQ(fused.size(), step.fusedAfter) << step.stamp;
    if (!fused.empty())
    {
      EXPECT_EQ(fused[0].radars.size(), 1u);
      EXPECT_TRUE(fused[0].velocity.sideSlipAssumed);
    }
  }
  fused.clear();
  core.flush(fused);
  ASSERT_EQ(fused.size(), 1u);
  EXPECT_NEAR(fused[0].stamp, 11.21, 1e-9);
  EXPECT_FALSE(core.pending());
  EXPECT_EQ(core.fusedState().cycles, 5u);
}

TEST(Labels, StationaryMovingAndUnlabelled)
{
  EgoMotionCore core(CoreSettings(), {setupOf("1", kFront), {"2", RadarGeometry()}});
  std::vector<uint8_t> labels;
  std::vector<FusedEstimate> fused;
  radar_msgs::RadarTarget msg = frameAt(kFront, 5.0, 3, 0.4);
  msg.x[0] = std::numeric_limits<float>::quiet_NaN();
  const SensorVelocity& e = core.addFrame(0, msg, labels, fused);
  ASSERT_EQ(e.status, Status::Ok);
  ASSERT_EQ(labels.size(), msg.x.size());
  EXPECT_EQ(labels[0], kUnlabelled);
  std::size_t counts[3] = {0, 0, 0};
  for (const uint8_t l : labels) ++counts[l];
  EXPECT_EQ(counts[kStationary], e.inliers);
  EXPECT_EQ(counts[kMoving], e.points - e.inliers);
  EXPECT_EQ(counts[kUnlabelled], 1u);
  // Only the radar with a mounting is waited for.
  ASSERT_EQ(fused.size(), 1u);

  // The radar without a mounting: a status, every point unlabelled, no cycle.
  fused.clear();
  const SensorVelocity& unknown = core.addFrame(1, frameAt(kFront, 5.1), labels, fused);
  EXPECT_EQ(unknown.status, Status::MountingUnknown);
  EXPECT_FALSE(core.pending());
  EXPECT_TRUE(fused.empty());
  for (const uint8_t l : labels) ASSERT_EQ(l, kUnlabelled);

  // An empty frame: a status, no estimate; its cycle has none either.
  radar_msgs::RadarTarget empty;
  empty.header.stamp = ros::Time(5.2);
  const SensorVelocity& none = core.addFrame(0, empty, labels, fused);
  EXPECT_EQ(none.status, Status::EmptyFrame);
  ASSERT_EQ(fused.size(), 1u);
  EXPECT_EQ(fused[0].velocity.status, Status::NoEstimates);
  EXPECT_TRUE(labels.empty());
}

// The point viewer's fields at the point viewer's offsets, then the label;
// positions moved into "car" as the point viewer moves them.
TEST(LabelledCloud, PointViewerFieldsPlusTheLabel)
{
  const Mount corner{3.6, -0.8, 0.6, -45, 2, 1};
  const RadarGeometry geometry(synthetic::calibration(corner), EgoTransform());
  const radar_msgs::RadarTarget msg = frameAt(corner, 7.5);
  std::vector<uint8_t> labels(msg.x.size());
  for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = static_cast<uint8_t>(i % 3);
  sensor_msgs::PointCloud2 cloud;
  fillLabelledCloud(msg, geometry, labels, "car", cloud);

  EXPECT_EQ(cloud.header.frame_id, "car");
  EXPECT_EQ(cloud.header.stamp, msg.header.stamp);
  EXPECT_EQ(cloud.width, msg.x.size());
  EXPECT_EQ(cloud.point_step, 36u);
  EXPECT_EQ(cloud.data.size(), 36u * msg.x.size());
  for (const pcl::PCLPointField& f : pcl::getFields<PointXYZVSPFM>())
  {
    bool found = false;
    for (const sensor_msgs::PointField& g : cloud.fields)
      if (g.name == f.name)
      {
        found = true;
        EXPECT_EQ(g.offset, f.offset) << f.name;
        EXPECT_EQ(g.datatype, f.datatype) << f.name;
        EXPECT_EQ(g.count, f.count) << f.name;
      }
    EXPECT_TRUE(found) << f.name;
  }
  ASSERT_EQ(cloud.fields.back().name, "label");
  EXPECT_EQ(cloud.fields.back().offset, 32u);
  EXPECT_EQ(cloud.fields.back().datatype, sensor_msgs::PointField::UINT8);

  const RadarCalibConfig_ c = synthetic::calibration(corner);
  for (std::size_t i = 0; i < labels.size(); i += 37)
  {
    const uint8_t* p = cloud.data.data() + i * 36;
    float x = msg.x[i], y = msg.y[i], z = msg.z[i], got[4];
    radar_common::tf(x, y, z, c.x, c.y, c.z, c.yaw, c.pitch, c.roll);
    std::memcpy(got, p, sizeof(got));
    EXPECT_EQ(got[0], x);
    EXPECT_EQ(got[1], y);
    EXPECT_EQ(got[2], z);
    float velocity;
    std::memcpy(&velocity, p + 16, 4);
    EXPECT_EQ(velocity, msg.v[i]);
    EXPECT_EQ(p[32], labels[i]);
  }
}

TEST(TwistMessages, CovarianceSlotsAndUnestimatedParts)
{
  VehicleVelocity v;
  v.status = Status::Ok;
  v.motion = Eigen::Vector4d(8, 0.1, 0, 0.2);
  v.estimated = {{true, true, false, true}};
  v.covariance << 1, 2, 0, 3, 2, 4, 0, 5, 0, 0, kUnestimatedVariance, 0, 3, 5, 0, 6;
  geometry_msgs::TwistWithCovarianceStamped msg;
  fillVehicleTwist(v, ros::Time(3.0), "car", msg);
  EXPECT_EQ(msg.header.frame_id, "car");
  EXPECT_EQ(msg.twist.twist.linear.x, 8.0);
  EXPECT_EQ(msg.twist.twist.linear.y, 0.1);
  EXPECT_EQ(msg.twist.twist.angular.z, 0.2);
  const auto& c = msg.twist.covariance;
  EXPECT_EQ(c[0], 1.0);
  EXPECT_EQ(c[1], 2.0);
  EXPECT_EQ(c[5], 3.0);    // vx with yaw rate
  EXPECT_EQ(c[30], 3.0);
  EXPECT_EQ(c[35], 6.0);   // yaw rate
  EXPECT_EQ(c[11], 5.0);   // vy with yaw rate
  EXPECT_EQ(c[14], kUnestimatedVariance);  // vz
  EXPECT_EQ(c[21], kUnestimatedVariance);  // roll rate
  EXPECT_EQ(c[28], kUnestimatedVariance);  // pitch rate

  SensorVelocity s;
  s.status = Status::Ok;
  s.velocity = Eigen::Vector3d(7, -1, 0.5);
  s.covariance = Eigen::Matrix3d::Identity() * 0.01;
  fillSensorTwist(s, ros::Time(3.0), "car", msg);
  EXPECT_EQ(msg.twist.twist.linear.z, 0.5);
  EXPECT_EQ(msg.twist.covariance[7], 0.01);
  for (const int k : {21, 28, 35}) EXPECT_EQ(msg.twist.covariance[k], kUnestimatedVariance);
}

// Six radars, one of them 2 degrees off: it alone is a warning and it is
// left out of the fused motion; a radar without a mounting is an error; the
// fused status reports inlier ratio, residual RMS and the agreement with the
// reported car speed.
TEST(Diagnostics, MisalignedRadarWarnsAndCarSpeedIsCompared)
{
  const std::vector<Mount> mounts = synthetic::sixRadars();
  std::vector<RadarSetup> setups;
  for (std::size_t r = 0; r < mounts.size(); ++r) setups.push_back(setupOf(std::to_string(r), mounts[r]));
  setups.push_back({"7", RadarGeometry()});
  EgoMotionCore core(CoreSettings(), setups);
  std::vector<uint8_t> labels;
  std::vector<FusedEstimate> fused;
  for (int k = 0; k < 30; ++k)
    for (std::size_t r = 0; r < mounts.size(); ++r)
    {
      synthetic::Scene s;
      s.motion = Eigen::Vector4d(10, 0, 0, 0.1);
      s.stamp = 50.0 + 0.1 * k;
      s.seed = static_cast<uint32_t>(100 * k + r);
      s.movingShare = 0.3;
      s.noise = 0.05;
      s.yawErrorDeg = r == 1 ? 2.0 : 0.0;
      core.addCarSpeed(r, s.stamp, 11.5, 0.1);  // 1.5 m/s above the truth
      core.addFrame(r, synthetic::frame(mounts[r], s), labels, fused);
    }

  for (std::size_t r = 0; r < mounts.size(); ++r)
  {
    diagnostic_updater::DiagnosticStatusWrapper status;
    reportRadar(core, r, status);
    if (r == 1)
    {
      EXPECT_EQ(status.level, DiagnosticStatus::WARN);
      EXPECT_NE(status.message.find("mounting yaw off by"), std::string::npos) << status.message;
      EXPECT_NEAR(std::stod(value(status, "yaw offset (deg)")), 2.0, 0.3);
    }
    else
    {
      EXPECT_EQ(status.level, DiagnosticStatus::OK) << r << ": " << status.message;
    }
    EXPECT_EQ(value(status, "yaw reference"), "the other radars");
    EXPECT_NE(value(status, "inlier ratio"), "(missing)");
    EXPECT_NE(value(status, "residual RMS (m/s)"), "(missing)");
  }

  diagnostic_updater::DiagnosticStatusWrapper unknown;
  reportRadar(core, 6, unknown);
  EXPECT_EQ(unknown.level, DiagnosticStatus::ERROR);
  EXPECT_NE(unknown.message.find("mounting unknown"), std::string::npos);

  diagnostic_updater::DiagnosticStatusWrapper vehicle;
  reportVehicle(core, vehicle);
  EXPECT_EQ(vehicle.level, DiagnosticStatus::WARN);
  EXPECT_NE(vehicle.message.find("differs from the reported car speed"), std::string::npos) << vehicle.message;
  EXPECT_NEAR(std::stod(value(vehicle, "vx - reported car speed (m/s)")), -1.5, 0.1);
  EXPECT_NEAR(std::stod(value(vehicle, "inlier ratio")), 0.7, 0.05);
  EXPECT_NEAR(std::stod(value(vehicle, "residual RMS (m/s)")), 0.05, 0.02);
  EXPECT_NEAR(std::stod(value(vehicle, "yaw rate (deg/s)")), 5.73, 0.5);
  // The turned radar is left out of the fused motion.
  EXPECT_EQ(value(vehicle, "left out (mounting yaw off)"), "1");
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
