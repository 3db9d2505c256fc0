// A maximal new-layout frame (8192 points, 256 objects, 10,000 grid cells,
// a 256 x 256 heat map, CFAR list, every status section) through frame
// assembly, the section walk and message filling, datagram by datagram as the
// receive thread hands them over; against memcpy of the same datagram bytes
// in the same run. Each round takes the next of many stored frames, for both
// the decoding and the copy, so neither finds its input in cache; the copy of
// one frame repeated in cache is printed as well.
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "radar_driver/maximal_frame.h"
#include "radar_driver/frame_decoder.h"
#include "radar_driver/recording_sink.h"

#include <radar_test_support/best_time.h>

using namespace radar_driver;

int main()
{
  // Frames of consecutive IDs, one per decode, so the frame checks see an
  // ordinary stream.
  const int rounds = 10, repeats = 10;
  const size_t frameCount = rounds * repeats;
  std::vector<std::vector<radar_msgs::udp_packet>> frames(frameCount);
  size_t frameBytes = 0, datagrams = 0;
  for (size_t f = 0; f < frameCount; ++f)
  {
    for (const Datagram& d : encodeFrame(maximalFrame(static_cast<uint32_t>(f + 1)), 1400))
    {
      radar_msgs::udp_packet packet;
      std::copy(d.begin(), d.end(), packet.data.begin());
      packet.length = static_cast<uint32_t>(d.size());
      frames[f].push_back(packet);
      if (f == 0) frameBytes += d.size();
    }
  }
  datagrams = frames[0].size();

  DriverParameters params;
  params.hm_sw = 1;
  params.ego_x = 3.5f;
  params.ego_yaw = 30;
  RecordingSink sink;
  sink.keepMessages = false;
  FrameDecoder node(params, sink);

  size_t next = 0;
  uint32_t stampSec = 1;
  const double decodeUs = bestMicroseconds(rounds, repeats, [&] {
    for (radar_msgs::udp_packet& packet : frames[next])
    {
      packet.header.stamp = ros::Time(stampSec, 0);
      node.parseRadar(packet);
    }
    next = (next + 1) % frameCount;
    ++stampSec;
  });

  std::vector<uint8_t> copy(frameBytes);
  volatile uint8_t keep = 0;
  const double memcpyUs = bestMicroseconds(rounds, repeats, [&] {
    size_t at = 0;
    for (const radar_msgs::udp_packet& packet : frames[next])
    {
      std::memcpy(copy.data() + at, packet.data.data(), packet.length);
      at += packet.length;
    }
    next = (next + 1) % frameCount;
    keep = keep + copy[at / 2];
  });

  // The same copy of one frame over and over, its bytes already in cache.
  const double warmMemcpyUs = bestMicroseconds(rounds, repeats, [&] {
    size_t at = 0;
    for (const radar_msgs::udp_packet& packet : frames[0])
    {
      std::memcpy(copy.data() + at, packet.data.data(), packet.length);
      at += packet.length;
    }
    keep = keep + copy[at / 2];
  });

  if (sink.points.count == 0 || sink.rdInfo.count != sink.points.count)
  {
    std::printf("frames were not decoded (%llu point messages)\n",
                static_cast<unsigned long long>(sink.points.count));
    return 1;
  }
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  std::printf("maximal new-layout frame: %zu datagrams, %zu bytes\n", datagrams, frameBytes);
  std::printf("memcpy of the datagrams:          %8.1f us\n", memcpyUs);
  std::printf("assembly, walk and messages:      %8.1f us  (%.1f x memcpy, %.0f frames/s, %.0f datagrams/s)\n",
              decodeUs, decodeUs / memcpyUs, 1e6 / decodeUs, datagrams * 1e6 / decodeUs);
  std::printf("memcpy of one frame, cache-warm:  %8.1f us  (decoding is %.1f x this)\n", warmMemcpyUs,
              decodeUs / warmMemcpyUs);
  return 0;
}
