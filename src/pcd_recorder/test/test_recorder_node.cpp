// The recorder program against a real master: radars published from here,
// PCD files and "RD_pcl_sum" checked.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <pcl/io/pcd_io.h>
#include <pcd_player/pcd_check.h>
#include <pcd_player/point_types.h>
#include <radar_msgs/RadarTarget.h>
#include <radar_test_support/processes.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <sensor_msgs/point_cloud2_iterator.h>

using radar_test_support::ChildProcess;
using radar_test_support::countOf;
using radar_test_support::waitUntil;

namespace
{
// Collects the names of regular `.pcd` entries only; a name of exactly ".pcd" is skipped by the
// length test, and a folder that cannot be opened gives an empty list rather than a failure.
std::vector<std::string> pcdFilesIn(const std::string& dir)
{
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str()))
  {
    while (const dirent* e = ::readdir(d))
    {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pcd") == 0) names.push_back(name);
    }
    ::closedir(d);
  }
  // Sorting puts stamps with the same number of integer digits in time order, so front() is the
  // oldest file and back() the newest in every test here.
  std::sort(names.begin(), names.end());
  return names;
}

// Builds the file name the recorder is expected to give a cycle: "%f" keeps six decimals, so stamp
// 1000.05 becomes "1000.050000.pcd".
std::string stampName(double stamp)
{
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%f.pcd", stamp);
  return buf;
}

// Frame n of a radar: `count` points whose values tell radar, frame and point apart.
radar_msgs::RadarTarget makeFrame(int radar, double stamp, int count)
{
  radar_msgs::RadarTarget f;
  f.header.stamp.fromSec(stamp);
  f.header.frame_id = "RD_" + std::to_string(radar);
  // Deliberately wrong radar number: the checks on radarId in the files prove the recorder ignores
  // this field.
  f.radarID = 9;  // the recorder takes the radar number from the topic, not from here
  f.targetNum = static_cast<uint32_t>(count);
  for (int k = 0; k < count; ++k)
  {
    // Each field mixes in radar and point index so a stored point can be traced back; for radar 1,
    // point 2 gets x 12.0, y 0, z 0.75 and snr 32.
    f.x.push_back(10.0f + radar + 0.5f * k);
    f.y.push_back(-2.0f + k);
    f.z.push_back(0.25f * (k + 1));
    f.v.push_back(-1.5f * (k + 1));
    f.snr.push_back(20.0f + radar * 10 + k);
    f.power.push_back(50.0f + k);
    f.motion_state.push_back(static_cast<uint16_t>(k % 2));
    f.azimuth.push_back(0);
    f.elevation.push_back(0);
  }
  return f;
}

class RecorderNode : public ::testing::Test
{
protected:
  // Creates the scratch folder and the two calibration files, and advertises both radar topics
  // before any recorder starts, so connected() can wait for the recorder's subscriptions.
  void SetUp() override
  {
    dir = radar_test_support::makeTempDir("pcd_recorder");
    out = dir + "/out";
    ASSERT_EQ(std::system(("mkdir -p " + out).c_str()), 0);
    // Radar 0: the reverse file undoes exactly what the forward file does.
    // Radar 1: no reverse entry; forward shift (1, 2, 3) turned by 90 degrees.
    std::ofstream(dir + "/forward.conf") << "# forward\nRadar4D_0=0.5,0.25,0.1,20,-10,5\nRadar4D_1=1,2,3,90,0,0\n";
    // Reverse file names only radar 0, so radar 1 is stitched with the forward mounting alone.
    std::ofstream(dir + "/reverse.conf") << "Radar4D_0=0.5,0.25,0.1,20,-10,5\n";
    for (int r = 0; r < 2; ++r)
      pubs[r] = nh.advertise<radar_msgs::RadarTarget>("Radar_point_" + std::to_string(r), 10);
  }

  void TearDown() override
  {
    // The child process is released before its output folder is removed.
    node.reset();
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
  }

  void startRecorder(int rdNum, int rdFreq) { startRecorder(rdNum, rdFreq, out); }

  // Every run writes PCD files and publishes the summed cloud, and reads both calibration files
  // from the scratch folder; only the radar count, the cycle rate and the output folder vary.
  void startRecorder(int rdNum, int rdFreq, const std::string& outputPath)
  {
    // A fresh node name each time: private parameters outlive their node on the master.
    static int run = 0;
    node.reset(new ChildProcess(NODE_PROGRAM, {"__name:=recorder_under_test_" + std::to_string(++run), "_rd_num:=" + std::to_string(rdNum),
                                               "_rd_freq:=" + std::to_string(rdFreq), "_pcd_recorder:=1",
                                               "_pcl_show:=1", "_output_path:=" + outputPath,
                                               "_calib_file_path:=" + dir + "/forward.conf",
                                               "_calib_file_reversed_path:=" + dir + "/reverse.conf"}));
  }

  // True once each of the first `radars` publishers has a subscriber, waiting up to 30 s and
  // spinning callbacks meanwhile; a recorder that subscribes late would otherwise miss the first
  // frames.
  bool connected(int radars)
  {
    return waitUntil(
        [&] {
          for (int r = 0; r < radars; ++r)
            if (pubs[r].getNumSubscribers() == 0) return false;
          return true;
        },
        30.0, [] { ros::spinOnce(); });
  }

  // EXPECT rather than ASSERT because gtest's fatal assertions need a void function; a failed load
  // returns an empty cloud and the caller's size checks then fail.
  static pcl::PointCloud<PointRd> load(const std::string& path)
  {
    pcl::PointCloud<PointRd> cloud;
    EXPECT_EQ(pcl::io::loadPCDFile<PointRd>(path, cloud), 0) << path;
    return cloud;
  }

  // Shared by every test: the publishers stay advertised for the fixture's lifetime and `node`
  // holds at most one recorder at a time.
  ros::NodeHandle nh;
  ros::Publisher pubs[2];
  std::string dir;
  std::string out;
  std::unique_ptr<ChildProcess> node;
};
}  // namespace

TEST_F(RecorderNode, TwoRadarsGiveOneFilePerCycleWithBothRadars)
{
  std::vector<sensor_msgs::PointCloud2> sums;
  // Subscribed before the recorder starts, so the first summed cloud of a cycle is not missed; the
  // callback runs only inside ros::spinOnce().
  ros::Subscriber sumSub = nh.subscribe<sensor_msgs::PointCloud2>(
      "RD_pcl_sum", 100, [&](const sensor_msgs::PointCloud2::ConstPtr& m) { sums.push_back(*m); });
  startRecorder(2, 2);
  ASSERT_TRUE(connected(2)) << node->output();

  // Both radars at 20 Hz, the recorder at 2 Hz: several frames per radar per cycle.
  std::map<double, radar_msgs::RadarTarget> sent[2];
  double stamp = 1000.0;
  ros::WallRate rate(20.0);
  const bool enough = waitUntil(
      [&] {
        int both = 0;
        for (const std::string& name : pcdFilesIn(out))
        {
          // A file may still be being written; it is looked at again later.
          // PCL's reader can crash on a file cut short, so the player's check
          // comes first.
          const std::string path = out + "/" + name;
          pcl::PointCloud<PointRd> cloud;
          if (!pcdFileProblem(path).empty() || pcl::io::loadPCDFile<PointRd>(path, cloud) != 0) continue;
          std::set<uint32_t> ids;
          for (const PointRd& p : cloud) ids.insert(p.radarId);
          if (ids.size() == 2) ++both;
        }
        // Done once three readable files hold points of both radars and at least one summed cloud
        // has arrived.
        return both >= 3 && !sums.empty();
      },
      60.0,
      [&] {
        for (int r = 0; r < 2; ++r)
        {
          // Radar 1's stamp is 1 ms later so the two radars' frames in one file have different
          // timestamps; radar 0 sends 2 points, radar 1 sends 3.
          const radar_msgs::RadarTarget f = makeFrame(r, stamp + 0.001 * r, r == 0 ? 2 : 3);
          sent[r][f.header.stamp.toSec()] = f;
          pubs[r].publish(f);
        }
        stamp += 0.05;
        ros::spinOnce();
        rate.sleep();
      });
  ASSERT_TRUE(enough) << node->output();
  // The recorder is stopped before the final pass so no file is still being written while it is
  // loaded.
  node->stop();

  const std::vector<std::string> files = pcdFilesIn(out);
  int withBoth = 0;
  for (const std::string& name : files)
  {
    SCOPED_TRACE(name);
    const pcl::PointCloud<PointRd> cloud = load(out + "/" + name);
    std::map<uint32_t, std::vector<PointRd>> perRadar;
    for (const PointRd& p : cloud) perRadar[p.radarId].push_back(p);
    ASSERT_FALSE(perRadar.empty());
    if (perRadar.size() == 2) ++withBoth;
    double highestStamp = 0;
    // std::map walks radar ids in ascending order, so after the loop highestStamp holds the stamp
    // of the highest radar present.
    for (const auto& radar : perRadar)
    {
      const uint32_t r = radar.first;
      ASSERT_LT(r, 2u);
      const std::vector<PointRd>& pts = radar.second;
      // One frame per radar and cycle, all its points, in order.
      const double frameStamp = pts[0].timestamp;
      highestStamp = frameStamp;
      const auto found = std::find_if(sent[r].begin(), sent[r].end(),
                                      [&](const std::pair<const double, radar_msgs::RadarTarget>& s) {
                                        return std::fabs(s.first - frameStamp) < 1e-6;
                                      });
      ASSERT_NE(found, sent[r].end()) << "radar " << r << " stamp " << frameStamp;
      const radar_msgs::RadarTarget& f = found->second;
      ASSERT_EQ(pts.size(), f.targetNum);
      for (std::size_t k = 0; k < pts.size(); ++k)
      {
        const PointRd& p = pts[k];
        EXPECT_NEAR(p.timestamp, frameStamp, 1e-9);
        // Radar 0's reverse entry cancels its forward entry, so its points keep the sent
        // coordinates; radar 1 is turned by 90 degrees and shifted, (x, y, z) to (1 - y, 2 + x, 3
        // + z), e.g. its first point (11, -2, 0.25) becomes (3, 13, 3.25).
        float x = f.x[k], y = f.y[k], z = f.z[k];
        if (r == 1)
        {
          x = 1.0f - f.y[k];
          y = 2.0f + f.x[k];
          z = 3.0f + f.z[k];
        }
        EXPECT_NEAR(p.x, x, 1e-4);
        EXPECT_NEAR(p.y, y, 1e-4);
        EXPECT_NEAR(p.z, z, 1e-4);
        EXPECT_NEAR(p.r_xoy, std::sqrt(x * x + y * y), 1e-4);
        // Plain arc tangents of the ratios, in degrees, matching the recorder's derived angles.
        EXPECT_NEAR(p.azimuth, std::atan(y / x) * 180 / M_PI, 1e-3);
        EXPECT_NEAR(p.elevation, std::atan(z / x) * 180 / M_PI, 1e-3);
        EXPECT_NEAR(p.v, f.v[k], 1e-5);
        EXPECT_NEAR(p.snr, f.snr[k], 1e-5);
        EXPECT_NEAR(p.power, f.power[k], 1e-5);
        EXPECT_EQ(p.motion_state, f.motion_state[k]);
      }
    }
    // The file is named after the stamp of the highest radar number that delivered points.
    EXPECT_EQ(name, stampName(highestStamp));
  }
  EXPECT_GE(withBoth, 3);

  // PCL's command-line converter takes the recorder's files as they are.
  const std::string converted = dir + "/converted.pcd";
  const std::string command =
      std::string(PCL_CONVERT_TOOL) + " " + out + "/" + files.back() + " " + converted + " 1 > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(load(converted).size(), load(out + "/" + files.back()).size());

  ASSERT_FALSE(sums.empty());
  for (const sensor_msgs::PointCloud2& cloud : sums)
  {
    EXPECT_EQ(cloud.header.frame_id, "car");
    EXPECT_EQ(cloud.height, 1u);
    // Width 2 is radar 0 alone, 3 radar 1 alone, 5 both in one cycle.
    EXPECT_TRUE(cloud.width == 2 || cloud.width == 3 || cloud.width == 5) << cloud.width;
    for (sensor_msgs::PointCloud2ConstIterator<float> it(cloud, "intensity"); it != it.end(); ++it)
      EXPECT_TRUE(*it == 20 || *it == 21 || *it == 30 || *it == 31 || *it == 32) << *it;
  }
  EXPECT_EQ(countOf(node->output(), "Abnormal condition!!!"), 0u);
}

TEST_F(RecorderNode, MissingRadarIsWarnedAndTheOthersAreStitched)
{
  startRecorder(2, 5);
  // Only radar 0 is published here, so only its subscription is waited for.
  ASSERT_TRUE(connected(1)) << node->output();

  // Nobody delivers: a warning every cycle, nothing written.
  ASSERT_TRUE(node->waitForOutput("ros.pcd_recorder: No Radar data received!!!", 30)) << node->output();
  EXPECT_TRUE(pcdFilesIn(out).empty());
  EXPECT_EQ(countOf(node->output(), "Lost radar frames"), 0u);

  double stamp = 2000.0;
  ros::WallRate rate(20.0);
  // Only radar 0 publishes; two files are enough to show the other radars' absence does not stop
  // writing.
  const bool enough = waitUntil([&] { return pcdFilesIn(out).size() >= 2; }, 60.0, [&] {
    pubs[0].publish(makeFrame(0, stamp, 2));
    stamp += 0.05;
    rate.sleep();
  });
  ASSERT_TRUE(enough) << node->output();
  node->stop();

  const std::string output = node->output();
  EXPECT_GE(countOf(output, "ros.pcd_recorder: Lost radar frames!!! Please check the Radar or launch files!!!"),
            1u)
      << output;
  // Absence is reported for each of RD_1 to RD_5 but never for RD_0, which does deliver.
  for (int r = 1; r < 6; ++r)
    EXPECT_GE(countOf(output, "ros.pcd_recorder: No data received from RD_" + std::to_string(r) + " !!!"), 1u)
        << r;
  EXPECT_EQ(countOf(output, "No data received from RD_0 !!!"), 0u);
  // The second look comes before the per-radar report of the same cycle.
  EXPECT_LT(output.find("Lost radar frames"), output.find("No data received from RD_1 !!!"));

  for (const std::string& name : pcdFilesIn(out))
  {
    const pcl::PointCloud<PointRd> cloud = load(out + "/" + name);
    // Each file holds radar 0's two points and nothing else.
    ASSERT_EQ(cloud.size(), 2u) << name;
    for (const PointRd& p : cloud) EXPECT_EQ(p.radarId, 0u) << name;
  }
}

TEST_F(RecorderNode, QueuedFramesOfOneCycleUseOnlyTheOldest)
{
  // One cycle per second, so a burst of frames lands inside one cycle.
  startRecorder(1, 1);
  ASSERT_TRUE(connected(1)) << node->output();
  const std::string idle = "No Radar data received!!!";
  ASSERT_TRUE(node->waitForOutput(idle, 30)) << node->output();

  // Right after an idle cycle has been reported, three frames in one burst.
  const std::size_t idleBefore = countOf(node->output(), idle);
  // Waiting for a fresh idle report places the burst right at the start of a cycle.
  ASSERT_TRUE(waitUntil([&] { return countOf(node->output(), idle) > idleBefore; }, 30)) << node->output();
  // Stamps 100, 101 and 102 with 2, 3 and 4 points, so a file's point count tells which frame it
  // holds.
  for (int n = 0; n < 3; ++n) pubs[0].publish(makeFrame(0, 100.0 + n, 2 + n));

  // Wait until the frames are written and a later cycle found the queue empty again.
  ASSERT_TRUE(waitUntil([&] { return !pcdFilesIn(out).empty(); }, 30)) << node->output();
  const std::size_t idleAfterFile = countOf(node->output(), idle);
  // A further idle cycle after the file proves the queue was left empty, so no later file can
  // appear.
  ASSERT_TRUE(waitUntil([&] { return countOf(node->output(), idle) > idleAfterFile; }, 30)) << node->output();
  node->stop();

  const std::vector<std::string> files = pcdFilesIn(out);
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files.front(), stampName(100.0)) << "the oldest frame is stitched";
  // The oldest frame must be the first file; at most one more file is allowed.
  EXPECT_LE(files.size(), 2u) << "later frames of a cycle are dropped";
  for (const std::string& name : files)
  {
    const pcl::PointCloud<PointRd> cloud = load(out + "/" + name);
    ASSERT_FALSE(cloud.empty());
    // Frame index from the rounded stamp: a file with stamp 101 is frame 1 and must hold 3 points.
    const int frame = static_cast<int>(std::lround(cloud[0].timestamp)) - 100;
    EXPECT_EQ(cloud.size(), static_cast<std::size_t>(2 + frame)) << name << ": one frame, all of its points";
    for (const PointRd& p : cloud) EXPECT_EQ(p.timestamp, cloud[0].timestamp) << name;
  }
}

TEST_F(RecorderNode, CyclesWithoutAFileSayWhy)
{
  struct Case
  {
    // Zero points makes a cycle with nothing to write; the other cases send two points.
    int points;          // per frame of radar 0
    std::string output;  // recorder's output path
    std::string warning;
  };
  std::vector<Case> cases{
      {0, out, "No points from any radar in this cycle: no PCD file written"},
      {2, dir + "/forward.conf", "Cannot write PCD files to " + dir + "/forward.conf: " + dir + "/forward.conf is not a directory"},
  };
  // Mode 0555 lets the folder be read but not written.
  ASSERT_EQ(::mkdir((dir + "/locked").c_str(), 0555), 0);
  // The root user can write into such a folder anyway, so that case would not produce the warning.
  if (::geteuid() != 0)
    cases.push_back({2, dir + "/locked", "Cannot write PCD files to " + dir + "/locked: cannot create files in"});
  else
    std::cout << "running as root, which writes into a directory of mode 555 all the same: that case is left out\n";
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.warning);
    std::vector<sensor_msgs::PointCloud2> sums;
    // A new subscriber per case, collecting into a vector local to that case.
    ros::Subscriber sumSub = nh.subscribe<sensor_msgs::PointCloud2>(
        "RD_pcl_sum", 100, [&](const sensor_msgs::PointCloud2::ConstPtr& m) { sums.push_back(*m); });
    startRecorder(1, 5, c.output);
    ASSERT_TRUE(connected(1)) << node->output();
    double stamp = 3000.0;
    ros::WallRate rate(20.0);
    // The cycles go on: their clouds are published.
    const bool warned = waitUntil(
        [&] { return node->output().find(c.warning) != std::string::npos && !sums.empty(); }, 60, [&] {
          pubs[0].publish(makeFrame(0, stamp, c.points));
          stamp += 0.05;
          ros::spinOnce();
          rate.sleep();
        });
    ASSERT_TRUE(warned) << node->output();
    node->stop();
    // Width is checked on the last summed cloud, which must hold the points sent even though no
    // file could be written.
    EXPECT_EQ(sums.back().width, static_cast<uint32_t>(c.points)) << "the cycle's cloud is still published";
    // Checked in the fixture's normal output folder, which none of these recorders write to.
    EXPECT_TRUE(pcdFilesIn(out).empty());
  }
}

// A leading "~" is the home directory; the folder is created with its parents.
TEST_F(RecorderNode, TildeOutputPathIsCreatedUnderHome)
{
  const std::string home = dir + "/home";
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  const char* realHome = std::getenv("HOME");
  // HOME is changed only while the child is spawned, so the child inherits it and the test process
  // gets its own value back at once.
  const std::string savedHome = realHome ? realHome : "";
  ::setenv("HOME", home.c_str(), 1);
  startRecorder(1, 5, "~/rec/run");
  if (realHome) ::setenv("HOME", savedHome.c_str(), 1); else ::unsetenv("HOME");

  const std::string folder = home + "/rec/run";
  // The start-up line must show "~" expanded to the substitute home and the nested folders.
  ASSERT_TRUE(node->waitForOutput("PCD files are written to " + folder + "\n", 30)) << node->output();
  ASSERT_TRUE(connected(1)) << node->output();
  double stamp = 4000.0;
  ros::WallRate rate(20.0);
  const bool written = waitUntil([&] { return pcdFilesIn(folder).size() >= 2; }, 60, [&] {
    pubs[0].publish(makeFrame(0, stamp, 2));
    stamp += 0.05;
    rate.sleep();
  });
  ASSERT_TRUE(written) << node->output();
  node->stop();
  EXPECT_NE(node->output().find(">>> pcd_path: " + folder + "/"), std::string::npos) << node->output();
  EXPECT_EQ(load(folder + "/" + pcdFilesIn(folder).front()).size(), 2u);
  struct stat info{};
  // Confirms the "~" was not taken literally as a folder name in the scratch folder.
  EXPECT_NE(::stat((dir + "/~").c_str(), &info), 0) << "no folder named ~ in the working directory";
}

// A folder that cannot be created: one error at start-up, none per cycle;
// the cycles go on and the cloud is published.
TEST_F(RecorderNode, UnwritableFolderIsOneErrorNotOnePerCycle)
{
  // A path below a regular file, so the folder can never be created.
  const std::string folder = dir + "/forward.conf/rec";
  std::vector<sensor_msgs::PointCloud2> sums;
  ros::Subscriber sumSub = nh.subscribe<sensor_msgs::PointCloud2>(
      "RD_pcl_sum", 100, [&](const sensor_msgs::PointCloud2::ConstPtr& m) { sums.push_back(*m); });
  startRecorder(1, 10, folder);
  ASSERT_TRUE(connected(1)) << node->output();
  double stamp = 5000.0;
  ros::WallRate rate(20.0);
  // Twenty cycles that each try to write a file.
  const bool cycled = waitUntil([&] { return countOf(node->output(), ">>> pcd_path: " + folder + "/") >= 20; }, 60,
                                [&] {
                                  pubs[0].publish(makeFrame(0, stamp, 2));
                                  stamp += 0.05;
                                  ros::spinOnce();
                                  rate.sleep();
                                });
  ASSERT_TRUE(cycled) << node->output();
  node->stop();
  const std::string output = node->output();
  // Exactly one start-up error giving the cause; the per-file error never appears in these cycles.
  EXPECT_EQ(countOf(output, "Cannot write PCD files to " + folder + ": cannot create " + folder + ": Not a directory"),
            1u)
      << output;
  EXPECT_EQ(countOf(output, "Cannot write PCD file "), 0u) << "the cycles within a minute stay quiet\n" << output;
  EXPECT_EQ(countOf(output, "ros.pcd_recorder: Cannot write PCD files to "), 1u) << output;
  EXPECT_FALSE(sums.empty());
}

// A radar that never sent anything is reported once, not every cycle; the
// cycles go on.
TEST_F(RecorderNode, AnAbsentRadarDoesNotFloodTheConsole)
{
  const auto start = std::chrono::steady_clock::now();
  startRecorder(2, 10);
  ASSERT_TRUE(connected(1)) << node->output();
  double stamp = 6000.0;
  ros::WallRate rate(20.0);
  const bool cycled = waitUntil([&] { return pcdFilesIn(out).size() >= 20; }, 60, [&] {
    pubs[0].publish(makeFrame(0, stamp, 2));
    stamp += 0.05;
    rate.sleep();
  });
  ASSERT_TRUE(cycled) << node->output();
  node->stop();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string output = node->output();
  // At most one line per radar and ten seconds, for twenty cycles or more.
  const std::size_t allowed = 1 + static_cast<std::size_t>(elapsed / 10.0);
  for (int r = 1; r < 6; ++r)
  {
    const std::size_t lines = countOf(output, "No data received from RD_" + std::to_string(r) + " !!!");
    EXPECT_GE(lines, 1u) << r;
    EXPECT_LE(lines, allowed) << r << "\n" << output;
  }
  EXPECT_GE(countOf(output, "Lost radar frames!!!"), 1u);
  EXPECT_LE(countOf(output, "Lost radar frames!!!"), allowed) << output;
}

TEST_F(RecorderNode, BadSettingsAndCalibrationFilesAreReported)
{
  std::string junk;
  // 4096 bytes of arbitrary binary that cannot be read as calibration lines.
  for (int k = 0; k < 4096; ++k) junk += static_cast<char>(k * 37 % 256);
  std::ofstream(dir + "/junk.conf", std::ios::binary) << junk;
  // Four faulty or valid entries: a number with about a million digits, only three fields, a nan
  // field, and a well-formed line.
  std::ofstream(dir + "/bad_lines.conf") << "Radar4D_0=" << std::string(1 << 20, '9') << ",0,0,0,0,0\n"
                                         << "Radar4D_1=1,2,3\nRadar4D_2=nan,0,0,0,0,0\nRadar4D_3=1,0,0,0,0,0\n";
  XmlRpc::XmlRpcValue paths;
  // An array, so the output_path parameter exists but is not text.
  paths[0] = out;

  struct Case
  {
    std::string node;
    std::vector<std::string> args;
    std::map<std::string, XmlRpc::XmlRpcValue> params;
    std::vector<std::string> lines;
    int exitCode;  // 0: runs until stopped
  };
  // Each case names its node, extra arguments, parameters set on the master beforehand, lines
  // expected in the output, and the exit code.
  const std::vector<Case> cases{
      {"recorder_absent",
       {},
       {},
       {"can not access default.conf\n", "can not access default_reversed.conf\n",
        "output_path: ~/data\nrd_num: 6, pcd_recorder: 0, pcl_show: 0\n", "rd_freq: 10\n"},
       0},
      {"recorder_wrong",
       {"_rd_num:=six", "_pcd_recorder:=true", "_pcl_show:=0.5", "_rd_freq:=2.5", "_calib_file_path:=junk.conf",
        "_calib_file_reversed_path:=" + dir},
       {{"output_path", paths}},
       {"parameter /recorder_wrong/output_path is not text; using \"~/data\"\n",
        "parameter /recorder_wrong/rd_num is not an integer; using 6\n",
        "parameter /recorder_wrong/pcd_recorder is not an integer; using 0\n",
        "parameter /recorder_wrong/pcl_show is not an integer; using 0\n",
        "parameter /recorder_wrong/rd_freq is not an integer; using 10\n", "error mode\n",
        "output_path: ~/data\nrd_num: 6, pcd_recorder: 0, pcl_show: 0\n",
        "RD_0 forward (none) 0,0,0,0,0,0  reverse (none) 0,0,0,0,0,0\n", "rd_freq: 10\n"},
       0},
      {"recorder_bad_lines",
       {"_calib_file_path:=bad_lines.conf", "_calib_file_reversed_path:=bad_lines.conf", "_rd_freq:=5.0"},
       {},
       {"Radar4D_0 parameter format abnormal\nRadar4D_1 parameter format abnormal\n"
        "Radar4D_2 parameter format abnormal\n",
        "RD_2 forward (none) 0,0,0,0,0,0", "RD_3 forward 1,0,0,0,0,0  reverse 1,0,0,0,0,0\n", "rd_freq: 5\n"},
       0},
      {"recorder_no_rate",
       {"_rd_freq:=0"},
       {},
       {"\"rd_freq\" must be a positive number of cycles per second, got 0\n"},
       1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.node);
    // Parameters are set before spawning so the node finds them at start-up.
    for (const auto& p : c.params) ros::param::set("/" + c.node + "/" + p.first, p.second);
    std::vector<std::string> args{"__name:=" + c.node};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Unlike startRecorder, the recorder is started with `dir` as the third argument, and no
    // calibration paths are passed except those in the case.
    node.reset(new ChildProcess(NODE_PROGRAM, args, dir));
    if (c.exitCode == 0)
    {
      // The cycle loop runs.
      ASSERT_TRUE(node->waitForOutput("No Radar data received!!!", 60)) << node->output();
      EXPECT_TRUE(node->running());
      EXPECT_EQ(node->stop(), 0) << node->output();
    }
    else
    {
      EXPECT_EQ(node->waitExit(60), c.exitCode) << node->output();
    }
    const std::string output = node->output();
    std::size_t expected = 0;
    for (const std::string& line : c.lines)
    {
      EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
      // Only expected lines starting with "parameter " count as parameter reports; "parameter " is
      // ten characters long.
      expected += line.compare(0, 10, "parameter ") == 0 ? 1 : 0;
    }
    // No more parameter reports than those listed, so well-formed values are not reported.
    EXPECT_EQ(radar_test_support::parameterReports(output).size(), expected) << output;
  }
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  // The master exists for the whole run, before ros::init connects to it.
  radar_test_support::RosMaster master;
  ::setenv("ROSCONSOLE_FORMAT", "${logger}: ${message}", 1);
  ros::init(argc, argv, "test_pcd_recorder", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  // Held until the end so this process's ROS node stays up between tests.
  ros::NodeHandle keepAlive;
  return RUN_ALL_TESTS();
}
