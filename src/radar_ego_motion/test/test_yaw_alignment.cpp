// A radar mounted 2 degrees off its calibration is found within 0.3 degrees,
// against the reported car speed (one radar) or the other radars (six).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "radar_ego_motion/ego_motion_core.h"
#include "synthetic_points.h"

using namespace radar_ego_motion;
using synthetic::Mount;

namespace
{

// Converts the alignment offset from radians to degrees, so that the tolerances below (0.3 and
// 1.0) are in degrees.
constexpr double kRadToDeg = 57.29577951308232;

// Each radar is named by its index as a string and calibrated at its nominal mount. Those indices
// are the ones later passed to addFrame and state.
EgoMotionCore makeCore(const std::vector<Mount>& mounts)
{
  std::vector<RadarSetup> setups;
  for (std::size_t r = 0; r < mounts.size(); ++r)
    setups.push_back({std::to_string(r), RadarGeometry(synthetic::calibration(mounts[r]), EgoTransform())});
  return EgoMotionCore(CoreSettings(), setups);
}

// `cycles` frames of every radar, the one at `misaligned` turned by
// `errorDeg`; with `carSpeed` the radars report the true speed and yaw rate.
void drive(EgoMotionCore& core, const std::vector<Mount>& mounts, std::size_t misaligned, double errorDeg,
           const Eigen::Vector4d& motion, bool carSpeed, int cycles = 40)
{
  // Output buffers reused across every frame; nothing in these tests reads them.
  std::vector<uint8_t> labels;
  std::vector<FusedEstimate> fused;
  for (int k = 0; k < cycles; ++k)
  {
    // Ten cycles per second starting at 100 s, and every radar of one cycle shares the stamp; the
    // default 40 cycles span 4 s.
    const double stamp = 100.0 + 0.1 * k;
    for (std::size_t r = 0; r < mounts.size(); ++r)
    {
      synthetic::Scene scene;
      scene.motion = motion;
      scene.movingShare = 0.4;
      scene.noise = 0.1;
      // Every radar and cycle gets its own points, e.g. radar 2 at cycle 5 gives seed 2006. The
      // seeds stay distinct while cycles stay below 1000.
      scene.seed = static_cast<uint32_t>(1000 * r + k + 1);
      scene.stamp = stamp;
      // Only the frame is turned; the calibration given to the core stays nominal, so the turn
      // shows up as a yaw offset of that radar.
      scene.yawErrorDeg = r == misaligned ? errorDeg : 0.0;
      // The car speed is stamped one cycle (0.1 s) before the frame and is added before that
      // frame. It carries only forward speed and yaw rate from the true motion.
      if (carSpeed) core.addCarSpeed(r, stamp - 0.1, motion(0), motion(3));
      core.addFrame(r, synthetic::frame(mounts[r], scene), labels, fused);
    }
  }
}

}  // namespace

// A single radar on the front axis, driving straight at 8 m/s. The misaligned flag is expected
// exactly when the error is nonzero, so the 0.0 case checks that no alignment error is reported.
TEST(YawAlignment, OneRadarAgainstTheReportedCarSpeed)
{
  const std::vector<Mount> mounts{{3.8, 0, 0.6, 0}};
  for (const double error : {2.0, -2.0, 0.0})
  {
    EgoMotionCore core = makeCore(mounts);
    drive(core, mounts, 0, error, Eigen::Vector4d(8, 0, 0, 0), true);
    const RadarState& s = core.state(0);
    ASSERT_TRUE(s.alignment.known()) << error;
    EXPECT_EQ(s.reference, Reference::CarSpeed);
    EXPECT_NEAR(s.alignment.offsetRad() * kRadToDeg, error, 0.3);
    EXPECT_EQ(s.alignment.misaligned(), error != 0.0) << error;
  }
}

// Radars 2 and 4 each take a turn as the misaligned one. The motion includes a yaw rate of about
// 10 degrees per second, and no car speed is given.
TEST(YawAlignment, SixRadarsInACurveAgainstEachOther)
{
  const std::vector<Mount> mounts = synthetic::sixRadars();
  for (const std::size_t misaligned : {std::size_t(2), std::size_t(4)})
  {
    EgoMotionCore core = makeCore(mounts);
    drive(core, mounts, misaligned, 2.0, Eigen::Vector4d(8, 0, 0, 0.1745), false);
    for (std::size_t r = 0; r < mounts.size(); ++r)
    {
      const RadarState& s = core.state(r);
      ASSERT_TRUE(s.alignment.known()) << r;
      EXPECT_EQ(s.reference, Reference::OtherRadars);
      const double offset = s.alignment.offsetRad() * kRadToDeg;
      if (r == misaligned)
      {
        EXPECT_NEAR(offset, 2.0, 0.3) << r;
        EXPECT_TRUE(s.alignment.misaligned());
      }
      else
      {
        // Radars that were not turned get a looser bound of 1 degree, but none of them may be
        // flagged.
        EXPECT_LT(std::fabs(offset), 1.0) << r;
        EXPECT_FALSE(s.alignment.misaligned()) << r;
      }
    }
  }
}

// Slow frames carry no sample: the angle of a velocity near zero is noise.
TEST(YawAlignment, StandingOrSlowFramesAreNotSamples)
{
  const std::vector<Mount> mounts{{3.8, 0, 0.6, 0}};
  EgoMotionCore core = makeCore(mounts);
  // 1 m/s with car speed reported and a 2-degree error present: none of the 40 cycles may add a
  // sample.
  drive(core, mounts, 0, 2.0, Eigen::Vector4d(1.0, 0, 0, 0), true);
  EXPECT_EQ(core.state(0).alignment.samples(), 0u);
  EXPECT_FALSE(core.state(0).alignment.known());
}
