// Simulated radar: reads its options, prints its configuration, opens a UDP
// socket and sends one frame of the scene per period until stopped.
#include <arpa/inet.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <radar_common/file_output.h>
#include <radar_common/units.h>
#include <radar_driver/capture_writer.h>
#include <radar_driver/maximal_frame.h>
#include <radar_driver/sections.h>

#include "radar_sim/frame_builder.h"
#include "radar_sim/frame_id.h"
#include "radar_sim/frame_ledger.h"
#include "radar_sim/options.h"
#include "radar_sim/packet_faults.h"
#include "radar_sim/scene.h"
#include "radar_sim/truth.h"

namespace
{

// Set from the signal handler and polled by the send loop and its sleep, so the run ends after the
// frame in progress.
volatile sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

// The sending socket to the destination of the options, bound to --source
// and --source-port when given. On failure -1 with `error`, and `usage` set
// when the options asked for what this machine cannot give.
int openSocket(const radar_sim::Options& o, sockaddr_storage& dest, socklen_t& destLen, std::string& error, bool& usage)
{
  // Cleared first so the caller can rely on it on every failure path.
  usage = false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  // Numeric host and port only, so no name lookup happens; a host name fails here with the
  // resolver's message.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(o.address.c_str(), std::to_string(o.port).c_str(), &hints, &found);
  if (rc != 0 || !found)
  {
    error = "bad destination address '" + o.address + "': " + gai_strerror(rc);
    return -1;
  }
  // The first result decides both the destination and the socket's family.
  std::memcpy(&dest, found->ai_addr, found->ai_addrlen);
  destLen = found->ai_addrlen;
  const int family = found->ai_family;
  freeaddrinfo(found);

  const int fd = socket(family, SOCK_DGRAM, 0);
  if (fd < 0)
  {
    error = std::string("cannot create UDP socket: ") + std::strerror(errno);
    return -1;
  }
  // Requests a 4 MiB send buffer for the burst of datagrams each frame makes. The result is not
  // checked, and the kernel may grant less.
  const int bufferBytes = 4 * 1024 * 1024;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof(bufferBytes));
  const int one = 1;
  // A radar may send to its subnet's broadcast address.
  if (family == AF_INET) setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
  // With neither --source nor --source-port there is no bind, and the kernel picks address and
  // port on the first send.
  if (o.sourcePort == 0 && o.source.empty()) return fd;

  if (o.sourcePort != 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_storage local{};
  socklen_t localLen = 0;
  if (!o.source.empty())
  {
    // The source is resolved in the destination's family, so an address of the other family fails
    // here as a usage error.
    hints.ai_family = family;
    found = nullptr;
    if (getaddrinfo(o.source.c_str(), std::to_string(o.sourcePort).c_str(), &hints, &found) != 0 || !found)
    {
      error = "bad source address '" + o.source + "'";
      usage = true;
      close(fd);
      return -1;
    }
    std::memcpy(&local, found->ai_addr, found->ai_addrlen);
    localLen = found->ai_addrlen;
    freeaddrinfo(found);
  }
  else if (family == AF_INET6)
  {
    // No source address: bind the wildcard address of the family, only to fix the port.
    auto* a = reinterpret_cast<sockaddr_in6*>(&local);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_any;
    a->sin6_port = htons(o.sourcePort);
    localLen = sizeof(sockaddr_in6);
  }
  else
  {
    auto* a = reinterpret_cast<sockaddr_in*>(&local);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_ANY);
    a->sin_port = htons(o.sourcePort);
    localLen = sizeof(sockaddr_in);
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), localLen) != 0)
  {
    // EADDRNOTAVAIL means the address is not one of this machine's, so it is reported as an option
    // error rather than a runtime one.
    if (!o.source.empty() && errno == EADDRNOTAVAIL)
    {
      error = "--source " + o.source + " is not an address of this machine";
      usage = true;
    }
    else if (!o.source.empty())
    {
      error = "cannot bind source address " + o.source +
              (o.sourcePort != 0 ? " port " + std::to_string(o.sourcePort) : "") + ": " + std::strerror(errno);
    }
    else
    {
      error = "cannot bind source port " + std::to_string(o.sourcePort) + ": " + std::strerror(errno);
    }
    close(fd);
    return -1;
  }
  return fd;
}

void printConfiguration(const radar_sim::Options& o)
{
  // Angles are kept in radians and printed in degrees.
  const float toDeg = radar_common::kDegreesPerRadianF;
  std::printf("radar_sim: sending to %s port %u, %.2f frames/s, %s layout%s\n", o.address.c_str(), o.port, o.rate,
              o.layout == radar_sim::Layout::New ? "new" : "old", o.maximal ? ", maximal frames" : "");
  if (!o.source.empty()) std::printf("radar_sim: sending from %s\n", o.source.c_str());
  std::printf("radar_sim: mounting x %.2f y %.2f z %.2f m, yaw %.1f pitch %.1f roll %.1f deg%s\n", o.mounting.x,
              o.mounting.y, o.mounting.z, o.mounting.yaw * toDeg, o.mounting.pitch * toDeg,
              o.mounting.roll * toDeg,
              o.calibFile.empty() ? "" : (" (" + o.calibFile + ", radar " + std::to_string(o.radar) + ")").c_str());
  std::printf("radar_sim: first frame ID %u, restart every %u frames%s; ego speed %.1f m/s\n", o.startId,
              o.restartEvery, o.restartEvery ? "" : " (never)", o.egoSpeed);
  std::printf("radar_sim: packet loss %.3f, reorder %.3f, duplicate %.3f, truncate %.3f, foreign %.3f, payload %zu "
              "bytes\n", o.loss, o.reorder, o.duplicate, o.truncate, o.foreign, o.payload);
  if (o.cleanEdges > 0) std::printf("radar_sim: first and last %u frames without faults\n", o.cleanEdges);
  if (o.drive != radar_sim::DriveProfile::Road)
    std::printf("radar_sim: drive %s, yaw rate %.1f deg/s, %.0f%% of the detections moving, Doppler noise %.3f m/s\n",
                radar_sim::driveProfileName(o.drive), o.drive == radar_sim::DriveProfile::Curve ? o.yawRateDeg : 0.0,
                100.0 * o.movingFraction, o.dopplerNoise);
  if (o.yawErrorDeg != 0.0)
    std::printf("radar_sim: the radar sits turned %.2f deg from its mounting\n", o.yawErrorDeg);
  if (!o.truth.empty()) std::printf("radar_sim: true ego motion of every frame to %s\n", o.truth.c_str());
  std::fflush(stdout);
}

// Addresses and ports of the datagrams in the capture file: the destination
// of the options, sent from --source when given, else from the loopback
// address to a loopback destination and from the encoder's radar address
// otherwise.
radar_driver::UdpEndpoints captureEndpoints(const radar_sim::Options& o)
{
  radar_driver::UdpEndpoints e;
  e.destinationPort = o.port;
  // Without --source-port the capture shows source port 9504.
  e.sourcePort = o.sourcePort != 0 ? o.sourcePort : 9504;
  in6_addr six{};
  if (inet_pton(AF_INET6, o.address.c_str(), &six) == 1)
  {
    e.ipv6 = true;
    std::memcpy(e.destination6.data(), &six, 16);
    // An IPv6 loopback destination is shown as sent from ::1 as well.
    if (IN6_IS_ADDR_LOOPBACK(&six)) e.source6 = e.destination6;
  }
  else if (inet_pton(AF_INET, o.address.c_str(), e.destination4.data()) == 1 && e.destination4[0] == 127)
  {
    // Any 127.x.x.x destination is shown as sent from 127.0.0.1.
    e.source4 = {{127, 0, 0, 1}};
  }
  // The address the datagrams really come from.
  if (!o.source.empty())
    inet_pton(e.ipv6 ? AF_INET6 : AF_INET, o.source.c_str(), e.ipv6 ? e.source6.data() : e.source4.data());
  return e;
}

// A text file of the run (ledger, truth) that takes its name only when
// complete, at the end of the run.
struct TextOutput
{
  // Members are built in declaration order: file, then buffer on file, then out on buffer. That
  // order must stay.
  TextOutput() : buffer(file), out(&buffer) {}
  radar_common::AtomicFile file;
  radar_common::AtomicFileBuf buffer;
  std::ostream out;
};

double toSeconds(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9; }

// The ledger line of a frame; `whole` tells whether its datagrams arrived unbroken.
radar_sim::LedgerEntry ledgerEntry(const radar_driver::FrameDescription& frame, bool whole)
{
  radar_sim::LedgerEntry e;
  e.frameId = frame.header.frameId;
  e.whole = whole;
  e.radarTimeS = frame.header.radarTimeS;
  e.radarTimeNs = frame.header.radarTimeNs;
  // Only status 1 counts as synchronised.
  e.timeSync = frame.header.timeSyncStatus == 1;
  e.pointCount = frame.header.pointCount;
  // If a frame had several points sections, the last one would be kept. Having none leaves the
  // records empty, which the ledger writes as "-".
  for (const radar_driver::Section& s : frame.sections)
    if (s.type == radar_driver::kSectionPoints) e.pointRecords = s.payload;
  return e;
}

}  // namespace

int main(int argc, char** argv)
{
  const std::string program = argc > 0 ? argv[0] : "radar_sim";
  radar_sim::Options opts;
  std::string error;
  if (!radar_sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc), opts, error))
  {
    std::fprintf(stderr, "radar_sim: %s\n", error.c_str());
    // Exit status 2 means an option error, 1 a failure at run time.
    return 2;
  }
  // Checked after parsing, so an invalid option next to --help still fails.
  if (opts.help)
  {
    std::fputs(radar_sim::helpText(program).c_str(), stdout);
    return 0;
  }
  // Runs before printing, so the configuration shows the mounting taken from the calibration file.
  if (!radar_sim::resolveMounting(opts, error))
  {
    std::fprintf(stderr, "radar_sim: %s\n", error.c_str());
    return 2;
  }
  printConfiguration(opts);

  sockaddr_storage dest{};
  socklen_t destLen = 0;
  bool usage = false;
  // With --no-send no socket is opened and fd stays -1.
  const int fd = opts.noSend ? -1 : openSocket(opts, dest, destLen, error, usage);
  if (fd < 0 && !opts.noSend)
  {
    std::fprintf(stderr, "radar_sim: %s\n", error.c_str());
    return usage ? 2 : 1;
  }
  std::unique_ptr<radar_driver::CaptureFileWriter> capture;
  radar_driver::UdpEndpoints endpoints = captureEndpoints(opts);
  // With --mtu the captured datagrams have "don't fragment" clear.
  if (opts.mtu != 0) endpoints.dontFragment = false;
  if (!opts.pcap.empty())
  {
    capture.reset(new radar_driver::CaptureFileWriter(opts.pcap, radar_driver::LinkKind::Ethernet));
    if (!capture->ok())
    {
      std::fprintf(stderr, "radar_sim: cannot write capture file %s: %s\n", opts.pcap.c_str(),
                   capture->error().substr(capture->error().find(": ") + 2).c_str());
      if (fd >= 0) close(fd);
      return 1;
    }
    std::printf("radar_sim: %s capture file %s\n", opts.noSend ? "sending nothing, writing only the" : "writing the",
                opts.pcap.c_str());
    std::fflush(stdout);
  }

  // Installed only after setup: until here SIGINT and SIGTERM keep their default action and end
  // the process at once.
  struct sigaction sa{};
  sa.sa_handler = onSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  radar_sim::SceneConfig sceneConfig;
  sceneConfig.egoSpeed = opts.egoSpeed;
  sceneConfig.groundClutter = opts.clutter;
  sceneConfig.heatMapWidth = opts.heatMapWidth;
  sceneConfig.heatMapHeight = opts.heatMapHeight;
  sceneConfig.frameRate = static_cast<float>(opts.rate);
  sceneConfig.seed = opts.seed;
  sceneConfig.drive = opts.drive;
  // Degrees per second to radians per second: 10 deg/s is about 0.1745 rad/s.
  sceneConfig.yawRate = static_cast<float>(opts.yawRateDeg * radar_common::kPi / 180.0);
  sceneConfig.movingFraction = static_cast<float>(opts.movingFraction);
  sceneConfig.dopplerNoise = static_cast<float>(opts.dopplerNoise);
  const radar_sim::Scene scene(sceneConfig);
  // Where the radar really looks; the frames report the mounting as given.
  radar_sim::Mounting seenFrom = opts.mounting;
  // --yaw-error 2 turns the scene's view by about 0.0349 rad, while ctx.mounting below keeps
  // opts.mounting.
  seenFrom.yaw += static_cast<float>(opts.yawErrorDeg * radar_common::kPi / 180.0);
  // Built once with frame ID 1. Each frame copies it and patches the ID, frame number and time.
  const radar_driver::FrameDescription maximal = radar_driver::maximalFrame(
      1, opts.layout == radar_sim::Layout::New ? radar_driver::FrameLayout::New : radar_driver::FrameLayout::Old);
  radar_sim::FrameIdCounter ids(opts.startId, opts.restartEvery);
  // A generator of its own, derived from the seed (seed 1 gives 7936), so fault draws never take
  // values from the scene.
  std::mt19937 faultRng(opts.seed * 7919u + 17u);
  const radar_sim::FaultRates rates{opts.loss, opts.reorder, opts.duplicate, opts.truncate, opts.foreign};
  radar_sim::FaultCounts faults;

  // Rate 10 gives 0.1 s, converted to steady_clock ticks.
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / opts.rate));
  const auto start = std::chrono::steady_clock::now();
  timespec startTime{};
  // Wall-clock start time, the base of the radar times made up when nothing is sent.
  clock_gettime(CLOCK_REALTIME, &startTime);
  // Deadlines advance by whole periods from the start, so sleep overshoot does not accumulate.
  auto due = start;
  uint64_t frames = 0, wholeFrames = 0, datagrams = 0, sendErrors = 0;
  TextOutput ledger;
  if (!opts.ledger.empty() && !ledger.file.open(opts.ledger))
  {
    std::fprintf(stderr, "radar_sim: cannot write ledger %s\n", opts.ledger.c_str());
    close(fd);
    return 1;
  }
  TextOutput truth;
  if (!opts.truth.empty())
  {
    if (!truth.file.open(opts.truth))
    {
      std::fprintf(stderr, "radar_sim: cannot write truth file %s\n", opts.truth.c_str());
      close(fd);
      return 1;
    }
    radar_sim::writeTruthHeader(truth.out);
  }
  // The first file that could not be written ends the run.
  std::string writeError;

  // frames 0 means no frame limit. writeError ends the run after the frame in which a file failed.
  while (!g_stop && writeError.empty() && (opts.frames == 0 || frames < opts.frames))
  {
    // Without sending, time passes at the rate, not on the clock.
    const double elapsed = opts.noSend ? static_cast<double>(frames) / opts.rate
                                       : std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // duration 0 means no time limit. Without sending, rate 10 and --duration 2 give exactly 20
    // frames.
    if (opts.duration > 0 && elapsed >= opts.duration) break;

    radar_sim::FrameContext ctx;
    ctx.frameId = ids.next();
    ctx.layout = opts.layout;
    ctx.timeSync = opts.timeSync;
    ctx.resetCount = ids.restarts();
    ctx.mounting = opts.mounting;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (opts.noSend)
    {
      // Splits the made-up time: t = 1000.25 gives 1000 s and 250,000,000 ns.
      const double t = toSeconds(startTime) + elapsed;
      now.tv_sec = static_cast<time_t>(t);
      now.tv_nsec = static_cast<long>((t - static_cast<double>(now.tv_sec)) * 1e9);
    }
    // Radar time is truncated to 32-bit seconds.
    ctx.radarTimeS = static_cast<uint32_t>(now.tv_sec);
    ctx.radarTimeNs = static_cast<uint32_t>(now.tv_nsec);

    radar_driver::FrameDescription frame;
    radar_sim::TruthEntry truthEntry;
    truthEntry.frameId = ctx.frameId;
    truthEntry.radarTimeS = ctx.radarTimeS;
    truthEntry.radarTimeNs = ctx.radarTimeNs;
    if (opts.maximal)
    {
      frame = maximal;
      // The datagrams' 16-bit frame number is the low half of the frame ID.
      frame.frameNumber = static_cast<uint16_t>(ctx.frameId);
      frame.header.frameId = ctx.frameId;
      frame.header.radarTimeS = ctx.radarTimeS;
      frame.header.radarTimeNs = ctx.radarTimeNs;
      frame.header.timeSyncStatus = ctx.timeSync ? 1 : 0;
    }
    else
    {
      // Scene time comes from the frame count, not the clock, so a late frame shows the scene it
      // would have shown on time. At rate 10, frame 25 is at 2.5 s.
      const double t = static_cast<double>(frames) / opts.rate;
      const radar_sim::SceneFrame seen = scene.frame(t, frames, seenFrom);
      frame = radar_sim::buildFrame(seen, ctx);
      truthEntry.sceneTime = t;
      truthEntry.speed = seen.egoSpeed;
      truthEntry.yawRate = seen.egoYawRate;
    }
    const std::vector<radar_driver::Datagram> framePackets = radar_driver::encodeFrame(frame, opts.payload);
    // framePackets stays untouched as the reference that deliversWhole compares against.
    std::vector<radar_driver::Datagram> packets = framePackets;
    // With --clean-edges 3 --frames 100, frames 0 to 2 and 97 to 99 go out without faults, since
    // 100 - 97 = 3.
    const bool cleanEdge = frames < opts.cleanEdges || (opts.frames > 0 && opts.frames - frames <= opts.cleanEdges);
    if (!cleanEdge) radar_sim::applyFaults(packets, rates, faultRng, faults);
    std::vector<radar_driver::Datagram> sent;
    sent.reserve(packets.size());
    for (radar_driver::Datagram& d : packets)
    {
      // A datagram that fails to send is not counted, captured or kept in `sent`, so the frame is
      // then not whole.
      if (!opts.noSend && sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&dest), destLen) < 0)
      {
        // Reports the 1st, 101st, 201st failure and so on, each with the running total.
        if (sendErrors++ % 100 == 0)
          std::fprintf(stderr, "radar_sim: send failed: %s (%llu so far)\n", std::strerror(errno),
                       static_cast<unsigned long long>(sendErrors));
      }
      else
      {
        ++datagrams;
        if (capture && writeError.empty())
        {
          // A burst without sending: 10 us apart.
          timespec at{};
          clock_gettime(CLOCK_REALTIME, &at);
          // With --no-send the stamp is the frame's made-up time plus 10 us for each datagram
          // already sent in this frame.
          const double stamp = opts.noSend ? toSeconds(now) + 1e-5 * static_cast<double>(sent.size()) : toSeconds(at);
          bool written = true;
          if (opts.mtu == 0)
          {
            written = capture->writeDatagram(d, stamp, endpoints);
          }
          else
          {
            // The identification tells one datagram's fragments from the next one's (16 bits in IPv4).
            endpoints.ipId = endpoints.ipv6 ? endpoints.ipId + 1 : (endpoints.ipId + 1) & 0xFFFF;
            // Here `frame` is one Ethernet frame of bytes from wrapFragments, not the
            // FrameDescription. Once a write fails, the remaining writes are skipped.
            for (const std::vector<uint8_t>& frame :
                 radar_driver::wrapFragments(radar_driver::LinkKind::Ethernet, endpoints, d, opts.mtu))
              written = written && capture->writeFrame(frame, stamp);
          }
          // Capture writing stops at the first error and its message is kept; the loop ends after
          // this frame.
          if (!written) writeError = capture->error();
        }
        sent.push_back(std::move(d));
      }
    }
    const bool whole = radar_sim::deliversWhole(sent, framePackets);
    wholeFrames += whole ? 1 : 0;
    if (ledger.file.isOpen()) radar_sim::writeLedgerEntry(ledger.out, ledgerEntry(frame, whole));
    if (truth.file.isOpen()) radar_sim::writeTruthEntry(truth.out, truthEntry);
    // Only the first failure is kept: capture first, then ledger, then truth.
    for (const TextOutput* t : {&ledger, &truth})
      if (writeError.empty() && t->file.failed()) writeError = t->file.error();
    ++frames;
    // --no-send never waits, so frames follow each other as fast as they can be built.
    if (opts.noSend) continue;

    due += period;
    const auto now2 = std::chrono::steady_clock::now();
    // With a 100 ms period and due 250 ms in the past, due becomes now. The next frame then goes
    // out at once and pacing resumes from there, instead of sending the missed frames back to
    // back.
    if (due < now2 - period) due = now2;  // far behind: do not burst to catch up
    // Sleeps in slices of at most 50 ms so that a signal ends the wait quickly.
    while (!g_stop && std::chrono::steady_clock::now() < due)
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(due - std::chrono::steady_clock::now(),
                                                                                std::chrono::milliseconds(50)));
  }

  if (fd >= 0) close(fd);
  // Each file is complete under its name, or gone.
  if (capture && !capture->close() && writeError.empty()) writeError = capture->error();
  // Ledger and truth take their names only on commit.
  for (TextOutput* t : {&ledger, &truth})
    if (t->file.isOpen() && !t->file.commit() && writeError.empty()) writeError = t->file.error();
  // Wall time of the whole run, so with --no-send it is the real time spent, not the simulated
  // span.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("radar_sim: sent %llu frames (%llu whole) in %llu datagrams over %.1f s; dropped %llu, reordered %llu, "
              "duplicated %llu, truncated %llu, foreign %llu, send errors %llu\n",
              static_cast<unsigned long long>(frames), static_cast<unsigned long long>(wholeFrames),
              static_cast<unsigned long long>(datagrams), seconds, static_cast<unsigned long long>(faults.dropped),
              static_cast<unsigned long long>(faults.reordered), static_cast<unsigned long long>(faults.duplicated),
              static_cast<unsigned long long>(faults.truncated), static_cast<unsigned long long>(faults.foreign),
              static_cast<unsigned long long>(sendErrors));
  if (!writeError.empty())
  {
    std::fprintf(stderr, "radar_sim: %s; the run stopped there and the file was removed\n", writeError.c_str());
    return 1;
  }
  return 0;
}
