// Ingest of maximal frames over loopback: the simulated radar sends at a
// stepped datagram rate to (a) a bare recv loop, (b) the driver in socket
// mode and (c) the driver in live-capture mode, each with a subscriber in
// this process counting the frames the driver publishes. Prints per rate the
// rate the sender reached and what each receiver lost, and the highest rate
// each took without loss. With --soak SECONDS: one long run at --soak-rate,
// printing the driver's resident size over time.
//
//   radar_sim_bench_ingest [--seconds 4] [--rates 20000,40000,...] [--inputs socket,capture]
//   radar_sim_bench_ingest --soak 600 [--soak-rate 83000]
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <radar_driver/frame_encoder.h>
#include <radar_driver/maximal_frame.h>
#include <radar_driver/receive_buffer.h>
#include <radar_driver/driver_parameters.h>

#include "driver_bench.h"

using namespace driver_bench;

namespace
{

// The simulated radar's payload per datagram, making 1500-byte datagrams.
constexpr size_t kPayload = 1476;
// The figure mbits converts by; the comment above gives 1500 bytes.
constexpr size_t kDatagramBytes = kPayload + radar_driver::kPacketHeaderSize;

struct Settings
{
  double seconds = 4;
  // Rates are in datagrams per second; main divides them by the datagrams of one maximal frame to
  // get the sender's frame rate.
  std::vector<double> rates{20000, 40000, 83000, 120000, 160000, 200000, 250000};
  std::vector<Input> inputs{Input::Socket, Input::Capture};
  double soakSeconds = 0;
  double soakRate = 83000;
};

// Counts datagrams on a socket with the driver's receive buffer size.
class BareReceiver
{
public:
  explicit BareReceiver(uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0))
  {
    // Same receive buffer as the driver, so the bare loss is comparable with the driver's.
    radar_driver::setSocketReceiveBuffer(fd_, radar_driver::DriverParameters().receive_buffer);
    // The 200 ms timeout lets the loop recheck stop_ without traffic, so the destructor's join
    // waits at most about that long.
    timeval timeout{0, 200000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // The thread has not started yet, so throwing here leaves nothing to join.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) throw std::runtime_error("bind failed");
    thread_ = std::thread([this] {
      uint8_t buffer[2048];
      while (!stop_)
        if (::recv(fd_, buffer, sizeof(buffer), 0) > 0) ++datagrams;
    });
  }
  // Stop, join, then close, so the thread never calls recv on a closed descriptor.
  ~BareReceiver()
  {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::atomic<uint64_t> datagrams{0};

private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::vector<std::string> simArgs(uint16_t port, double framesPerSecond, double seconds)
{
  return {"--port", std::to_string(port), "--maximal", "--payload", std::to_string(kPayload), "--rate",
          std::to_string(framesPerSecond), "--duration", std::to_string(seconds)};
}

// E.g. 83000 datagrams/s × 1500 bytes × 8 / 1e6 is 996 Mbit/s.
double mbits(double datagramsPerSecond) { return datagramsPerSecond * kDatagramBytes * 8 / 1e6; }

struct Step
{
  double sentRate = 0;  // datagrams/s the sender reached
  // The unit depends on the receiver; sent below uses the same unit.
  uint64_t lost = 0;    // datagrams (bare) or frames (driver)
  uint64_t sent = 0;
};

Step bareStep(double framesPerSecond, double seconds)
{
  const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  BareReceiver receiver(port);
  const SimReport sim = runSim(simArgs(port, framesPerSecond, seconds));
  // Gives the receiver half a second to drain its socket buffer before the count is read; the
  // receiver is destroyed on return.
  ros::WallDuration(0.5).sleep();
  Step s;
  s.sentRate = sim.datagrams / sim.seconds;
  s.sent = sim.datagrams;
  // The clamp keeps surplus datagrams from wrapping the unsigned difference; loss then reads 0.
  s.lost = sim.datagrams - std::min<uint64_t>(sim.datagrams, receiver.datagrams.load());
  return s;
}

Step driverStep(ros::NodeHandle& nh, Input input, double framesPerSecond, double seconds, int run)
{
  const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  // Each run gets its own radar number (10, 11, …) and with it its own topics, so frames from an
  // earlier driver are not counted.
  const std::string radarNum = std::to_string(10 + run);
  auto driver = startDriver(input, port, radarNum);
  FrameCounter counter(nh, radarNum);
  // Sending starts only once the counter is linked, so frames published before that are not
  // counted as lost.
  if (!radar_test_support::waitUntil([&] { return counter.connected(); }, 20))
    throw std::runtime_error("no connection to the driver's topics");
  const SimReport sim = runSim(simArgs(port, framesPerSecond, seconds));
  counter.settle();
  Step s;
  s.sentRate = sim.datagrams / sim.seconds;
  // The driver's loss is counted in whole frames, as sent by the simulator.
  s.sent = sim.frames;
  s.lost = sim.frames - std::min<uint64_t>(sim.frames, counter.frames.load());
  return s;
}

// Each comma-separated item goes through atof, so an item that is not a number becomes 0.
std::vector<double> parseList(const std::string& text)
{
  std::vector<double> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::atof(item.c_str()));
  return out;
}

// Arguments are read in key-value pairs. Unknown keys are skipped, and a final key without a value
// is ignored.
Settings parseArgs(int argc, char** argv)
{
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2)
  {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--seconds") s.seconds = std::atof(value.c_str());
    else if (key == "--rates") s.rates = parseList(value);
    else if (key == "--soak") s.soakSeconds = std::atof(value.c_str());
    else if (key == "--soak-rate") s.soakRate = std::atof(value.c_str());
    else if (key == "--inputs")
    {
      s.inputs.clear();
      // Matched by substring, so the order is always socket then capture. A value naming neither
      // leaves only the bare loop.
      if (value.find("socket") != std::string::npos) s.inputs.push_back(Input::Socket);
      if (value.find("capture") != std::string::npos) s.inputs.push_back(Input::Capture);
    }
  }
  return s;
}

void soak(ros::NodeHandle& nh, const Settings& settings, size_t datagramsPerFrame)
{
  const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  auto driver = startDriver(Input::Socket, port, "30");
  FrameCounter counter(nh, "30");
  if (!radar_test_support::waitUntil([&] { return counter.connected(); }, 20))
    throw std::runtime_error("no connection to the driver's topics");
  // The soak rate is in datagrams per second; e.g. 83000 divided by the datagrams of one maximal
  // frame gives the frame rate.
  const double framesPerSecond = settings.soakRate / datagramsPerFrame;
  std::printf("soak: %.0f datagrams/s (%.0f Mbit/s, %.1f maximal frames/s) for %.0f s\n", settings.soakRate,
              mbits(settings.soakRate), framesPerSecond, settings.soakSeconds);
  std::printf("%8s %12s %12s\n", "time s", "frames", "RSS KiB");
  std::atomic<bool> done{false};
  SimReport sim;
  // The sender runs on its own thread so this one can sample the driver's resident size once a
  // second.
  std::thread sender([&] {
    sim = runSim(simArgs(port, framesPerSecond, settings.soakSeconds));
    done = true;
  });
  const auto start = std::chrono::steady_clock::now();
  // If the soak is shorter than 60 s, afterFirstMinute stays 0 and the growth figure becomes the
  // final size.
  long afterFirstMinute = 0, last = 0, peak = 0;
  while (!done)
  {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    last = residentKiB(driver->pid());
    peak = std::max(peak, last);
    if (afterFirstMinute == 0 && t >= 60) afterFirstMinute = last;
    // A line prints only at samples whose whole seconds are a multiple of 30, so printing depends
    // on where the one-second samples fall.
    if (static_cast<long>(t) % 30 == 0) std::printf("%8.0f %12llu %12ld\n", t, (unsigned long long)counter.frames.load(), last);
    std::fflush(stdout);
  }
  // sim is read only after the join, which makes the sender's write visible.
  sender.join();
  counter.settle();
  std::printf("soak: sent %llu frames, driver published %llu, lost %llu (driver's own count %u)\n",
              (unsigned long long)sim.frames, (unsigned long long)counter.frames.load(),
              (unsigned long long)(sim.frames - std::min<uint64_t>(sim.frames, counter.frames.load())),
              counter.lostReported.load());
  std::printf("soak: resident size after the first minute %ld KiB, at the end %ld KiB, peak %ld KiB, growth after "
              "the first minute %ld KiB\n", afterFirstMinute, last, peak, last - afterFirstMinute);
}

}  // namespace

int main(int argc, char** argv)
{
  const Settings settings = parseArgs(argc, argv);
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "bench_ingest", ros::init_options::NoSigintHandler);
  ros::NodeHandle nh;
  // Two background threads deliver the counters' callbacks while the main thread blocks in the
  // sender and in sleeps.
  ros::AsyncSpinner spinner(2);
  spinner.start();

  // Datagrams per maximal frame at the simulator's payload; this turns every datagram rate into a
  // frame rate.
  const size_t perFrame = radar_driver::encodeFrame(radar_driver::maximalFrame(1), kPayload).size();
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  std::printf("maximal frame: %zu datagrams of %zu bytes\n", perFrame, kDatagramBytes);
  if (settings.soakSeconds > 0)
  {
    soak(nh, settings, perFrame);
    return 0;
  }

  std::printf("%10s %8s %8s | %14s", "asked dg/s", "sent dg/s", "Mbit/s", "bare lost dg");
  for (Input input : settings.inputs) std::printf(" | %9s lost frames", inputName(input));
  std::printf("\n");
  double bestBare = 0;
  std::vector<double> bestDriver(settings.inputs.size(), 0);
  int run = 0;
  for (double rate : settings.rates)
  {
    // E.g. 20000 datagrams/s over the datagrams of one maximal frame gives the frames per second
    // asked of the simulator.
    const double framesPerSecond = rate / perFrame;
    const Step bare = bareStep(framesPerSecond, settings.seconds);
    std::printf("%10.0f %9.0f %8.0f | %7llu/%-7llu", rate, bare.sentRate, mbits(bare.sentRate),
                (unsigned long long)bare.lost, (unsigned long long)bare.sent);
    // The best value records the rate the sender reached, not the rate asked for.
    if (bare.lost == 0) bestBare = std::max(bestBare, bare.sentRate);
    for (size_t k = 0; k < settings.inputs.size(); ++k)
    {
      // run increases across all rates and inputs, so each driver start gets a fresh radar number.
      const Step d = driverStep(nh, settings.inputs[k], framesPerSecond, settings.seconds, run++);
      std::printf(" | %7llu/%-6llu at %6.0f", (unsigned long long)d.lost, (unsigned long long)d.sent, d.sentRate);
      if (d.lost == 0) bestDriver[k] = std::max(bestDriver[k], d.sentRate);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("highest rate without loss: bare recv loop %.0f datagrams/s (%.0f Mbit/s)", bestBare, mbits(bestBare));
  for (size_t k = 0; k < settings.inputs.size(); ++k)
    std::printf("; driver %s %.0f datagrams/s (%.0f Mbit/s)", inputName(settings.inputs[k]), bestDriver[k],
                mbits(bestDriver[k]));
  std::printf("\n");
  return 0;
}
