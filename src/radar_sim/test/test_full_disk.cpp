// Every program that writes files, on a small tmpfs that fills up while it
// runs: no empty, partial or temporary file is left; what was finished reads
// back whole (PCL, rosbag); the failure is said once, with path and reason.
// One-shot programs end with status 1; the long-running nodes carry on,
// write nothing while the disk is full and write again once there is room.
// Needs root for the tmpfs; skips otherwise.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <diagnostic_msgs/DiagnosticArray.h>
#include <pcd_player/pcd_check.h>
#include <pcd_player/point_types.h>
#include <pcl/io/pcd_io.h>
#include <radar_msgs/RadarTarget.h>
#include <radar_test_support/processes.h>
#include <radar_test_support/small_disk.h>
#include <ros/ros.h>
#include <rosbag/bag.h>
#include <rosbag/view.h>

#include <radar_test_support/socket_driver.h>

using radar_test_support::ChildProcess;
using radar_test_support::countOf;
using radar_test_support::SmallDisk;
using radar_test_support::waitUntil;

namespace
{

constexpr uint64_t kDiskBytes = 2 << 20;
const std::string kNoSpace = ": No space left on device";

bool spinUntil(const std::function<bool()>& condition, double seconds)
{
  return waitUntil(condition, seconds, [] { ros::spinOnce(); });
}

// Entries of a directory but the disk's filler, with their sizes.
std::vector<std::pair<std::string, off_t>> entriesOf(const std::string& dir)
{
  std::vector<std::pair<std::string, off_t>> found;
  for (const std::string& name : radar_test_support::directoryEntries(dir))
  {
    if (name == "filler") continue;
    struct stat st{};
    ::stat((dir + "/" + name).c_str(), &st);
    found.emplace_back(name, st.st_size);
  }
  return found;
}

// What is wrong with the files left in `dir`: hidden (temporary) or empty ones.
std::string leftovers(const std::string& dir)
{
  std::string problems;
  for (const auto& e : entriesOf(dir))
    if (e.first[0] == '.' || e.second == 0) problems += " " + e.first + " (" + std::to_string(e.second) + " bytes)";
  return problems;
}

// The number after `prefix` in `text`; -1 when the prefix is missing.
long long numberAfter(const std::string& text, const std::string& prefix)
{
  const size_t at = text.find(prefix);
  return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + prefix.size());
}

// PCD files in `dir` that do not read back whole: their problem, by name.
std::string brokenPcdFiles(const std::string& dir, size_t& count)
{
  std::string broken;
  count = 0;
  for (const auto& e : entriesOf(dir))
  {
    const std::string path = dir + "/" + e.first;
    const std::string problem = pcdFileProblem(path);
    pcl::PointCloud<PointRd> cloud;
    if (!problem.empty())
      broken += " " + e.first + ": " + problem;
    else if (pcl::io::loadPCDFile<PointRd>(path, cloud) != 0 || cloud.empty() || cloud.size() != cloud.width)
      broken += " " + e.first + ": PCL cannot read it whole";
    ++count;
  }
  return broken;
}

size_t messagesInBag(const std::string& path)
{
  try
  {
    rosbag::Bag bag(path, rosbag::bagmode::Read);
    return rosbag::View(bag).size();
  }
  catch (const rosbag::BagException& e)
  {
    ADD_FAILURE() << path << ": " << e.what();
    return 0;
  }
}

// Frame `n` of radar 0 with 60 points, as the driver publishes it.
radar_msgs::RadarTarget recorderFrame(double stamp)
{
  radar_msgs::RadarTarget f;
  f.header.stamp.fromSec(stamp);
  f.header.frame_id = "RD_0";
  f.targetNum = 60;
  for (int k = 0; k < 60; ++k)
  {
    f.x.push_back(10.0f + 0.5f * k);
    f.y.push_back(-2.0f + k);
    f.z.push_back(0.25f * k);
    f.v.push_back(-1.5f * (k + 1));
    f.snr.push_back(20.0f + k);
    f.power.push_back(50.0f + k);
    f.motion_state.push_back(static_cast<uint16_t>(k % 2));
    f.azimuth.push_back(0.125f * k);
    f.elevation.push_back(0.0625f * k);
  }
  return f;
}

class FullDisk : public ::testing::Test
{
protected:
  void SetUp() override
  {
    disk.reset(new SmallDisk(kDiskBytes, "full_disk"));
    if (!disk->mounted()) GTEST_SKIP() << "a full disk needs a small tmpfs: " << disk->why();
    work = radar_test_support::makeTempDir("full_disk_work");
  }
  void TearDown() override
  {
    disk.reset();
    if (!work.empty())
    {
      EXPECT_EQ(std::system(("rm -rf " + work).c_str()), 0);
    }
  }

  std::unique_ptr<SmallDisk> disk;
  std::string work;  // on the real disk
};

TEST_F(FullDisk, OneShotProgramsEndWithStatusOneAndKeepWhatTheyFinished)
{
  // A capture several times the disk's size, made on the real disk.
  const std::string capture = work + "/drive.pcap";
  ChildProcess sim(SIM_PROGRAM, {"--pcap", capture, "--no-send", "--frames", "300", "--rate", "10"});
  ASSERT_EQ(sim.waitExit(120), 0) << sim.output();

  struct Case
  {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    std::string failedFile;  // the file the error line names, from its start
    std::string keptLine;    // the summary of what is left, up to its count; empty: nothing is left
    // What reads back whole of the output, and why not all of it.
    std::function<size_t(std::string& broken)> readBack;
  };
  const std::string d = disk->dir();
  const std::vector<Case> cases{
      {"radar_convert --bag", CONVERT_PROGRAM, {capture, "--bag", d + "/out.bag", "--quiet"}, d + "/out.bag",
       "radar_convert: kept " + d + "/out.bag, closed and indexed: the ",
       [&](std::string&) { return messagesInBag(d + "/out.bag"); }},
      {"radar_convert --pcd", CONVERT_PROGRAM, {capture, "--pcd", d + "/pcd", "--quiet"}, d + "/pcd/",
       "radar_convert: kept the ", [&](std::string& broken) {
         size_t count = 0;
         broken = brokenPcdFiles(d + "/pcd", count);
         return count;
       }},
      {"radar_sim --pcap", SIM_PROGRAM, {"--pcap", d + "/drive.pcap", "--no-send", "--frames", "3000"},
       d + "/drive.pcap", "", [&](std::string&) { return entriesOf(d).size(); }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ChildProcess program(c.program, c.args);
    EXPECT_EQ(program.waitExit(120), 1) << program.output();
    const std::string output = program.output();
    const std::string name = c.program == SIM_PROGRAM ? "radar_sim: " : "radar_convert: ";
    EXPECT_EQ(countOf(output, name + "cannot write " + c.failedFile), 1u) << output;
    EXPECT_EQ(countOf(output, kNoSpace), 1u) << output;
    EXPECT_EQ(countOf(output, name + "wrote "), 0u) << "no success line\n" << output;
    std::string broken;
    const size_t readable = c.readBack(broken);
    EXPECT_EQ(broken, "");
    if (c.keptLine.empty())
    {
      EXPECT_EQ(readable, 0u) << "an unfinished file is removed";
    }
    else
    {
      EXPECT_GT(readable, 0u) << "the disk filled mid-run";
      EXPECT_EQ(numberAfter(output, c.keptLine), static_cast<long long>(readable)) << output;
    }
    EXPECT_EQ(leftovers(d), "");
    EXPECT_EQ(leftovers(d + "/pcd"), "");
    EXPECT_EQ(std::system(("rm -rf " + d + "/*").c_str()), 0);
  }
}

// A long-running writer: started writing into the disk, it must take the
// full disk and the space freed again by itself.
struct LongRunningCase
{
  std::string name;
  std::function<ChildProcess&()> start;  // the node, writing into the disk
  std::function<void()> feed;                  // one turn of input
  std::function<size_t()> written;             // files or rows written so far
  std::function<std::string()> broken;         // what of the output does not read back whole
  std::string failureLine, recoveryLine;       // said once each
  std::function<bool(bool failing)> reported;  // its state elsewhere (diagnostics); true when there is none
};

void runLongRunning(const LongRunningCase& c, SmallDisk& disk)
{
  SCOPED_TRACE(c.name);
  ChildProcess* node = &c.start();
  auto feedUntil = [&](const std::function<bool()>& condition, double seconds) {
    return waitUntil(condition, seconds, [&] {
      c.feed();
      ros::spinOnce();
    });
  };
  ASSERT_TRUE(feedUntil([&] { return c.written() >= 3; }, 60)) << node->output();

  disk.fill();
  ASSERT_TRUE(feedUntil([&] { return node->output().find(c.failureLine) != std::string::npos; }, 60))
      << node->output();
  ASSERT_TRUE(feedUntil([&] { return c.reported(true); }, 30)) << node->output();
  const size_t whileFull = c.written();
  const ros::WallTime until = ros::WallTime::now() + ros::WallDuration(2.0);
  feedUntil([&] { return ros::WallTime::now() > until; }, 10);
  EXPECT_TRUE(node->running()) << node->output();
  EXPECT_EQ(c.written(), whileFull) << "nothing is written while the disk is full";
  EXPECT_EQ(c.broken(), "");

  disk.unfill();
  ASSERT_TRUE(feedUntil([&] { return c.written() > whileFull + 2; }, 60)) << node->output();
  ASSERT_TRUE(feedUntil([&] { return c.reported(false); }, 30)) << node->output();
  EXPECT_EQ(c.broken(), "");
  node->stop();
  const std::string output = node->output();
  EXPECT_EQ(countOf(output, c.failureLine), 1u) << output;
  EXPECT_EQ(countOf(output, c.recoveryLine), 1u) << output;
}

TEST_F(FullDisk, LongRunningNodesWriteNothingWhileFullAndResume)
{
  ros::NodeHandle nh;
  const std::string d = disk->dir();

  // The PCD recorder, fed one radar's frames.
  const std::string pcdDir = d + "/pcd";
  ros::Publisher frames = nh.advertise<radar_msgs::RadarTarget>("/Radar_point_0", 10);
  double stamp = 1000.0;
  std::unique_ptr<ChildProcess> recorderNode;
  LongRunningCase recorder{
      "pcd_recorder",
      [&]() -> ChildProcess& {
        ros::param::set("/full_disk_recorder/output_path", pcdDir);
        ros::param::set("/full_disk_recorder/rd_num", 1);
        ros::param::set("/full_disk_recorder/rd_freq", 10);
        ros::param::set("/full_disk_recorder/pcd_recorder", 1);
        recorderNode.reset(new ChildProcess(RECORDER_PROGRAM, {"__name:=full_disk_recorder"}));
        spinUntil([&] { return frames.getNumSubscribers() > 0; }, 60);
        return *recorderNode;
      },
      [&] {
        frames.publish(recorderFrame(stamp += 0.1));
        ros::WallDuration(0.05).sleep();
      },
      [&] { return entriesOf(pcdDir).size(); },
      [&] {
        size_t count = 0;
        return brokenPcdFiles(pcdDir, count) + leftovers(pcdDir);
      },
      "Cannot write PCD file " + pcdDir + "/",
      "PCD files are written to " + pcdDir + " again",
      [](bool) { return true; }};
  runLongRunning(recorder, *disk);
  frames.shutdown();
  ASSERT_EQ(std::system(("rm -rf " + d + "/*").c_str()), 0);

  // The driver's moving-points CSV, with the simulated radar sending the old
  // layout; its state on /diagnostics.
  const std::string csv = d + "/moving_points.csv";
  std::mutex mutex;
  std::string csvState;
  std::string lastMessage;
  ros::Subscriber diagnostics = nh.subscribe<diagnostic_msgs::DiagnosticArray>(
      "/diagnostics", 100, [&](const diagnostic_msgs::DiagnosticArrayConstPtr& m) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& s : m->status)
        {
          if (s.hardware_id != "radar 7") continue;
          lastMessage = s.message;
          for (const auto& v : s.values)
            if (v.key == "moving points CSV") csvState = v.value;
        }
      });
  std::unique_ptr<SocketDriver> driver;
  std::unique_ptr<ChildProcess> sim;
  auto rows = [&] {
    std::ifstream in(csv);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  };
  LongRunningCase driverCsv{
      "radar_driver moving_points.csv",
      [&]() -> ChildProcess& {
        ::setenv("ROS_HOME", d.c_str(), 1);
        ::setenv("ROS_LOG_DIR", work.c_str(), 1);
        driver.reset(new SocketDriver(DRIVER_PROGRAM, "full_disk_driver", "7",
                                      {{"output_trigger", 1}, {"parse_filter_v", 0.0}}));
        ::unsetenv("ROS_HOME");
        ::unsetenv("ROS_LOG_DIR");
        driver->receiving();
        sim.reset(new ChildProcess(SIM_PROGRAM, {"--port", std::to_string(driver->port()), "--layout", "old", "--rate",
                                                 "20", "--address", "127.0.0.1"}));
        return driver->process();
      },
      [] { ros::WallDuration(0.05).sleep(); },
      rows,
      [&] {
        // Every line whole: ten fields and its end of line.
        std::ifstream in(csv, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string broken = text.empty() || text.back() == '\n' ? "" : "a last line without its end";
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
          if (std::count(line.begin(), line.end(), ',') != 9) broken += " partial row \"" + line + "\"";
        return broken + leftovers(d);
      },
      "RD_7 cannot write " + csv + kNoSpace + "; moving points are dropped until it takes them again",
      "RD_7 moving points are written to " + csv + " again",
      [&](bool failing) {
        std::lock_guard<std::mutex> lock(mutex);
        if (failing)
          return csvState == "not writing: No space left on device" &&
                 lastMessage.find("moving points CSV not written: No space left on device") != std::string::npos;
        return csvState == "writing";
      }};
  runLongRunning(driverCsv, *disk);
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "full_disk_test", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  ros::NodeHandle nh;
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  return result;
}
