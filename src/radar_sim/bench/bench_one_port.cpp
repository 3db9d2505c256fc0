// Six radars on one host port against six radars on six ports: simulated
// radars send maximal frames at 20 Hz (a) from 127.0.0.11, 127.0.0.12, ...
// to one port, read by one driver program per radar that is given its
// radar's address ("radar_address") and binds the shared port, and (b) from
// 127.0.0.1 to a port of their own each, one driver per port. Prints per case
// the frames sent, the frames each driver published, the frames lost and the
// drivers' CPU seconds per radar-second; then both side by side. As root, a
// third case: the radars send to the broadcast address of a veth link
// between two network namespaces, from 198.18.0.11, 198.18.0.12, ..., to
// the drivers of the shared port.
//
//   radar_sim_bench_one_port [--seconds 10] [--rate 20] [--radars 6]
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <radar_driver/maximal_frame.h>

#include "../test/veth_link.h"
#include "driver_bench.h"
#include "radar_sim/options.h"

using namespace driver_bench;

namespace
{

struct Settings
{
  double seconds = 10;
  double rate = 20;
  int radars = 6;
};

struct Result
{
  bool ran = false;
  std::string why;  // when it did not run
  uint64_t sent = 0, lost = 0;
  std::vector<uint64_t> published;
  double cpuPerRadarSecond = 0;
};

// The last line of `text` that is not blank: why a driver did not start.
std::string lastLine(std::string text)
{
  text.erase(text.find_last_not_of(" \n") + 1);  // npos + 1: all of it
  return text.substr(text.rfind('\n') + 1);
}

enum class Case
{
  OnePort,
  SixPorts,
  Broadcast  // one port, over the link
};

veth_link::Link g_link;

// The address radar `i` sends from to the shared port.
std::string radarAddress(Case c, int i)
{
  return c == Case::Broadcast ? g_link.senderAddress(11 + i) : "127.0.0." + std::to_string(11 + i);
}

Result runCase(ros::NodeHandle& nh, const Settings& settings, Case which, int firstRadarNum)
{
  const bool onePort = which != Case::SixPorts;
  Result r;
  const uint16_t sharedPort = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  std::vector<uint16_t> ports;
  std::vector<std::unique_ptr<ChildProcess>> drivers;
  std::vector<std::unique_ptr<FrameCounter>> counters;
  for (int i = 0; i < settings.radars; ++i)
  {
    const std::string radarNum = std::to_string(firstRadarNum + i);
    // The drivers started before bind theirs: no port is handed out twice.
    ports.push_back(onePort ? sharedPort : radar_test_support::freeLoopbackPort(SOCK_DGRAM));
    try
    {
      drivers.push_back(startDriver(Input::Socket, ports.back(), radarNum,
                                    onePort ? std::vector<std::string>{"_radar_address:=" + radarAddress(which, i)}
                                            : std::vector<std::string>{}));
    }
    catch (const std::exception& e)
    {
      r.why = "radar " + radarNum + ": " + lastLine(e.what());
      return r;
    }
    counters.emplace_back(new FrameCounter(nh, radarNum));
  }
  if (!radar_test_support::waitUntil(
          [&] { return std::all_of(counters.begin(), counters.end(), [](const auto& c) { return c->connected(); }); },
          30))
  {
    r.why = "no connection to the drivers' topics";
    return r;
  }

  double cpuBefore = 0;
  for (const auto& d : drivers) cpuBefore += cpuSeconds(d->pid());
  std::vector<SimReport> sims(settings.radars);
  std::vector<std::string> errors(settings.radars);
  std::vector<std::thread> senders;
  for (int i = 0; i < settings.radars; ++i)
    senders.emplace_back([&, i] {
      std::vector<std::string> args{"--port", std::to_string(ports[i]), "--maximal", "--rate",
                                    std::to_string(settings.rate), "--duration", std::to_string(settings.seconds)};
      if (onePort) args.insert(args.end(), {"--source", radarAddress(which, i)});
      if (which == Case::Broadcast) args.insert(args.end(), {"--address", g_link.broadcast});
      try
      {
        if (which == Case::Broadcast)
        {
          args.insert(args.begin(), SIM_PROGRAM);
          sims[i] = runSim(g_link.inSender(args), veth_link::Link::kIp);
        }
        else
          sims[i] = runSim(args);
      }
      catch (const std::exception& e)
      {
        errors[i] = e.what();
      }
    });
  for (std::thread& t : senders) t.join();
  for (const auto& c : counters) c->settle();
  double cpuAfter = 0;
  for (const auto& d : drivers) cpuAfter += cpuSeconds(d->pid());
  for (const std::string& e : errors)
    if (!e.empty())
    {
      r.why = e;
      return r;
    }

  double radarSeconds = 0;
  for (int i = 0; i < settings.radars; ++i)
  {
    const uint64_t published = counters[i]->frames.load();
    r.sent += sims[i].frames;
    r.lost += sims[i].frames - std::min<uint64_t>(sims[i].frames, published);
    r.published.push_back(published);
    radarSeconds += sims[i].seconds;
  }
  r.cpuPerRadarSecond = radarSeconds > 0 ? (cpuAfter - cpuBefore) / radarSeconds : 0;
  r.ran = true;
  return r;
}

void print(const std::string& name, const Result& r)
{
  if (!r.ran)
  {
    std::printf("%s: did not run: %s\n", name.c_str(), r.why.c_str());
    return;
  }
  std::printf("%s: %llu frames sent, published per radar", name.c_str(), static_cast<unsigned long long>(r.sent));
  for (const uint64_t p : r.published) std::printf(" %llu", static_cast<unsigned long long>(p));
  std::printf(", %llu lost, drivers %.4f CPU s per radar-second\n", static_cast<unsigned long long>(r.lost),
              r.cpuPerRadarSecond);
}

std::string summary(const Result& r)
{
  if (!r.ran) return "did not run";
  char text[128];
  std::snprintf(text, sizeof(text), "%llu lost, %.4f CPU s per radar-second", static_cast<unsigned long long>(r.lost),
                r.cpuPerRadarSecond);
  return text;
}

Settings parseArgs(int argc, char** argv)
{
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2)
  {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--seconds") s.seconds = std::atof(value.c_str());
    else if (key == "--rate") s.rate = std::atof(value.c_str());
    else if (key == "--radars") s.radars = std::max(1, std::min(6, std::atoi(value.c_str())));
  }
  return s;
}

int run(int argc, char** argv, const Settings& settings)
{
  ros::init(argc, argv, "bench_one_port", ros::init_options::NoSigintHandler);
  ros::NodeHandle nh;
  ros::AsyncSpinner spinner(2);
  spinner.start();

  const size_t perFrame = radar_driver::encodeFrame(radar_driver::maximalFrame(1), radar_sim::Options().payload).size();
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  std::printf("%d radars, maximal frames of %zu datagrams at %.0f Hz, %.0f s\n", settings.radars, perFrame,
              settings.rate, settings.seconds);
  std::fflush(stdout);
  const Result onePort = runCase(nh, settings, Case::OnePort, 50);
  print("one port", onePort);
  std::fflush(stdout);
  const Result sixPorts = runCase(nh, settings, Case::SixPorts, 60);
  const std::string ports = std::to_string(settings.radars) + " ports";
  print(ports, sixPorts);
  std::fflush(stdout);
  Result broadcast;
  broadcast.why = g_link.why();
  if (g_link.ready()) broadcast = runCase(nh, settings, Case::Broadcast, 70);
  print("one port, broadcast on a link", broadcast);
  std::printf("one port: %s; %s: %s; broadcast: %s\n", summary(onePort).c_str(), ports.c_str(),
              summary(sixPorts).c_str(), summary(broadcast).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  const Settings settings = parseArgs(argc, argv);
  std::vector<int> hosts;
  for (int i = 0; i < settings.radars; ++i) hosts.push_back(11 + i);
  g_link.build("bench_one_port", hosts);
  int status = 0;
  {
    radar_test_support::RosMaster master;
    status = run(argc, argv, settings);
  }
  g_link.remove();
  return status;
}

