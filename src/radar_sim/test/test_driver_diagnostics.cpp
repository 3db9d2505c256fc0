// The driver's health status on /diagnostics, with the simulated radar on
// loopback and a private master: levels by frame rate and silence, the
// counts of lost frames, refused datagrams and kernel drops, and the console
// and ROS log lines beside them.
#include <gtest/gtest.h>

#include <diagnostic_msgs/DiagnosticArray.h>
#include <radar_msgs/RdInfo.h>
#include <radar_test_support/processes.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Log.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <radar_test_support/socket_driver.h>

using diagnostic_msgs::DiagnosticStatus;
using radar_test_support::ChildProcess;
using radar_test_support::waitUntil;

namespace
{

bool spinUntil(const std::function<bool()>& condition, double seconds)
{
  return waitUntil(condition, seconds, [] { ros::spinOnce(); });
}

std::string valueOf(const DiagnosticStatus& status, const std::string& key)
{
  for (const auto& v : status.values)
    if (v.key == key) return v.value;
  return "(no " + key + ")";
}

uint64_t countOf(const DiagnosticStatus& status, const std::string& key)
{
  return std::strtoull(valueOf(status, key).c_str(), nullptr, 10);
}

std::string describe(const DiagnosticStatus& s)
{
  std::string text = std::to_string(s.level) + " \"" + s.message + "\"";
  for (const auto& v : s.values) text += "\n  " + v.key + ": " + v.value;
  return text;
}

// The statuses of one radar on /diagnostics, in arrival order.
class StatusLog
{
public:
  StatusLog(ros::NodeHandle& nh, const std::string& radarNum)
    : hardwareId_("radar " + radarNum),
      sub_(nh.subscribe<diagnostic_msgs::DiagnosticArray>("/diagnostics", 100,
                                                          [this](const diagnostic_msgs::DiagnosticArrayConstPtr& m) {
                                                            std::lock_guard<std::mutex> lock(mutex_);
                                                            for (const auto& s : m->status)
                                                              if (s.hardware_id == hardwareId_) statuses_.push_back(s);
                                                          }))
  {
  }

  std::vector<DiagnosticStatus> all()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }
  size_t size() { return all().size(); }

  // The first status from index `from` on that satisfies `wanted`, waiting
  // up to `seconds` for it; null when none came.
  std::unique_ptr<DiagnosticStatus> waitFor(size_t from, const std::function<bool(const DiagnosticStatus&)>& wanted,
                                            double seconds = 60)
  {
    std::unique_ptr<DiagnosticStatus> found;
    spinUntil(
        [&] {
          const std::vector<DiagnosticStatus> s = all();
          for (size_t i = from; i < s.size(); ++i)
            if (wanted(s[i]))
            {
              found.reset(new DiagnosticStatus(s[i]));
              return true;
            }
          return false;
        },
        seconds);
    return found;
  }

  std::string last()
  {
    const std::vector<DiagnosticStatus> s = all();
    return s.empty() ? "no status" : describe(s.back());
  }

private:
  std::string hardwareId_;
  std::mutex mutex_;
  std::vector<DiagnosticStatus> statuses_;
  ros::Subscriber sub_;
};

// What one node logged at WARN on /rosout.
class RosoutWarnings
{
public:
  RosoutWarnings(ros::NodeHandle& nh, const std::string& node)
    : node_("/" + node), sub_(nh.subscribe<rosgraph_msgs::Log>("/rosout", 1000, [this](const rosgraph_msgs::LogConstPtr& m) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (m->name == node_ && m->level == rosgraph_msgs::Log::WARN) messages_.push_back(m->msg);
      }))
  {
  }

  bool waitFor(const std::string& needle, double seconds = 60)
  {
    return spinUntil(
        [&] {
          std::lock_guard<std::mutex> lock(mutex_);
          for (const auto& m : messages_)
            if (m.find(needle) != std::string::npos) return true;
          return false;
        },
        seconds);
  }

private:
  std::string node_;
  std::mutex mutex_;
  std::vector<std::string> messages_;
  ros::Subscriber sub_;
};

XmlRpc::XmlRpcValue list(double a, double b)
{
  XmlRpc::XmlRpcValue v;
  v[0] = a;
  v[1] = b;
  return v;
}

std::vector<std::string> simArgs(uint16_t port, std::vector<std::string> more)
{
  std::vector<std::string> args{"--port", std::to_string(port)};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

bool isLevel(const DiagnosticStatus& s, uint8_t level) { return s.level == level; }

}  // namespace

// A radar at 10 frames/s with 5 as the lowest acceptable rate is OK, with no
// kernel drops; at a third of that rate it is WARN, and the low-rate report
// goes to the console and to ROS logging.
TEST(DriverDiagnostics, OkAtTheExpectedRateWarnAtAThirdOfIt)
{
  ros::NodeHandle nh;
  StatusLog log(nh, "7");
  RosoutWarnings warnings(nh, "diag_rate_7");
  SocketDriver driver(DRIVER_PROGRAM, "diag_rate_7", "7", {{"freq_check", list(10, 5)}});
  ASSERT_TRUE(driver.receiving()) << driver.process().output();

  {
    ChildProcess sim(SIM_PROGRAM, simArgs(driver.port(), {"--rate", "10", "--duration", "60"}));
    const auto ok = log.waitFor(0, [](const DiagnosticStatus& s) {
      return isLevel(s, DiagnosticStatus::OK) && countOf(s, "frames complete") >= 5;
    });
    ASSERT_TRUE(ok) << log.last() << "\n" << driver.process().output();
    EXPECT_EQ(ok->name, "diag_rate_7: radar 7 reception");
    EXPECT_EQ(ok->message.find("receiving "), 0u) << ok->message;
    EXPECT_EQ(valueOf(*ok, "lowest acceptable rate (frames/s)"), "5");
    EXPECT_EQ(valueOf(*ok, "kernel drops"), "0");
    EXPECT_EQ(valueOf(*ok, "kernel drops (total)"), "0");
    EXPECT_EQ(valueOf(*ok, "datagrams refused (total)"), "0");
    EXPECT_EQ(valueOf(*ok, "time sync"), "synchronized");
    EXPECT_EQ(valueOf(*ok, "radar alarms"), "0");
    EXPECT_EQ(valueOf(*ok, "radar error code"), "0");
    EXPECT_EQ(valueOf(*ok, "receive buffer asked (bytes)"), "33554432");
    EXPECT_GT(countOf(*ok, "receive buffer granted (bytes)"), 0u);
  }
  for (const DiagnosticStatus& s : log.all()) EXPECT_EQ(valueOf(s, "kernel drops (total)"), "0") << describe(s);

  const size_t before = log.size();
  ChildProcess slow(SIM_PROGRAM, simArgs(driver.port(), {"--rate", "3.333", "--duration", "60", "--start-id", "5000"}));
  const auto low = log.waitFor(before, [](const DiagnosticStatus& s) {
    return isLevel(s, DiagnosticStatus::WARN) && s.message.find("below the lowest acceptable 5 Hz") != std::string::npos;
  });
  ASSERT_TRUE(low) << log.last();
  EXPECT_LT(std::atof(valueOf(*low, "frame rate (frames/s)").c_str()), 5.0) << describe(*low);
  EXPECT_TRUE(warnings.waitFor("Radar 7 udp frequency is too low")) << driver.process().output();
  EXPECT_NE(driver.process().output().find(">>>\tRadar 7 udp frequency is too low!!!\t--\tFrequency is: "),
            std::string::npos);
}

// The sender stops: within three seconds the status is ERROR "no frames",
// the console says once that the radar went silent; it resumes: OK again, and
// the console says it is back.
TEST(DriverDiagnostics, NoFramesSoonAfterTheSenderStopsAndOkAfterItResumes)
{
  ros::NodeHandle nh;
  StatusLog log(nh, "6");
  SocketDriver driver(DRIVER_PROGRAM, "diag_silence_6", "6", {{"freq_check", list(10, 5)}});
  ASSERT_TRUE(driver.receiving()) << driver.process().output();

  ChildProcess first(SIM_PROGRAM, simArgs(driver.port(), {"--rate", "10", "--frames", "40"}));
  ASSERT_TRUE(log.waitFor(0, [](const DiagnosticStatus& s) { return isLevel(s, DiagnosticStatus::OK) &&
                                                                      countOf(s, "frames complete") > 0; }))
      << log.last();
  ASSERT_EQ(first.waitExit(60), 0) << first.output();
  const size_t stopped = log.size();

  const auto silent = log.waitFor(stopped, [](const DiagnosticStatus& s) {
    return isLevel(s, DiagnosticStatus::ERROR) && s.message.find("no frames for ") == 0;
  });
  ASSERT_TRUE(silent) << log.last();
  // The driver's own clock: its first ERROR came at most 3 s after the last frame.
  EXPECT_LE(std::atof(valueOf(*silent, "last complete frame (s ago)").c_str()), 3.0) << describe(*silent);
  EXPECT_TRUE(driver.process().waitForOutput("RD_6 went silent: no complete frame for ", 30))
      << driver.process().output();

  const size_t resumed = log.size();
  ChildProcess second(SIM_PROGRAM, simArgs(driver.port(), {"--rate", "10", "--duration", "60", "--start-id", "41"}));
  const auto back = log.waitFor(resumed, [](const DiagnosticStatus& s) { return isLevel(s, DiagnosticStatus::OK); });
  ASSERT_TRUE(back) << log.last();
  EXPECT_TRUE(driver.process().waitForOutput("RD_6 is back: frames arrive again after ", 30))
      << driver.process().output();
  const std::string output = driver.process().output();
  size_t lines = 0;
  for (size_t at = output.find("went silent"); at != std::string::npos; at = output.find("went silent", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << "one line for the silence, not one per check\n" << output;
}

// Datagrams lost on the way show as lost frames; strangers' datagrams as
// refused datagrams, by reason. The window counts add up to the totals.
TEST(DriverDiagnostics, LostFramesAndRefusedDatagramsAreCounted)
{
  const struct
  {
    const char* radar;
    std::vector<std::string> faults;
    const char* total;
    std::vector<const char*> windowKeys;  // each must count something
  } cases[] = {
      {"4", {"--loss", "0.05", "--seed", "3"}, "frames lost (total)", {"frames lost"}},
      {"3",
       {"--foreign", "0.2", "--seed", "8"},
       "datagrams refused (total)",
       {"refused: incomplete", "refused: of a foreign frame", "refused: outside the frame buffer"}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.faults[0]);
    ros::NodeHandle nh;
    StatusLog log(nh, c.radar);
    SocketDriver driver(DRIVER_PROGRAM, std::string("diag_faults_") + c.radar, c.radar, {{"freq_check", list(10, 5)}});
    ASSERT_TRUE(driver.receiving()) << driver.process().output();
    ASSERT_TRUE(spinUntil([&] { return log.size() > 0; }, 60)) << "no status before the sender starts";

    std::vector<std::string> args{"--rate", "20", "--frames", "60"};
    args.insert(args.end(), c.faults.begin(), c.faults.end());
    ChildProcess sim(SIM_PROGRAM, simArgs(driver.port(), args));
    ASSERT_EQ(sim.waitExit(60), 0) << sim.output();
    // A status taken after the last frame settles the totals.
    const auto settled = log.waitFor(0, [](const DiagnosticStatus& s) {
      return s.message.find("no frames for ") != std::string::npos;
    });
    ASSERT_TRUE(settled) << log.last();
    EXPECT_GT(countOf(*settled, c.total), 0u) << describe(*settled);

    const std::vector<DiagnosticStatus> all = log.all();
    uint64_t lost = 0, refused = 0;
    bool warned = false;
    for (const DiagnosticStatus& s : all)
    {
      lost += countOf(s, "frames lost");
      refused += countOf(s, "datagrams refused");
      uint64_t reasons = 0;
      for (const char* key : {"refused: too short", "refused: incomplete", "refused: of a foreign frame",
                              "refused: outside the frame buffer", "refused: leaving a hole in the frame"})
        reasons += countOf(s, key);
      EXPECT_EQ(reasons, countOf(s, "datagrams refused")) << describe(s);
      warned = warned || (s.level == DiagnosticStatus::WARN && (s.message.find("frames lost") != std::string::npos ||
                                                                s.message.find("datagrams refused") != std::string::npos));
    }
    EXPECT_TRUE(warned) << log.last();
    EXPECT_EQ(lost, countOf(all.back(), "frames lost (total)"));
    EXPECT_EQ(refused, countOf(all.back(), "datagrams refused (total)"));
    for (const char* key : c.windowKeys)
    {
      uint64_t sum = 0;
      for (const DiagnosticStatus& s : all) sum += countOf(s, key);
      EXPECT_GT(sum, 0u) << key;
    }
  }
}

// A receive buffer of a single byte and a sender of maximal frames: the
// kernel drops datagrams, and the status counts them, in socket mode as the
// socket's drop counter says and in live capture as libpcap says.
TEST(DriverDiagnostics, KernelDropsWithATinyBufferAndAFloodingSender)
{
  ros::NodeHandle nh;
  {
    StatusLog log(nh, "5");
    SocketDriver driver(DRIVER_PROGRAM, "diag_drops_5", "5", {{"freq_check", list(10, 5)}, {"receive_buffer", 1}});
    ASSERT_TRUE(driver.receiving()) << driver.process().output();
    ChildProcess flood(SIM_PROGRAM, simArgs(driver.port(), {"--maximal", "--rate", "50", "--duration", "2"}));
    const auto dropped =
        log.waitFor(0, [](const DiagnosticStatus& s) { return countOf(s, "kernel drops (total)") > 0; });
    ASSERT_TRUE(dropped) << log.last();
    EXPECT_EQ(valueOf(*dropped, "receive buffer asked (bytes)"), "1");
    EXPECT_LT(countOf(*dropped, "receive buffer granted (bytes)"), 100000u);
    // Reported with the datagrams after them: never more than the kernel's own count.
    EXPECT_LE(countOf(*dropped, "kernel drops (total)"), kernelDropsAtPort(driver.port()));
  }

  if (::geteuid() != 0)
  {
    std::cout << "live capture needs root: its case is left out\n";
    return;
  }
  StatusLog log(nh, "8");
  const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  const std::string node = "diag_drops_capture_8";
  ros::param::set("/" + node + "/freq_check", std::vector<double>{10, 5});
  ros::param::set("/" + node + "/radar_num", std::string("8"));
  ros::param::set("/" + node + "/receive_method", std::string("pcap"));
  ros::param::set("/" + node + "/fliter_role", "udp dst port " + std::to_string(port));
  ros::param::set("/" + node + "/receive_buffer", 1);
  ChildProcess driver(DRIVER_PROGRAM, {"__name:=" + node});
  ASSERT_TRUE(driver.waitForOutput("-----Radar 8: IPV4", 60)) << driver.output();
  ChildProcess flood(SIM_PROGRAM, simArgs(port, {"--maximal", "--rate", "50", "--duration", "2"}));
  const auto dropped = log.waitFor(0, [](const DiagnosticStatus& s) { return countOf(s, "kernel drops (total)") > 0; });
  ASSERT_TRUE(dropped) << log.last() << "\n" << driver.output();
}

// Frame ID restarts and wraps of the 16-bit counter, each with a fresh
// driver: counted as the frame ID check says in RdInfo ("resetcnt", the
// driver's count in the new layout, and "udpFrameLostCnt"), on the console
// and on /diagnostics. A restart is a reset, never tens of thousands of lost
// frames; a looping replay starts its IDs over and reports neither.
TEST(DriverDiagnostics, RestartsAndWrapsOfTheFrameIdAreCountedAsTheyAre)
{
  struct Run
  {
    uint32_t startId, frames;
  };
  std::mt19937 random(24);
  const uint32_t lowerId = std::uniform_int_distribution<uint32_t>(2, 4900)(random);
  const struct
  {
    std::string name;
    std::vector<Run> runs;  // one simulated radar after the other
    bool loop;              // the runs' frames replayed from a capture, three passes
    uint32_t resets, lost, lostReports;
  } cases[] = {
      {"restart at ID 1", {{4970, 5}, {1, 5}}, false, 1, 0, 0},
      {"restart at ID 0", {{4970, 5}, {0, 5}}, false, 1, 0, 0},
      {"restart at ID " + std::to_string(lowerId), {{4970, 5}, {lowerId, 5}}, false, 1, 0, 0},
      {"wrap without loss", {{65530, 12}}, false, 0, 0, 0},
      // 65533 to 2 missing; the check counts 0xFFFE - (65532 - 3) across the wrap.
      {"wrap with loss", {{65530, 3}, {3, 5}}, false, 0, 5, 1},
      {"looping replay", {{4775, 20}}, true, 0, 0, 0},
  };
  int radar = 0;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string radarNum = std::to_string(radar++);
    const std::string node = "diag_ids_" + radarNum;
    uint32_t frames = 0;
    for (const Run& run : c.runs) frames += run.frames;
    ros::NodeHandle nh;
    StatusLog log(nh, radarNum);
    std::vector<radar_msgs::RdInfo> infos;
    ros::Subscriber sub = nh.subscribe<radar_msgs::RdInfo>(
        "/radar_info_" + radarNum, 1000, [&](const radar_msgs::RdInfoConstPtr& m) { infos.push_back(*m); });

    std::unique_ptr<SocketDriver> socketDriver;
    std::unique_ptr<ChildProcess> replayDriver;
    if (c.loop)
    {
      const std::string capture = radar_test_support::makeTempDir("diag_ids") + "/loop.pcap";
      ChildProcess writer(SIM_PROGRAM, {"--pcap", capture, "--no-send", "--frames", std::to_string(frames),
                                        "--start-id", std::to_string(c.runs[0].startId)});
      ASSERT_EQ(writer.waitExit(60), 0) << writer.output();
      for (const auto& p : std::vector<std::pair<std::string, XmlRpc::XmlRpcValue>>{
               {"radar_num", radarNum}, {"freq_check", list(10, 5)}, {"replay_file", capture}, {"replay_loop", 1},
               {"replay_rate", 4.0}, {"replay_subscriber_wait", 0.0}})
        ros::param::set("/" + node + "/" + p.first, p.second);
      replayDriver.reset(new ChildProcess(DRIVER_PROGRAM, {"__name:=" + node}));
      frames *= 3;
    }
    else
    {
      socketDriver.reset(new SocketDriver(DRIVER_PROGRAM, node, radarNum, {{"freq_check", list(10, 5)}}));
      ASSERT_TRUE(socketDriver->receiving()) << socketDriver->process().output();
      for (const Run& run : c.runs)
      {
        ChildProcess sim(SIM_PROGRAM, simArgs(socketDriver->port(), {"--rate", "20", "--frames", std::to_string(run.frames),
                                                                     "--start-id", std::to_string(run.startId)}));
        ASSERT_EQ(sim.waitExit(60), 0) << sim.output();
      }
    }
    ChildProcess& driver = c.loop ? *replayDriver : socketDriver->process();

    const auto settled = log.waitFor(0, [&](const DiagnosticStatus& s) { return countOf(s, "frames complete (total)") >= frames; });
    ASSERT_TRUE(settled) << log.last() << "\n" << driver.output();
    EXPECT_EQ(countOf(*settled, "radar resets (total)"), c.resets) << describe(*settled);
    EXPECT_EQ(countOf(*settled, "frames lost (total)"), c.lost) << describe(*settled);
    bool resetWarned = false, lossWarned = false;
    for (const DiagnosticStatus& s : log.all())
    {
      resetWarned = resetWarned || s.message.find("radar reset") != std::string::npos;
      lossWarned = lossWarned || s.message.find("lost") != std::string::npos;
    }
    EXPECT_EQ(resetWarned, c.resets > 0) << log.last();
    EXPECT_EQ(lossWarned, c.lost > 0) << log.last();

    // The last frame's RdInfo carries the totals.
    spinUntil([&] { return !infos.empty() && infos.back().frameID == ((c.runs.back().startId + c.runs.back().frames - 1u) & 0xFFFFu); },
              10);
    ASSERT_FALSE(infos.empty());
    const radar_msgs::RdInfo last = infos.back();
    EXPECT_EQ(last.resetcnt, static_cast<int16_t>(c.resets));
    EXPECT_EQ(last.udpFrameLostCnt, c.lost);
    if (c.loop)
    {
      size_t firstIds = 0;
      for (const auto& info : infos) firstIds += info.frameID == c.runs[0].startId;
      EXPECT_GE(firstIds, 2u) << "the replay did not start over";
    }

    const std::string output = driver.output();
    EXPECT_EQ(radar_test_support::countOf(output, ">>>\tRadar " + radarNum + " reset !!!\n"), c.resets) << output;
    EXPECT_EQ(radar_test_support::countOf(output, " lost some frames!!!"), c.lostReports) << output;
  }
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_driver_diagnostics", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  ros::NodeHandle nh;
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  return result;
}
