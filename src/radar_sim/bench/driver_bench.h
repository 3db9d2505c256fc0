// Shared pieces of the driver benchmarks: the driver program against a
// private master in socket or capture mode, a subscriber counting what it
// publishes, the simulated radar as a child process, the driver's resident
// size, frames of points. Prints nothing itself.
#pragma once

#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <radar_common/radar_topics.h>
#include <radar_driver/frame_encoder.h>
#include <radar_msgs/RadarTarget.h>
#include <radar_msgs/RdInfo.h>
#include <ros/ros.h>

#include <radar_test_support/processes.h>

namespace driver_bench
{

using radar_test_support::ChildProcess;

enum class Input
{
  Socket,
  Capture
};

inline const char* inputName(Input input) { return input == Input::Socket ? "socket" : "capture"; }

// The driver program for radar number `radarNum`, reading datagrams sent to
// 127.0.0.1:`port`, with `extra` arguments (private parameters) after the
// others. Returns once it receives.
inline std::unique_ptr<ChildProcess> startDriver(Input input, uint16_t port, const std::string& radarNum,
                                                 const std::vector<std::string>& extra = {})
{
  std::vector<std::string> args{"__name:=bench_driver_" + radarNum, "_radar_num:=" + radarNum};
  if (input == Input::Socket)
  {
    args.push_back("_receive_method:=socket");
    args.push_back("_localIp:=127.0.0.1");
    args.push_back("_localPort:=" + std::to_string(port));
  }
  else
  {
    args.push_back("_receive_method:=pcap");
    args.push_back("_fliter_role:=udp dst port " + std::to_string(port));
  }
  args.insert(args.end(), extra.begin(), extra.end());
  std::unique_ptr<ChildProcess> driver(new ChildProcess(DRIVER_PROGRAM, args));
  const std::string ready = input == Input::Socket ? " *** start receive **** " : "-----Radar " + radarNum + ": IPV4";
  if (!driver->waitForOutput(ready, 30)) throw std::runtime_error("driver did not start:\n" + driver->output());
  return driver;
}

// Counts the driver's receive statistics and point messages.
class FrameCounter
{
public:
  FrameCounter(ros::NodeHandle& nh, const std::string& radarNum)
  {
    info_ = nh.subscribe<radar_msgs::RdInfo>(radar_common::radarInfoTopic(radarNum), 100000,
                                             [this](const radar_msgs::RdInfoConstPtr& m) {
                                               ++frames;
                                               lostReported = m->udpFrameLostCnt;
                                             });
    points_ = nh.subscribe<radar_msgs::RadarTarget>(radar_common::pointsTopic(radarNum), 1000,
                                                    [this](const radar_msgs::RadarTargetConstPtr&) { ++pointMessages; });
  }

  bool connected() const { return info_.getNumPublishers() > 0 && points_.getNumPublishers() > 0; }

  // Waits until no message arrived for `quietSec`.
  void settle(double quietSec = 1.0)
  {
    uint64_t last = ~0ull;
    while (frames.load() != last)
    {
      last = frames.load();
      ros::WallDuration(quietSec).sleep();
    }
  }

  std::atomic<uint64_t> frames{0};
  std::atomic<uint64_t> pointMessages{0};
  std::atomic<uint32_t> lostReported{0};

private:
  ros::Subscriber info_, points_;
};

// What the simulated radar said it sent.
struct SimReport
{
  uint64_t frames = 0;
  uint64_t datagrams = 0;
  double seconds = 0;
};

// Runs the simulated radar with `args` to the end and reads its summary line;
// `program` runs it when given (its arguments then name the simulated radar).
inline SimReport runSim(const std::vector<std::string>& args, const std::string& program = SIM_PROGRAM)
{
  ChildProcess sim(program, args);
  sim.waitExit(3600);
  SimReport r;
  const std::string out = sim.output();
  const size_t at = out.find("radar_sim: sent ");
  unsigned long long frames = 0, whole = 0, datagrams = 0;
  double seconds = 0;
  if (at == std::string::npos ||
      std::sscanf(out.c_str() + at, "radar_sim: sent %llu frames (%llu whole) in %llu datagrams over %lf s", &frames,
                  &whole, &datagrams, &seconds) != 4)
    throw std::runtime_error("no summary from the simulated radar:\n" + out);
  r.frames = frames;
  r.datagrams = datagrams;
  r.seconds = seconds;
  return r;
}

// Puts this process under SCHED_FIFO at `priority` (needs root); called
// before any thread or child exists, all of them inherit it. Says why on
// failure.
inline bool runUnderFifo(int priority)
{
  sched_param param{};
  param.sched_priority = priority;
  if (sched_setscheduler(0, SCHED_FIFO, &param) == 0) return true;
  std::fprintf(stderr, "cannot run under SCHED_FIFO %d: %s\n", priority, std::strerror(errno));
  return false;
}

// User and system CPU seconds of a process, all its threads.
inline double cpuSeconds(pid_t pid)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int k = 3; k <= 15 && fields >> field; ++k)
  {
    if (k == 14) utime = std::atof(field.c_str());
    if (k == 15) stime = std::atof(field.c_str());
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Resident set size of process `pid` in KiB, 0 when it cannot be read.
inline long residentKiB(pid_t pid)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
  return 0;
}

// A new-layout frame of `points` records; its radar time (second `frameId`)
// names it in the driver's message stamp.
inline std::vector<radar_driver::Datagram> pointFrame(uint32_t frameId, uint32_t points)
{
  std::vector<radar_driver::NewPointRecord> records(points);
  for (uint32_t i = 0; i < points; ++i)
  {
    records[i].x = 0.01f * static_cast<float>(i);
    records[i].v = static_cast<float>(i % 40) - 20.0f;
  }
  radar_driver::FrameDescription frame;
  frame.frameNumber = static_cast<uint16_t>(frameId);
  frame.header.frameId = frameId;
  frame.header.pointCount = points;
  frame.header.timeSyncStatus = 1;
  frame.header.radarTimeS = frameId;
  frame.sections.push_back(radar_driver::newPointSection(records));
  return radar_driver::encodeFrame(frame, 1400);
}

}  // namespace driver_bench
