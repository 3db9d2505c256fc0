// The whole pipeline of 1 and of 6 radars (driver, point viewer, object
// viewer, grid viewer, status overlay and one PCD recorder) as programs, one
// process each, and with the drivers and viewers as nodelets in one manager,
// side by side in one run: point frames of 1000 and of 8192 new-layout points
// and maximal frames (points and every section) at 20 Hz per radar, sent from
// this process to each driver's socket on loopback. Prints, per mode, the
// latency from a frame's last datagram to the point viewer's cloud of it
// arriving here (what RViz draws; p50, p99, largest) and the CPU time of all
// the pipeline's processes per radar and second, and of that the driver
// programs' share, which receive and decode the same in both modes, or the
// share of the idle nodelet loaders.
//
// A real radar's datagrams arrive no faster than its link carries them, so
// they are paced as on a gigabit link by default; --link-mbps 0 sends each
// frame in one burst, which the driver then has to drain. With --fifo
// PRIORITY the benchmark, its master and the whole pipeline run under the
// real-time scheduling policy SCHED_FIFO (needs root), which takes waiting
// for a core out of the latency.
//
//   radar_sim_bench_pipeline [--seconds 15] [--rate 20] [--radars 1,6]
//                            [--frames 1000,8192,maximal] [--modes programs,nodelets]
//                            [--link-mbps 1000] [--fifo 50]
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <radar_common/radar_topics.h>
#include <radar_driver/frame_encoder.h>
#include <radar_driver/maximal_frame.h>
#include <radar_test_support/bringup_config.h>
#include <sensor_msgs/PointCloud2.h>

#include "driver_bench.h"

using driver_bench::ChildProcess;
using driver_bench::cpuSeconds;
using driver_bench::pointFrame;
using Clock = std::chrono::steady_clock;

namespace
{
const char kNodelet[] = "/usr/lib/nodelet/nodelet";

double percentile(std::vector<double> values, double p)
{
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[index];
}

struct Pipeline
{
  std::vector<std::unique_ptr<ChildProcess>> processes;
  std::vector<uint16_t> ports;
  std::string ns;
  // Among `processes`: the driver programs, or the nodelet loaders (which
  // wait idle for the end of the launch).
  std::vector<size_t> part;

  double cpu() const
  {
    double total = 0;
    for (const auto& p : processes) total += cpuSeconds(p->pid());
    return total;
  }
  double partCpu() const
  {
    double total = 0;
    for (const size_t i : part) total += cpuSeconds(processes[i]->pid());
    return total;
  }
};

// How long a link of `mbps` takes to carry a UDP datagram of `bytes` in an
// Ethernet frame (headers, preamble and gap: 66 bytes); no time without a
// link speed.
Clock::duration wireTime(size_t bytes, double mbps)
{
  if (mbps <= 0) return Clock::duration::zero();
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::micro>((bytes + 66) * 8 / mbps));
}

// Radar numbers 0 to 5, the ones the PCD recorder collects.
std::string radarNum(int radar) { return std::to_string(radar); }

// One node of the pipeline: its program, its nodelet and its node name
// (before the radar number).
struct Member
{
  const char* program;
  const char* nodelet;
  const char* node;
};

const Member kMembers[] = {
    {DRIVER_PROGRAM, "radar_driver/DriverNodelet", "radar_driver_"},
    {POINT_VIEWER_PROGRAM, "point_viewer/PointViewerNodelet", "show_RadarTargets_"},
    {OBJECT_VIEWER_PROGRAM, "object_viewer/ObjectViewerNodelet", "track_object_show_"},
    {GRID_VIEWER_PROGRAM, "grid_viewer/GridViewerNodelet", "grid_viewer_"},
    {STATUS_OVERLAY_PROGRAM, "status_overlay/StatusOverlayNodelet", "status_overlay_"},
};
const Member kRecorder{PCD_RECORDER_PROGRAM, "pcd_recorder/RecorderNodelet", "pcd_recorder"};

void run(Pipeline& p, bool nodelets, const Member& m, const std::string& name)
{
  // Without a bond: each bond sends heartbeats both ways to every bond of
  // the manager's bond topic, which costs the idle loaders and the manager
  // more than a radar's viewers at 20 Hz.
  if (nodelets)
    p.processes.emplace_back(
        new ChildProcess(kNodelet, {"load", m.nodelet, "manager", "--no-bond", "__name:=" + name, "__ns:=" + p.ns}));
  else
    p.processes.emplace_back(new ChildProcess(m.program, {"__name:=" + name, "__ns:=" + p.ns}));
}

// The radars' pipelines and one recorder for all, in namespace `ns`.
Pipeline start(bool nodelets, int radars, const std::string& ns)
{
  Pipeline p;
  p.ns = ns;
  if (nodelets) p.processes.emplace_back(new ChildProcess(kNodelet, {"manager", "__name:=manager", "__ns:=" + ns}));
  for (int r = 0; r < radars; ++r)
  {
    const std::string n = radarNum(r);
    const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
    p.ports.push_back(port);
    for (const Member& m : kMembers) ros::param::set("/" + ns + "/" + m.node + n + "/radar_num", n);
    const std::string driver = "/" + ns + "/radar_driver_" + n, viewer = "/" + ns + "/show_RadarTargets_" + n;
    ros::param::set(driver + "/freq_check", std::vector<double>{10.0, 1.0});
    ros::param::set(driver + "/receive_method", std::string("socket"));
    ros::param::set(driver + "/localIp", std::string("127.0.0.1"));
    ros::param::set(driver + "/localPort", std::to_string(port));
    ros::param::set(viewer + "/calib_file_path", radar_test_support::bringupConfig("six_radars.conf"));
    for (const Member& m : kMembers)
    {
      if (nodelets || &m == &kMembers[0]) p.part.push_back(p.processes.size());
      run(p, nodelets, m, m.node + n);
    }
  }
  // Stitches every cycle; writes no files, which would measure the disk.
  const std::string recorder = "/" + ns + "/" + kRecorder.node;
  ros::param::set(recorder + "/rd_num", radars);
  ros::param::set(recorder + "/calib_file_path", radar_test_support::bringupConfig("six_radars.conf"));
  ros::param::set(recorder + "/pcl_show", 1);
  ros::param::set(recorder + "/pcd_recorder", 0);
  if (nodelets) p.part.push_back(p.processes.size());
  run(p, nodelets, kRecorder, kRecorder.node);
  return p;
}

std::vector<std::string> list(const std::string& text)
{
  std::vector<std::string> items;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) items.push_back(item);
  return items;
}

// The datagrams of frame `frameId` of kind `kind` ("maximal" or a point
// count); its radar time (second `frameId`) names it in the cloud's stamp.
std::vector<radar_driver::Datagram> frameOf(const std::string& kind, uint32_t frameId)
{
  if (kind != "maximal") return pointFrame(frameId, static_cast<uint32_t>(std::stoul(kind)));
  radar_driver::FrameDescription frame = radar_driver::maximalFrame(frameId);
  frame.header.radarTimeS = frameId;
  frame.header.radarTimeNs = 0;
  return radar_driver::encodeFrame(frame, 1400);
}
}  // namespace

int main(int argc, char** argv)
{
  double seconds = 15;
  double rate = 20;
  double linkMbps = 1000;
  int fifo = 0;
  std::vector<std::string> radarCounts{"1", "6"}, kinds{"1000", "8192", "maximal"}, modes{"programs", "nodelets"};
  for (int i = 1; i + 1 < argc; i += 2)
  {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--seconds") seconds = std::atof(value.c_str());
    if (option == "--rate") rate = std::atof(value.c_str());
    if (option == "--radars") radarCounts = list(value);
    if (option == "--frames") kinds = list(value);
    if (option == "--modes") modes = list(value);
    if (option == "--link-mbps") linkMbps = std::atof(value.c_str());
    if (option == "--fifo") fifo = std::atoi(value.c_str());
  }
  // Before any thread or child exists.
  if (fifo > 0 && !driver_bench::runUnderFifo(fifo)) return 1;
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "bench_pipeline", ros::init_options::NoSigintHandler);
  ros::NodeHandle nh;
  ros::AsyncSpinner spinner(1);
  spinner.start();
  std::printf("cores: %u, %g s per row at %g Hz per radar, scheduling %s\n", std::thread::hardware_concurrency(),
              seconds, rate, fifo > 0 ? ("SCHED_FIFO " + std::to_string(fifo)).c_str() : "normal");
  if (linkMbps > 0)
    std::printf("datagrams paced as on a %g Mbit/s link per radar, a sleep's worth at a time\n", linkMbps);
  else
    std::printf("datagrams sent as fast as the socket takes them\n");
  std::printf("pipeline per radar: driver, point viewer, object viewer, grid viewer, status overlay; one PCD "
              "recorder\n");
  std::printf("%7s %9s %8s %7s %7s | %9s %9s %9s | %14s %14s %14s\n", "radars", "mode", "frames", "sent", "clouds",
              "p50 ms", "p99 ms", "max ms", "CPU s/radar-s", "of it drivers", "of it loaders");
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  uint32_t frameId = 1;
  int run = 0;

  for (const std::string& radarCount : radarCounts)
    for (const std::string& kind : kinds)
      for (const std::string& mode : modes)
      {
        const int radars = std::stoi(radarCount);
        const bool nodelets = mode == "nodelets";
        Pipeline pipeline = start(nodelets, radars, "run" + std::to_string(run++));
        std::mutex mutex;
        std::map<std::pair<int, uint32_t>, ros::WallTime> sentAt;
        std::vector<double> delaysMs;
        uint32_t firstOfRow = frameId;
        std::vector<ros::Subscriber> subs;
        for (int r = 0; r < radars; ++r)
          subs.push_back(nh.subscribe<sensor_msgs::PointCloud2>(
              "/" + pipeline.ns + "/" + radar_common::targetCloudTopic(radarNum(r)), 1000,
              [&, r](const sensor_msgs::PointCloud2ConstPtr& m) {
                const ros::WallTime now = ros::WallTime::now();
                std::lock_guard<std::mutex> lock(mutex);
                const auto it = sentAt.find({r, m->header.stamp.sec});
                if (m->header.stamp.sec < firstOfRow || it == sentAt.end()) return;
                delaysMs.push_back((now - it->second).toSec() * 1e3);
              }));
        // Every viewer connected to its driver and to this subscriber.
        const bool ready = radar_test_support::waitUntil(
            [&] {
              for (const ros::Subscriber& s : subs)
                if (s.getNumPublishers() == 0) return false;
              return true;
            },
            60);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        if (!ready)
        {
          std::printf("pipeline did not start\n");
          for (const auto& p : pipeline.processes) std::printf("%s\n", p->output().c_str());
          return 1;
        }

        std::vector<sockaddr_in> to(radars);
        for (int r = 0; r < radars; ++r)
        {
          to[r].sin_family = AF_INET;
          to[r].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          to[r].sin_port = htons(pipeline.ports[r]);
        }
        const int count = static_cast<int>(seconds * rate);
        const double cpuBefore = pipeline.cpu(), partCpuBefore = pipeline.partCpu();
        const auto begin = Clock::now();
        auto due = begin;
        for (int k = 0; k < count; ++k, ++frameId)
        {
          const std::vector<radar_driver::Datagram> packets = frameOf(kind, frameId);
          std::this_thread::sleep_until(due);
          // Each radar on a link of its own: datagram i of every radar leaves
          // when the link has carried the ones before it.
          auto onWire = due;
          for (size_t i = 0; i < packets.size(); ++i)
          {
            if (onWire > Clock::now()) std::this_thread::sleep_until(onWire);
            for (int r = 0; r < radars; ++r)
            {
              if (i + 1 == packets.size())
              {
                std::lock_guard<std::mutex> lock(mutex);
                sentAt[{r, frameId}] = ros::WallTime::now();
              }
              ::sendto(fd, packets[i].data(), packets[i].size(), 0, reinterpret_cast<const sockaddr*>(&to[r]),
                       sizeof(to[r]));
            }
            onWire += wireTime(packets[i].size(), linkMbps);
          }
          due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        const double cpu = pipeline.cpu() - cpuBefore, partCpu = pipeline.partCpu() - partCpuBefore;
        {
          std::lock_guard<std::mutex> lock(mutex);
          std::printf("%7d %9s %8s %7d %7zu | %9.3f %9.3f %9.3f | %14.4f", radars, mode.c_str(), kind.c_str(),
                      count * radars, delaysMs.size(), percentile(delaysMs, 0.5), percentile(delaysMs, 0.99),
                      delaysMs.empty() ? 0.0 : *std::max_element(delaysMs.begin(), delaysMs.end()),
                      cpu / (radars * elapsed));
          if (nodelets)
            std::printf(" %14s %14.4f\n", "-", partCpu / (radars * elapsed));
          else
            std::printf(" %14.4f %14s\n", partCpu / (radars * elapsed), "-");
          std::fflush(stdout);
        }
        subs.clear();
        for (auto& p : pipeline.processes) p->stop();
      }
  ::close(fd);
  return 0;
}
