// Prints how long one recorder cycle's work takes: stitching six radar frames
// and writing the PCD file, for a few frame sizes.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "pcd_recorder/pcd_writer.h"
#include "pcd_recorder/point_stitching.h"

namespace
{
// A frame of n targets with x and y varying by index and all other fields constant. targetNum is
// set to n and the stamp is fixed.
radar_msgs::RadarTarget makeFrame(std::size_t n)
{
  radar_msgs::RadarTarget f;
  f.header.stamp.fromSec(1700000000.25);
  f.targetNum = static_cast<uint32_t>(n);
  for (std::size_t k = 0; k < n; ++k)
  {
    f.x.push_back(1.0f + 0.01f * k);
    f.y.push_back(-5.0f + 0.003f * k);
    f.z.push_back(0.5f);
    f.v.push_back(-1.25f);
    f.snr.push_back(18.5f);
    f.power.push_back(60.0f);
    f.motion_state.push_back(1);
  }
  return f;
}

double msSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

int main(int argc, char** argv)
{
  const std::string path = argc > 1 ? argv[1] : "/tmp/pcd_recorder_bench.pcd";
  // The same calibration is passed for both calibration arguments of stitchRadarFrame.
  RadarCalibConfig_ calib;
  calib.x = 3.5f;
  calib.yaw = 0.5f;
  calib.pitch = 0.05f;
  std::printf("%-14s %-10s %-14s %-14s\n", "points/radar", "points", "stitch ms", "write ms");
  for (std::size_t n : {64u, 512u, 2048u, 8192u})
  {
    const radar_msgs::RadarTarget frame = makeFrame(n);
    const int rounds = 10;
    double stitchMs = 0, writeMs = 0;
    std::size_t total = 0;
    for (int r = 0; r < rounds; ++r)
    {
      pcl::PointCloud<pcl::PointXYZI> cloud;
      std::vector<RD_DATA> points;
      auto t0 = std::chrono::steady_clock::now();
      // Six radars are stitched in turn into one cloud and one point list, both fresh each round.
      for (uint32_t radar = 0; radar < 6; ++radar) stitchRadarFrame(frame, radar, calib, calib, &cloud, &points);
      stitchMs += msSince(t0);
      t0 = std::chrono::steady_clock::now();
      std::ostringstream consoleLine;
      // cout is redirected into a string stream during savePcdFile, so anything it prints stays
      // out of the table; it is restored right after.
      std::streambuf* console = std::cout.rdbuf(consoleLine.rdbuf());
      savePcdFile(points, path);
      std::cout.rdbuf(console);
      writeMs += msSince(t0);
      // The points column shows what the last round's stitching kept.
      total = points.size();
    }
    std::printf("%-14zu %-10zu %-14.2f %-14.2f\n", n, total, stitchMs / rounds, writeMs / rounds);
  }
  // The written PCD file is deleted once all sizes are measured.
  std::remove(path.c_str());
  return 0;
}
