// Latency from the last datagram of a frame leaving the sender (this
// process) to the driver's RadarTarget for that frame arriving in a
// subscriber (this process), through the driver program in socket mode.
// Frames of 1000 and of 8192 new-layout points, each with the subscriber's
// TCP connection as roscpp makes it (Nagle's algorithm on) and with
// tcpNoDelay; prints p50, p99 and the largest delay of each, in all and in
// two parts: until roscpp in this process has read the whole message (its
// receipt time), and from there until the callback ran.
//
// With --fifo PRIORITY the benchmark, its master and the driver run under the
// real-time scheduling policy SCHED_FIFO (needs root), which takes waiting
// for a core out of the figures; the load average before and after each row
// says how busy the machine was.
//
//   radar_sim_bench_latency [--frames 500] [--rate 50] [--fifo 50]
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <radar_driver/frame_encoder.h>

#include "driver_bench.h"

using namespace driver_bench;
using Clock = std::chrono::steady_clock;

namespace
{

// The one-minute load average.
double loadAverage()
{
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

double percentile(std::vector<double> values, double p)
{
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[index];
}

}  // namespace

int main(int argc, char** argv)
{
  int frames = 500;
  double rate = 50;
  int fifo = 0;
  for (int i = 1; i + 1 < argc; i += 2)
  {
    if (std::string(argv[i]) == "--frames") frames = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--rate") rate = std::atof(argv[i + 1]);
    if (std::string(argv[i]) == "--fifo") fifo = std::atoi(argv[i + 1]);
  }
  // Before any thread or child exists, so that all of them inherit it.
  if (fifo > 0 && !driver_bench::runUnderFifo(fifo)) return 1;
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "bench_latency", ros::init_options::NoSigintHandler);
  ros::NodeHandle nh;
  ros::AsyncSpinner spinner(1);
  spinner.start();
  std::printf("cores: %u, %d frames per row at %g Hz, scheduling %s\n", std::thread::hardware_concurrency(), frames,
              rate, fifo > 0 ? ("SCHED_FIFO " + std::to_string(fifo)).c_str() : "normal");
  std::printf("%8s %10s %7s | %9s %9s %9s | %9s %9s | %9s %9s | %11s\n", "", "", "", "all", "", "", "to receipt", "",
              "to callback", "", "load");
  std::printf("%8s %10s %7s | %9s %9s %9s | %9s %9s | %9s %9s | %11s\n", "points", "transport", "frames", "p50 ms",
              "p99 ms", "max ms", "p99 ms", "max ms", "p99 ms", "max ms", "before/after");

  const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  auto driver = startDriver(Input::Socket, port, "40");
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);

  std::mutex mutex;
  std::map<uint32_t, ros::WallTime> sentAt;
  uint32_t firstOfRow = 0;  // frames before it (the latched one) are not counted
  std::vector<double> allMs, receiptMs, callbackMs;
  auto onPoints = [&](const ros::MessageEvent<radar_msgs::RadarTarget const>& e) {
    const ros::WallTime now = ros::WallTime::now();
    const ros::Time receipt = e.getReceiptTime();
    std::lock_guard<std::mutex> lock(mutex);
    const uint32_t id = e.getMessage()->header.stamp.sec;
    const auto it = sentAt.find(id);
    if (id < firstOfRow || it == sentAt.end()) return;
    const double sent = it->second.toSec();
    allMs.push_back((now.toSec() - sent) * 1e3);
    receiptMs.push_back((receipt.toSec() - sent) * 1e3);
    callbackMs.push_back((now.toSec() - receipt.toSec()) * 1e3);
  };
  auto largest = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };

  uint32_t frameId = 1;
  for (const uint32_t points : {1000u, 8192u})
  {
    for (const bool noDelay : {false, true})
    {
      ros::TransportHints hints;
      if (noDelay) hints.tcpNoDelay();
      ros::Subscriber sub = nh.subscribe<radar_msgs::RadarTarget>(
          "Radar_point_40", 1000, boost::function<void(const ros::MessageEvent<radar_msgs::RadarTarget const>&)>(onPoints),
          ros::VoidConstPtr(), hints);
      if (!radar_test_support::waitUntil([&] { return sub.getNumPublishers() > 0; }, 20)) return 1;
      {
        std::lock_guard<std::mutex> lock(mutex);
        allMs.clear();
        receiptMs.clear();
        callbackMs.clear();
        firstOfRow = frameId;
      }
      const double loadBefore = loadAverage();
      auto due = Clock::now();
      for (int k = 0; k < frames; ++k, ++frameId)
      {
        const std::vector<radar_driver::Datagram> packets = pointFrame(frameId, points);
        std::this_thread::sleep_until(due);
        for (size_t i = 0; i < packets.size(); ++i)
        {
          // The clock is read just before the last datagram goes out, so the
          // subscriber cannot see the frame before its send time is known.
          if (i + 1 == packets.size())
          {
            std::lock_guard<std::mutex> lock(mutex);
            sentAt[frameId] = ros::WallTime::now();
          }
          ::sendto(fd, packets[i].data(), packets[i].size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        }
        due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
      std::lock_guard<std::mutex> lock(mutex);
      std::printf("%8u %10s %7zu | %9.3f %9.3f %9.3f | %9.3f %9.3f | %9.3f %9.3f | %5.2f/%5.2f\n", points,
                  noDelay ? "noDelay" : "default", allMs.size(), percentile(allMs, 0.5), percentile(allMs, 0.99),
                  largest(allMs), percentile(receiptMs, 0.99), largest(receiptMs), percentile(callbackMs, 0.99),
                  largest(callbackMs), loadBefore, loadAverage());
      std::fflush(stdout);
    }
  }
  ::close(fd);
  return 0;
}
