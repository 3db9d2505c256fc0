// Prints what one recorder cycle's work costs: stitching six radar frames and
// writing the PCD file, for a few frame sizes; then the PCD writer against
// pcl::io::savePCDFileASCII for the same 50,000 points, written to the same
// directory. Files go to a temporary directory that is removed at the end
// (under argv[1] if given, else under /tmp).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pcd_player/point_types.h>
#include <pcl/io/pcd_io.h>

#include "pcd_recorder/pcd_writer.h"
#include "pcd_recorder/point_stitching.h"

namespace
{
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

// Points spread over the ranges a radar reports, so that the numbers have
// varying lengths.
std::vector<RD_DATA> makePoints(std::size_t n)
{
  std::vector<RD_DATA> points;
  points.reserve(n);
  uint32_t state = 12345;
  auto unit = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  for (std::size_t k = 0; k < n; ++k)
  {
    const float x = 0.5f + 250.0f * unit();
    const float y = -60.0f + 120.0f * unit();
    const float z = -3.0f + 9.0f * unit();
    points.push_back(makeRdData(x, y, z, -40.0f + 80.0f * unit(), 40.0f * unit(), 90.0f * unit(), k % 2,
                                static_cast<uint32_t>(k % 6), 1700000000.0 + 0.05 * static_cast<double>(k / 8192)));
  }
  return points;
}

double msSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The ">>> pcd_path: " console line of every write is kept off the terminal.
bool savePcdFileQuietly(const std::vector<RD_DATA>& points, const std::string& path)
{
  std::ostringstream consoleLine;
  std::streambuf* console = std::cout.rdbuf(consoleLine.rdbuf());
  const bool ok = savePcdFile(points, path);
  std::cout.rdbuf(console);
  return ok;
}

double bestMs(int rounds, const std::function<void()>& work)
{
  double best = 1e300;
  for (int r = 0; r < rounds; ++r)
  {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    best = std::min(best, msSince(t0));
  }
  return best;
}

void printCycleTable(const std::string& path)
{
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
      for (uint32_t radar = 0; radar < 6; ++radar) stitchRadarFrame(frame, radar, calib, calib, &cloud, &points);
      stitchMs += msSince(t0);
      t0 = std::chrono::steady_clock::now();
      savePcdFileQuietly(points, path);
      writeMs += msSince(t0);
      total = points.size();
    }
    std::printf("%-14zu %-10zu %-14.2f %-14.2f\n", n, total, stitchMs / rounds, writeMs / rounds);
  }
}

void printWriterAgainstPcl(const std::string& dir)
{
  const std::size_t n = 50000;
  const int rounds = 5;
  const std::vector<RD_DATA> points = makePoints(n);
  const std::string ours = dir + "/writer.pcd";
  const std::string theirs = dir + "/pcl.pcd";

  bool ok = true;
  const double oursMs = bestMs(rounds, [&] { ok = savePcdFileQuietly(points, ours) && ok; });
  // PCL gets the same points as the file just written holds them.
  pcl::PointCloud<PointRd> cloud;
  ok = pcl::io::loadPCDFile<PointRd>(ours, cloud) == 0 && cloud.size() == n && ok;
  const double pclMs = bestMs(rounds, [&] { ok = pcl::io::savePCDFileASCII(theirs, cloud) == 0 && ok; });
  if (!ok) std::printf("warning: a write failed, the figures below are not meaningful\n");

  const std::vector<RD_DATA> cycle = makePoints(6 * 8192);
  const double cycleMs = bestMs(rounds, [&] { savePcdFileQuietly(cycle, ours); });

  std::printf("\n%zu points, best of %d rounds\n", n, rounds);
  std::printf("%-28s %10.2f ms  %8.1f ns/line\n", "savePcdFile", oursMs, oursMs * 1e6 / n);
  std::printf("%-28s %10.2f ms  %8.1f ns/line\n", "pcl::io::savePCDFileASCII", pclMs, pclMs * 1e6 / n);
  std::printf("%-28s %10.2f x faster\n", "ratio PCL / savePcdFile", pclMs / oursMs);
  std::printf("recorder cycle, 6 radars x 8192 points (%zu lines): %.2f ms per file\n", cycle.size(), cycleMs);
}
}  // namespace

int main(int argc, char** argv)
{
  std::string pattern = std::string(argc > 1 ? argv[1] : "/tmp") + "/pcd_recorder_bench_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data()))
  {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir(name.data());

  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  printCycleTable(dir + "/cycle.pcd");
  printWriterAgainstPcl(dir);

  for (const char* file : {"/cycle.pcd", "/writer.pcd", "/pcl.pcd"}) std::remove((dir + file).c_str());
  ::rmdir(dir.c_str());
  return 0;
}
