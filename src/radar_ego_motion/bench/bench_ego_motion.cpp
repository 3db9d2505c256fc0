// Ego-motion accuracy and speed. Three drives of the simulated radar's world
// (straight at 8 m/s, a curve at 10 deg/s, stop-and-go), seen by one radar
// and by six, with 40% of the points on moving objects and Doppler noise:
// RMS error of the speed and of the yaw rate against the truth, beside an
// oracle in the same run (least squares on exactly the stationary points).
// Then single radar frames over a grid of Doppler noise (0.02 to 0.3 m/s),
// moving share (0 to 40%) and point count (100 to 8192), against the same
// oracle, with the estimates far off. Then the time per 8192-point frame,
// beside the driver's decode of the same frame. The last line is the worst
// ratio of our RMS error to the oracle's, over the drives and the grid.
//
//   radar_ego_motion_bench [--trace FILE] [--timing] [--sweep]
//     --trace FILE  every frame's estimates as CSV
//     --timing      the time per frame alone
//     --sweep       the grid alone
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <radar_common/units.h>
#include <radar_driver/frame_encoder.h>
#include <radar_driver/point_messages.h>
#include <radar_driver/frame_decoder.h>
#include <radar_driver/recording_sink.h>
#include <radar_sim/frame_builder.h>

#include <radar_test_support/best_time.h>
#include "noise_sweep.h"
#include "radar_ego_motion/labelled_cloud.h"
#include "simulated_drive.h"

using namespace radar_ego_motion;

namespace
{

using radar_common::kDegreesPerRadian;

struct Errors
{
  double speed = 0, yawRate = 0;  // RMS, m/s and deg/s
  std::size_t frames = 0, missing = 0;
};

// RMS over the frames of the error of the horizontal velocity (the vehicle
// does not slide: the truth is (speed, 0)) and of the yaw rate.
Errors rms(const std::vector<bench::FrameResult>& results, bool oracle)
{
  Errors e;
  for (const bench::FrameResult& r : results)
  {
    if (!(oracle ? r.oracleEstimated : r.estimated))
    {
      ++e.missing;
      continue;
    }
    const Eigen::Vector4d& x = oracle ? r.oracle : r.estimate;
    e.speed += std::pow(x(kVx) - r.trueSpeed, 2) + std::pow(x(kVy), 2);
    e.yawRate += std::pow((x(kYawRate) - r.trueYawRate) * kDegreesPerRadian, 2);
    ++e.frames;
  }
  if (e.frames > 0)
  {
    e.speed = std::sqrt(e.speed / static_cast<double>(e.frames));
    e.yawRate = std::sqrt(e.yawRate / static_cast<double>(e.frames));
  }
  return e;
}

void writeTrace(std::ofstream& out, const std::string& name, std::size_t radars,
                const std::vector<bench::FrameResult>& results)
{
  for (const bench::FrameResult& r : results)
    out << name << ',' << radars << ',' << r.time << ',' << r.trueSpeed << ',' << r.trueYawRate << ','
        << (r.estimated ? 1 : 0) << ',' << r.estimate(kVx) << ',' << r.estimate(kVy) << ',' << r.estimate(kYawRate)
        << ',' << r.oracle(kVx) << ',' << r.oracle(kVy) << ',' << r.oracle(kYawRate) << '\n';
}

// Time per 8192-point frame: ours against the driver's decode of that frame.
void timeFullFrame()
{
  radar_sim::SceneConfig config;
  config.drive = radar_sim::DriveProfile::Straight;
  config.movingFraction = 0.4f;
  config.dopplerNoise = 0.1f;
  config.groundClutter = 6000;
  const radar_sim::Mounting front = bench::sixRadarMountings()[0];
  const radar_sim::SceneFrame scene = radar_sim::Scene(config).frame(2.0, 20, front);

  radar_sim::FrameContext context;
  context.mounting = front;
  context.radarTimeS = 1000;
  radar_driver::FrameDescription frame = radar_sim::buildFrame(scene, context);

  // Frames of consecutive IDs, so the driver's frame checks see a stream.
  const int rounds = 10, repeats = 10;
  std::vector<std::vector<radar_msgs::udp_packet>> frames(rounds * repeats + 1);
  for (std::size_t f = 0; f < frames.size(); ++f)
  {
    frame.header.frameId = static_cast<uint32_t>(f + 1);
    frame.frameNumber = static_cast<uint16_t>(f + 1);
    for (const radar_driver::Datagram& d : radar_driver::encodeFrame(frame, 1400))
    {
      radar_msgs::udp_packet packet;
      std::copy(d.begin(), d.end(), packet.data.begin());
      packet.length = static_cast<uint32_t>(d.size());
      frames[f].push_back(packet);
    }
  }

  // The message the driver makes of it, as the node receives it.
  radar_driver::DriverParameters params;
  radar_driver::RecordingSink kept;
  {
    radar_driver::FrameDecoder decoder(params, kept);
    for (radar_msgs::udp_packet& packet : frames[0])
    {
      packet.header.stamp = ros::Time(1000, 0);
      decoder.parseRadar(packet);
    }
  }
  const radar_msgs::RadarTarget msg = kept.points.last;
  if (kept.points.count != 1 || msg.targetNum != radar_driver::kMaxPoints)
  {
    std::printf("the 8192-point frame was not decoded (%u points)\n", msg.targetNum);
    return;
  }

  radar_driver::RecordingSink sink;
  sink.keepMessages = false;
  radar_driver::FrameDecoder driver(params, sink);
  std::size_t next = 1;
  uint32_t stampSec = 1001;
  const double frameUs = bestMicroseconds(rounds, repeats, [&] {
    for (radar_msgs::udp_packet& packet : frames[next])
    {
      packet.header.stamp = ros::Time(stampSec, 0);
      driver.parseRadar(packet);
    }
    next = next % (frames.size() - 1) + 1;
    ++stampSec;
  });

  const std::vector<uint8_t>& store = frame.sections[0].payload;
  radar_driver::PointFrameInfo info;
  info.frameIdText = "RD_0";
  const radar_common::MountingTransform identity(0, 0, 0, 0, 0, 0);
  radar_msgs::RadarTarget decoded;
  const double pointsUs = bestMicroseconds(rounds, repeats * 2, [&] {
    radar_driver::fillRadarTargetNew(store.data(), radar_driver::kMaxPoints, identity, info, decoded);
  });

  RadarCalibConfig_ calibration;
  calibration.valid = true;
  calibration.x = front.x;
  calibration.z = front.z;
  EgoMotionCore core(CoreSettings(), {{"0", RadarGeometry(calibration, EgoTransform())}});
  std::vector<uint8_t> labels;
  std::vector<FusedEstimate> fused;
  sensor_msgs::PointCloud2 cloud;
  std::size_t inliers = 0;
  const double estimateUs = bestMicroseconds(rounds, repeats * 2, [&] {
    fused.clear();
    inliers = core.addFrame(0, msg, labels, fused).inliers;
  });
  const double withCloudUs = bestMicroseconds(rounds, repeats * 2, [&] {
    fused.clear();
    core.addFrame(0, msg, labels, fused);
    fillLabelledCloud(msg, core.setup(0).geometry, labels, "car", cloud);
  });

  std::printf("\n8192-point frame (40%% moving, Doppler noise 0.1 m/s, %zu inliers), time per frame:\n", inliers);
  std::printf("  driver: point section decode and fill          %8.1f us\n", pointsUs);
  std::printf("  driver: whole frame (assembly, walk, messages) %8.1f us\n", frameUs);
  std::printf("  ego motion: estimate, fusion and labels        %8.1f us  (%.2f x the point decode, %.2f x the "
              "whole frame)\n",
              estimateUs, estimateUs / pointsUs, estimateUs / frameUs);
  std::printf("  ego motion: the same and the labelled cloud    %8.1f us  (%.2f x the point decode, %.2f x the "
              "whole frame)\n",
              withCloudUs, withCloudUs / pointsUs, withCloudUs / frameUs);
}

// The grid of single frames; returns the worst ratio to the oracle.
double sweep()
{
  const double noises[] = {0.02, 0.05, 0.1, 0.2, 0.3};
  const double shares[] = {0.0, 0.1, 0.2, 0.4};
  const std::size_t sizes[] = {100, 1000, 8192};
  const std::size_t frames = 200;
  std::printf("\nsingle frames, %zu per cell, the six radars in turn at 2 to 25 m/s and up to 0.3 rad/s; half the "
              "moving points on car-sized objects:\n",
              frames);
  std::printf("RMS of the horizontal velocity error (m/s) over the frames we estimated; gross: estimates more than "
              "0.5 m/s off; >3 sigma: more than 3 standard deviations of their own covariance off\n");
  std::printf("%6s %7s %6s %8s %9s %6s %13s %16s %8s %9s\n", "noise", "moving", "points", "RMS", "oracle", "ratio",
              "gross/oracle", ">3 sigma/oracle", "missing", "time us");
  double worst = 0.0;
  uint32_t seed = 1;
  bench::SweepResult total;
  for (const std::size_t points : sizes)
    for (const double noise : noises)
      for (const double share : shares)
      {
        const bench::SweepResult r = bench::runSweepCell({noise, share, points}, frames, seed++);
        const double ratio = r.rms / r.oracleRms;
        worst = std::max(worst, ratio);
        total.frames += r.frames;
        total.missing += r.missing;
        total.gross += r.gross;
        total.oracleGross += r.oracleGross;
        total.beyond3Sigma += r.beyond3Sigma;
        total.oracleBeyond3Sigma += r.oracleBeyond3Sigma;
        std::printf("%6.2f %6.0f%% %6zu %8.4f %9.4f %6.3f %6zu/%-6zu %8zu/%-7zu %8zu %9.1f\n", noise, 100.0 * share,
                    points, r.rms, r.oracleRms, ratio, r.gross, r.oracleGross, r.beyond3Sigma, r.oracleBeyond3Sigma,
                    r.missing, r.microseconds);
      }
  std::printf("all %zu frames: %zu gross (oracle %zu), %zu beyond 3 sigma (oracle %zu), %zu without an estimate; "
              "worst ratio %.3f\n",
              total.frames, total.gross, total.oracleGross, total.beyond3Sigma, total.oracleBeyond3Sigma, total.missing,
              worst);
  return worst;
}

}  // namespace

int main(int argc, char** argv)
{
  std::string tracePath;
  bool timingOnly = false, sweepOnly = false;
  for (int i = 1; i < argc; ++i)
  {
    if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc)
      tracePath = argv[++i];
    else if (std::strcmp(argv[i], "--timing") == 0)
      timingOnly = true;
    else if (std::strcmp(argv[i], "--sweep") == 0)
      sweepOnly = true;
    else
    {
      std::fprintf(stderr, "usage: %s [--trace FILE] [--timing] [--sweep]\n", argv[0]);
      return 2;
    }
  }
  std::ofstream trace;
  if (!tracePath.empty())
  {
    trace.open(tracePath);
    if (!trace)
    {
      std::fprintf(stderr, "cannot write %s\n", tracePath.c_str());
      return 1;
    }
    trace << "drive,radars,time_s,true_speed,true_yaw_rate,estimated,vx,vy,yaw_rate,oracle_vx,oracle_vy,"
             "oracle_yaw_rate\n";
  }

  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  if (timingOnly)
  {
    timeFullFrame();
    return 0;
  }
  if (sweepOnly)
  {
    std::printf("\nworst ratio to oracle: %.3f\n", sweep());
    return 0;
  }
  const bench::DriveSettings settings;
  std::printf("drives of %.0f s at %.0f frames/s, %.0f%% of the points on moving objects, Doppler noise %.2f m/s\n",
              settings.seconds, settings.rate, 100.0 * settings.movingFraction, settings.dopplerNoise);
  std::printf("speed: RMS of the horizontal velocity error (m/s); yaw rate: RMS error (deg/s); oracle: least "
              "squares on exactly the stationary points\n\n");
  std::printf("%-20s %6s %7s %9s %9s %6s %10s %9s %6s %8s\n", "drive", "radars", "frames", "speed", "oracle", "ratio",
              "yaw rate", "oracle", "ratio", "missing");

  const bench::DriveCase drives[] = {{"straight 8 m/s", radar_sim::DriveProfile::Straight, 8.0, 0.0},
                                     {"curve 10 deg/s", radar_sim::DriveProfile::Curve, 8.0, 10.0},
                                     {"stop-and-go 8 m/s", radar_sim::DriveProfile::StopAndGo, 8.0, 0.0}};
  const std::vector<radar_sim::Mounting> six = bench::sixRadarMountings();
  const std::vector<std::vector<radar_sim::Mounting>> rigs{{six[0]}, six};
  double worst = 0.0;
  for (const bench::DriveCase& drive : drives)
    for (const std::vector<radar_sim::Mounting>& rig : rigs)
    {
      const std::vector<bench::FrameResult> results = bench::simulateDrive(drive, rig, settings);
      const Errors ours = rms(results, false), oracle = rms(results, true);
      const double speedRatio = ours.speed / oracle.speed, yawRatio = ours.yawRate / oracle.yawRate;
      worst = std::max({worst, speedRatio, yawRatio});
      // A frame without an estimate is no match for the oracle.
      if (ours.missing > 0) worst = std::numeric_limits<double>::infinity();
      std::printf("%-20s %6zu %7zu %9.4f %9.4f %6.3f %10.4f %9.4f %6.3f %8zu\n", drive.name.c_str(), rig.size(),
                  results.size(), ours.speed, oracle.speed, speedRatio, ours.yawRate, oracle.yawRate, yawRatio,
                  ours.missing);
      if (trace.is_open()) writeTrace(trace, drive.name, rig.size(), results);
    }

  worst = std::max(worst, sweep());
  timeFullFrame();
  std::printf("\nworst ratio to oracle: %.3f\n", worst);
  return 0;
}
