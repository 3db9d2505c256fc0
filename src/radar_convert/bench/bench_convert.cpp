// radar_convert on a capture of maximal new-layout frames (8192 points, 256
// objects, 10,000 grid cells, 256 x 256 heat map, CFAR list, every status
// section) into a bag of the driver's topics, against the pure decode of the
// same frames in the same run: the node class fed the same datagrams from
// memory, messages dropped. The converter runs as the program users run,
// reading the file and writing the bag (on a second thread) in the temporary
// directory; its time is the one it prints for its loop and, separately, the
// whole run from start to exit. The processor time both take is printed too:
// on a busy machine it moves less than the elapsed time. Last, the
// converter without output on the same frames in 1600-byte datagrams, once
// whole and once as the IP fragments a 1500-byte link carries, as a ratio.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "radar_driver/capture_writer.h"
#include "radar_driver/maximal_frame.h"
#include "radar_driver/frame_decoder.h"
#include "radar_driver/recording_sink.h"

using namespace radar_driver;

namespace
{

struct Run
{
  double loopSeconds = -1;   // the converter's own figure
  double wallSeconds = -1;   // program start to exit
  double cpuSeconds = -1;    // user and system time of the program
  unsigned long frames = 0;
};

double childrenCpuSeconds()
{
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double processCpuSeconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

Run runConverter(const std::string& command)
{
  Run run;
  const double cpuBefore = childrenCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return run;
  char line[1024];
  while (std::fgets(line, sizeof(line), out) != nullptr)
  {
    const std::string text(line);
    const size_t at = text.find(" frames decoded in ");
    if (at == std::string::npos) continue;
    size_t begin = text.rfind(' ', at - 1);
    run.frames = std::strtoul(text.c_str() + begin + 1, nullptr, 10);
    run.loopSeconds = std::strtod(text.c_str() + at + 19, nullptr);
  }
  const int status = pclose(out);
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpuSeconds = childrenCpuSeconds() - cpuBefore;
  if (status != 0) run.loopSeconds = -1;
  return run;
}

}  // namespace

int main()
{
  const int frameCount = 200, rounds = 5;
  char dirTemplate[] = "/tmp/radar_bench_convert_XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) return 1;
  const std::string dir = dirTemplate;
  const std::string capture = dir + "/maximal.pcap", bag = dir + "/maximal.bag";

  // The frames, as datagrams in memory and in the capture file, 100 ms apart.
  std::vector<radar_msgs::udp_packet> packets;
  size_t datagramBytes = 0;
  {
    CaptureFileWriter writer(capture, LinkKind::Ethernet);
    for (int f = 0; f < frameCount; ++f)
    {
      const double t = 1700000000.0 + 0.1 * f;
      size_t i = 0;
      for (const Datagram& d : encodeFrame(maximalFrame(static_cast<uint32_t>(f + 1)), 1400))
      {
        writer.writeDatagram(d, t + 1e-5 * static_cast<double>(i++));
        radar_msgs::udp_packet p;
        std::copy(d.begin(), d.end(), p.data.begin());
        p.length = static_cast<uint32_t>(d.size());
        p.header.stamp = ros::Time(1700000000 + f / 10, (f % 10) * 100000000);
        packets.push_back(p);
        datagramBytes += d.size();
      }
    }
  }
  struct stat st{};
  stat(capture.c_str(), &st);

  // Pure decode: every frame through the node class, best of the rounds.
  DriverParameters params;
  params.hm_sw = 1;
  double decodeSeconds = 1e300, decodeCpu = 1e300;
  uint64_t decoded = 0;
  for (int r = 0; r < rounds; ++r)
  {
    RecordingSink sink;
    sink.keepMessages = false;
    FrameDecoder node(params, sink);
    const double cpu = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (const radar_msgs::udp_packet& p : packets) node.parseRadar(p);
    decodeSeconds = std::min(decodeSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    decodeCpu = std::min(decodeCpu, processCpuSeconds() - cpu);
    decoded = node.framesDecoded();
  }

  // The converter program, best of the rounds.
  const std::string command = std::string(CONVERT_PROGRAM) + " --quiet --hm_sw 1 " + capture + " --bag " + bag + " 2>&1";
  Run best;
  for (int r = 0; r < rounds; ++r)
  {
    std::remove(bag.c_str());  // a new file each time, as for a user
    const Run run = runConverter(command);
    if (run.loopSeconds < 0)
    {
      std::printf("radar_convert failed: %s\n", command.c_str());
      return 1;
    }
    if (best.loopSeconds < 0 || run.loopSeconds < best.loopSeconds) best.loopSeconds = run.loopSeconds;
    if (best.wallSeconds < 0 || run.wallSeconds < best.wallSeconds) best.wallSeconds = run.wallSeconds;
    if (best.cpuSeconds < 0 || run.cpuSeconds < best.cpuSeconds) best.cpuSeconds = run.cpuSeconds;
    best.frames = run.frames;
  }
  // The same without an output: reading and decoding alone.
  Run decodeOnly;
  for (int r = 0; r < rounds; ++r)
  {
    const Run run = runConverter(std::string(CONVERT_PROGRAM) + " --quiet --hm_sw 1 " + capture + " 2>&1");
    if (decodeOnly.loopSeconds < 0 || (run.loopSeconds >= 0 && run.loopSeconds < decodeOnly.loopSeconds)) decodeOnly = run;
  }
  // 1600-byte datagrams, whole and in IP fragments, 100 ms apart as above.
  const std::string whole = dir + "/whole.pcap", fragmented = dir + "/fragmented.pcap";
  {
    CaptureFileWriter wholeWriter(whole, LinkKind::Ethernet), fragmentWriter(fragmented, LinkKind::Ethernet);
    UdpEndpoints e;
    e.dontFragment = false;
    for (int f = 0; f < frameCount; ++f)
    {
      const double t = 1700000000.0 + 0.1 * f;
      size_t i = 0;
      for (const Datagram& d : encodeFrame(maximalFrame(static_cast<uint32_t>(f + 1)), 1576))
      {
        const double at = t + 1e-5 * static_cast<double>(i++);
        wholeWriter.writeDatagram(d, at, e);
        e.ipId = (e.ipId + 1) & 0xFFFF;
        for (const std::vector<uint8_t>& frame : wrapFragments(LinkKind::Ethernet, e, d, 1500))
          fragmentWriter.writeFrame(frame, at);
      }
    }
  }
  Run wholeRun, fragmentRun;
  for (int r = 0; r < rounds; ++r)
    for (Run* best : {&wholeRun, &fragmentRun})
    {
      const Run run = runConverter(std::string(CONVERT_PROGRAM) + " --quiet --hm_sw 1 " +
                                   (best == &wholeRun ? whole : fragmented) + " 2>&1");
      if (best->loopSeconds < 0 || (run.loopSeconds >= 0 && run.loopSeconds < best->loopSeconds)) *best = run;
    }
  struct stat bagStat{};
  stat(bag.c_str(), &bagStat);
  if (decoded != static_cast<uint64_t>(frameCount) || best.frames != static_cast<unsigned long>(frameCount) ||
      wholeRun.frames != best.frames || fragmentRun.frames != best.frames)
  {
    std::printf("frames lost: %llu decoded, %lu converted, %lu of whole and %lu of fragmented 1600-byte datagrams, "
                "of %d\n", static_cast<unsigned long long>(decoded), best.frames, wholeRun.frames, fragmentRun.frames,
                frameCount);
    return 1;
  }

  const double mb = static_cast<double>(datagramBytes) / 1e6;
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  std::printf("capture: %d maximal new-layout frames, %zu datagrams, %.1f MB of datagrams, %.1f MB file; bag %.1f MB\n",
              frameCount, packets.size(), mb, static_cast<double>(st.st_size) / 1e6,
              static_cast<double>(bagStat.st_size) / 1e6);
  std::printf("pure decode (memory, messages dropped): %7.1f frames/s  %7.1f MB/s\n", frameCount / decodeSeconds,
              mb / decodeSeconds);
  std::printf("radar_convert, its loop:                %7.1f frames/s  %7.1f MB/s  (%.2f x the decode time)\n",
              frameCount / best.loopSeconds, mb / best.loopSeconds, best.loopSeconds / decodeSeconds);
  std::printf("radar_convert, start to exit:           %7.1f frames/s  %7.1f MB/s  (%.2f x the decode time)\n",
              frameCount / best.wallSeconds, mb / best.wallSeconds, best.wallSeconds / decodeSeconds);
  std::printf("radar_convert without output, its loop: %7.1f frames/s  %7.1f MB/s  (%.2f x the decode time)\n",
              frameCount / decodeOnly.loopSeconds, mb / decodeOnly.loopSeconds, decodeOnly.loopSeconds / decodeSeconds);
  std::printf("processor time: decode %.3f s, radar_convert %.3f s on both its threads (%.2f x)\n", decodeCpu,
              best.cpuSeconds, best.cpuSeconds / decodeCpu);
  std::printf("radar_convert without output, 1600-byte datagrams: whole %.1f frames/s, in IP fragments of a 1500-byte "
              "link %.1f frames/s (%.2f x)\n",
              frameCount / wholeRun.loopSeconds, frameCount / fragmentRun.loopSeconds,
              wholeRun.loopSeconds / fragmentRun.loopSeconds);
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0) std::printf("load average: %.2f\n", load[0]);

  std::remove(capture.c_str());
  std::remove(whole.c_str());
  std::remove(fragmented.c_str());
  std::remove(bag.c_str());
  rmdir(dir.c_str());
  return 0;
}
