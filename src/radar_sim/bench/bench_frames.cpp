// Cost of one simulated frame: scene generation, section building and
// splitting into datagrams. Prints figures; asserts nothing.
#include <chrono>
#include <cstdio>
#include <thread>

#include "radar_sim/frame_builder.h"
#include "radar_sim/scene.h"

int main()
{
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  // Default scene seen from a radar 3.8 m ahead and 0.6 m up.
  const radar_sim::Scene scene{radar_sim::SceneConfig()};
  radar_sim::Mounting front;
  front.x = 3.8f;
  front.z = 0.6f;
  for (radar_sim::Layout layout : {radar_sim::Layout::Old, radar_sim::Layout::New})
  {
    const int frames = 300;
    size_t points = 0, bytes = 0, datagrams = 0;
    double sceneSec = 0, encodeSec = 0;
    for (int i = 0; i < frames; ++i)
    {
      const auto t0 = std::chrono::steady_clock::now();
      // Scene time steps 0.1 s per frame. The frame id starts at 1, not 0.
      const radar_sim::SceneFrame f = scene.frame(i / 10.0, i, front);
      const auto t1 = std::chrono::steady_clock::now();
      radar_sim::FrameContext ctx;
      ctx.frameId = i + 1;
      ctx.layout = layout;
      // The encode timing covers building the sections and splitting them into datagrams of at
      // most 1400 payload bytes together.
      const auto packets = radar_driver::encodeFrame(radar_sim::buildFrame(f, ctx), 1400);
      const auto t2 = std::chrono::steady_clock::now();
      sceneSec += std::chrono::duration<double>(t1 - t0).count();
      encodeSec += std::chrono::duration<double>(t2 - t1).count();
      points += f.detections.size();
      datagrams += packets.size();
      for (const auto& p : packets) bytes += p.size();
    }
    // Every figure is an average over the 300 frames of one layout.
    std::printf("%s layout: %.0f points, %.1f datagrams, %.1f kB per frame; scene %.3f ms, encode %.3f ms per frame\n",
                layout == radar_sim::Layout::Old ? "old" : "new", double(points) / frames, double(datagrams) / frames,
                bytes / 1024.0 / frames, 1e3 * sceneSec / frames, 1e3 * encodeSec / frames);
  }
  return 0;
}
