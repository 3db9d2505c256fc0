// Latency from the last datagram of a frame leaving the sender (this
// process) to the driver's RadarTarget for that frame arriving in a
// subscriber (this process), through the driver program in socket mode.
// Frames of 1000 and of 8192 new-layout points; prints p50, p99 and the
// largest delay of each.
//
//   radar_sim_bench_latency [--frames 500] [--rate 50]
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <radar_driver/frame_encoder.h>

#include "driver_bench.h"

using namespace driver_bench;
using Clock = std::chrono::steady_clock;

namespace
{

// A new-layout frame of `points` records; its radar time (second `frameId`)
// names it in the driver's message stamp.
std::vector<radar_driver::Datagram> pointFrame(uint32_t frameId, uint32_t points)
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
  for (int i = 1; i + 1 < argc; i += 2)
  {
    if (std::string(argv[i]) == "--frames") frames = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--rate") rate = std::atof(argv[i + 1]);
  }
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "bench_latency", ros::init_options::NoSigintHandler);
  ros::NodeHandle nh;
  ros::AsyncSpinner spinner(1);
  spinner.start();
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  std::printf("%8s %8s %10s %10s %10s\n", "points", "frames", "p50 ms", "p99 ms", "max ms");

  const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  auto driver = startDriver(Input::Socket, port, "40");
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);

  std::mutex mutex;
  std::map<uint32_t, Clock::time_point> sentAt;
  std::vector<double> delaysMs;
  ros::Subscriber sub = nh.subscribe<radar_msgs::RadarTarget>(
      "Radar_point_40", 1000, [&](const radar_msgs::RadarTargetConstPtr& m) {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = sentAt.find(m->header.stamp.sec);
        if (it != sentAt.end()) delaysMs.push_back(std::chrono::duration<double, std::milli>(now - it->second).count());
      });
  if (!radar_test_support::waitUntil([&] { return sub.getNumPublishers() > 0; }, 20)) return 1;

  uint32_t frameId = 1;
  for (const uint32_t points : {1000u, 8192u})
  {
    {
      std::lock_guard<std::mutex> lock(mutex);
      delaysMs.clear();
    }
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
          sentAt[frameId] = Clock::now();
        }
        ::sendto(fd, packets[i].data(), packets[i].size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
      }
      due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::lock_guard<std::mutex> lock(mutex);
    std::printf("%8u %8zu %10.3f %10.3f %10.3f\n", points, delaysMs.size(), percentile(delaysMs, 0.5),
                percentile(delaysMs, 0.99), delaysMs.empty() ? 0.0 : *std::max_element(delaysMs.begin(), delaysMs.end()));
    std::fflush(stdout);
  }
  ::close(fd);
  return 0;
}
