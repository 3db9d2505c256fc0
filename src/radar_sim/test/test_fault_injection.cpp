// Faults on the way from the radar, through the real driver: the simulator
// records every frame it sent and whether the frame's datagrams went out
// whole; every RadarTarget the driver publishes must equal, point for point,
// exactly one frame sent whole, every frame sent whole must be published
// once, and the driver's lost-frame count must equal the frames not sent
// whole. RADAR_SIM_FAULT_FRAMES sets the frames per case for a longer run.
#include <gtest/gtest.h>

#include <ros/ros.h>
#include <radar_msgs/RadarTarget.h>
#include <radar_msgs/RdInfo.h>
#include <radar_common/mounting_transform.h>
#include <radar_driver/point_messages.h>
#include <radar_test_support/processes.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "radar_sim/frame_ledger.h"
#include <radar_test_support/socket_driver.h>

using radar_sim::LedgerEntry;
using radar_test_support::ChildProcess;
using radar_test_support::waitUntil;

namespace
{

// With the frame count, kFrameRate sets how long the simulator may run: 100 frames at 50 per
// second give 2 s, plus the 60 s slack added when waiting for it.
const double kFrameRate = 50;

// One simulator run: a name for the printout, the value for --layout, and extra simulator
// arguments appended after the fixed ones.
struct FaultCase
{
  const char* name;
  const char* layout;
  std::vector<std::string> faults;
};

struct Outcome
{
  // sent counts ledger entries and whole counts distinct frame IDs sent whole. checked counts
  // published targets matching exactly one whole frame, and corrupted counts the rest. missing
  // counts whole frames never published, and repeated counts whole frames published at least
  // twice, each once.
  size_t sent = 0, whole = 0, checked = 0, corrupted = 0, missing = 0, repeated = 0;
  // The same checks on RdInfo: info for a frame ID not sent whole, info repeated, and info whose
  // target count or synchronised stamp differs from the ledger.
  size_t infoNotWhole = 0, infoRepeated = 0, infoMismatch = 0;
  uint32_t lostReported = 0, lostExpected = 0;
  // Read from the kernel at the driver's port; if it is nonzero, losses may come from the socket
  // rather than the simulator's faults.
  uint64_t socketDrops = 0;
  std::string simSummary;  // the simulator's closing line with its fault counts
};

// The message the driver publishes for a ledger frame, with the driver's
// identity mounting (no ego parameters set).
radar_msgs::RadarTarget expectedTarget(const LedgerEntry& e, bool oldLayout, const std::string& radarNum)
{
  radar_driver::PointFrameInfo info;
  info.frameId = e.frameId;
  info.stamp = ros::Time(e.radarTimeS, e.radarTimeNs);
  info.frameIdText = "RD_" + radarNum;
  // Takes the last character of radarNum as a digit, so "3" gives 3; the test passes single-digit
  // numbers 1 to 7.
  info.radarId = static_cast<uint32_t>(radarNum.back() - '0');
  const radar_common::MountingTransform identity(0, 0, 0, 0, 0, 0);
  radar_msgs::RadarTarget m;
  // The layout must match the --layout given to the simulator, or no published target will compare
  // equal.
  if (oldLayout)
    radar_driver::fillRadarTargetOld(e.pointRecords.data(), e.pointCount, identity, info, m);
  else
    radar_driver::fillRadarTargetNew(e.pointRecords.data(), e.pointCount, identity, info, m);
  return m;
}

// roscpp numbers header.seq itself; the stamp is the radar's only when the
// frame carried a synchronised radar time.
bool samePoints(const radar_msgs::RadarTarget& published, radar_msgs::RadarTarget expected, bool stampKnown)
{
  // expected is taken by value so that seq, and an unsynchronised stamp, can be overwritten from
  // the published message; every other field is still compared.
  expected.header.seq = published.header.seq;
  if (!stampKnown) expected.header.stamp = published.header.stamp;
  return published == expected;
}

Outcome runCase(const FaultCase& c, const std::string& radarNum, int frames, uint32_t seed)
{
  Outcome out;
  std::vector<radar_msgs::RadarTarget> targets;
  std::vector<radar_msgs::RdInfo> infos;
  ros::NodeHandle nh;
  // The queues are deep because callbacks run only inside spinOnce during the waits; the lambdas
  // append to vectors that outlive both subscribers.
  ros::Subscriber targetSub = nh.subscribe<radar_msgs::RadarTarget>(
      "Radar_point_" + radarNum, 100000, [&](const radar_msgs::RadarTarget::ConstPtr& m) { targets.push_back(*m); });
  ros::Subscriber infoSub = nh.subscribe<radar_msgs::RdInfo>(
      "radar_info_" + radarNum, 100000, [&](const radar_msgs::RdInfo::ConstPtr& m) { infos.push_back(*m); });
  const auto spin = [] { ros::spinOnce(); };

  SocketDriver driver(DRIVER_PROGRAM, "radar_driver_faults_" + radarNum, radarNum);
  const uint16_t port = driver.port();
  EXPECT_TRUE(driver.receiving()) << driver.process().output();
  // Waits until the driver publishes both topics, so that no early frame is published before
  // anyone listens.
  EXPECT_TRUE(waitUntil([&] { return targetSub.getNumPublishers() > 0 && infoSub.getNumPublishers() > 0; }, 60, spin));

  const std::string dir = radar_test_support::makeTempDir("radar_sim_faults");
  const std::string ledgerPath = dir + "/ledger.txt";
  std::vector<std::string> args{"--port", std::to_string(port), "--rate", std::to_string(kFrameRate),
                                "--frames", std::to_string(frames), "--layout", c.layout,
                                "--seed", std::to_string(seed), "--clean-edges", "3", "--ledger", ledgerPath};
  args.insert(args.end(), c.faults.begin(), c.faults.end());
  ChildProcess sim(SIM_PROGRAM, args);
  // The spin argument keeps delivering messages while the simulator runs.
  EXPECT_TRUE(waitUntil([&] { return !sim.running(); }, frames / kFrameRate + 60, spin)) << sim.output();
  EXPECT_EQ(sim.waitExit(1), 0) << sim.output();
  const std::string simOutput = sim.output();
  const size_t summary = simOutput.find("radar_sim: sent ");
  // Keeps the simulator's summary line for the printout; if there is no newline after it, substr
  // takes the rest of the output.
  if (summary != std::string::npos) out.simSummary = simOutput.substr(summary, simOutput.find('\n', summary) - summary);

  std::vector<LedgerEntry> ledger;
  {
    std::ifstream in(ledgerPath);
    EXPECT_TRUE(readLedger(in, ledger)) << ledgerPath;
  }
  // The ledger file is removed first, because rmdir only removes an empty directory.
  std::remove(ledgerPath.c_str());
  ::rmdir(dir.c_str());
  out.sent = ledger.size();
  EXPECT_EQ(out.sent, static_cast<size_t>(frames)) << sim.output();
  // With an empty ledger, every count stays zero; the frame-count check above has already failed.
  if (ledger.empty()) return out;

  std::map<uint32_t, const LedgerEntry*> wholeById;
  for (const LedgerEntry& e : ledger)
    if (e.whole) wholeById[e.frameId] = &e;
  out.whole = wholeById.size();
  // For example, 100 sent and 96 whole give an expected lost count of 4.
  out.lostExpected = static_cast<uint32_t>(out.sent - out.whole);

  // The last frames went out clean: once their messages are in, so is
  // everything the driver published before them.
  const uint32_t lastId = ledger.back().frameId;
  // The result is ignored: a shortfall shows up later as missing frames or an info mismatch.
  waitUntil([&] { return !infos.empty() && infos.back().frameID == lastId && targets.size() >= out.whole; }, 30,
            spin);
  // A last pause and spin pick up messages still in flight before the driver is stopped.
  ros::Duration(0.2).sleep();
  spin();
  out.socketDrops = kernelDropsAtPort(port);
  driver.process().stop();

  const bool oldLayout = std::string(c.layout) == "old";
  std::vector<radar_msgs::RadarTarget> expected;
  expected.reserve(ledger.size());
  for (const LedgerEntry& e : ledger) expected.push_back(expectedTarget(e, oldLayout, radarNum));
  std::map<uint32_t, size_t> published;
  for (const radar_msgs::RadarTarget& t : targets)
  {
    std::vector<size_t> matches;
    // Every ledger entry is searched, not only the whole ones, so a target equal to a damaged
    // frame is counted as corrupted. Comparing targetNum first avoids most full comparisons.
    for (size_t i = 0; i < ledger.size(); ++i)
      if (expected[i].targetNum == t.targetNum && samePoints(t, expected[i], ledger[i].timeSync)) matches.push_back(i);
    if (matches.size() != 1 || !ledger[matches[0]].whole)
    {
      ++out.corrupted;
      continue;
    }
    ++out.checked;
    // The count for a frame reaches 2 only once, so a frame published three times adds 1 to
    // repeated.
    if (++published[ledger[matches[0]].frameId] == 2) ++out.repeated;
  }
  for (const auto& w : wholeById)
    if (published.count(w.first) == 0) ++out.missing;

  std::map<uint32_t, size_t> reported;
  for (const radar_msgs::RdInfo& info : infos)
  {
    const auto it = wholeById.find(info.frameID);
    if (it == wholeById.end())
    {
      ++out.infoNotWhole;
      continue;
    }
    if (++reported[info.frameID] == 2) ++out.infoRepeated;
    const LedgerEntry& e = *it->second;
    // The stamp is checked only for frames that carried a synchronised radar time.
    if (info.targetNum != e.pointCount || (e.timeSync && info.header.stamp != ros::Time(e.radarTimeS, e.radarTimeNs)))
      ++out.infoMismatch;
  }
  // The driver's counter accumulates, so the last info holds the total for the run.
  out.lostReported = infos.empty() ? 0 : infos.back().udpFrameLostCnt;
  return out;
}

int framesPerCase()
{
  const char* text = std::getenv("RADAR_SIM_FAULT_FRAMES");
  const int n = text ? std::atoi(text) : 0;
  // An unset, non-numeric or out-of-range value gives 100: "500" gives 500, "abc" gives 0 and so
  // 100.
  return n > 0 && n < 60000 ? n : 100;
}

}  // namespace

// Per-datagram rates: a frame of the default scene is about 20 datagrams.
TEST(FaultInjection, DriverPublishesExactlyTheFramesSentWhole)
{
  // At about 20 datagrams a frame, each fault at 0.004 per datagram hits roughly 0.08 of frames.
  const std::vector<std::string> all{"--loss",     "0.004", "--reorder", "0.004", "--duplicate", "0.004",
                                     "--truncate", "0.004", "--foreign", "0.01"};
  const FaultCase cases[] = {
      {"loss", "new", {"--loss", "0.01"}},
      {"reorder", "new", {"--reorder", "0.01"}},
      {"duplicate", "new", {"--duplicate", "0.02"}},
      {"truncate", "new", {"--truncate", "0.01"}},
      {"foreign", "new", {"--foreign", "0.03"}},
      {"all", "new", all},
      {"all, old", "old", all},
  };
  const int frames = framesPerCase();
  int radar = 1;
  for (const FaultCase& c : cases)
  {
    // Each case gets its own radar number, and so its own topics and node name, and its own seed
    // (101 to 107).
    const Outcome o = runCase(c, std::to_string(radar), frames, 100 + radar);
    ++radar;
    std::printf("fault case %-9s: frames sent %zu, sent whole %zu, checked %zu, corrupted %zu, missing %zu, "
                "repeated %zu; lost count reported %u, expected %u\n",
                c.name, o.sent, o.whole, o.checked, o.corrupted, o.missing, o.repeated, o.lostReported,
                o.lostExpected);
    std::printf("  %s\n", o.simSummary.c_str());
    std::fflush(stdout);
    // ASSERT ends the test at the first case whose socket dropped datagrams, since the checks
    // below would blame the driver for them.
    ASSERT_EQ(o.socketDrops, 0u) << c.name << ": the driver's socket dropped datagrams; the run proves nothing";
    // Without at least one frame damaged, the lost count and the corruption checks test nothing.
    EXPECT_LT(o.whole, o.sent) << c.name << ": no frame was hit";
    EXPECT_EQ(o.corrupted, 0u) << c.name;
    EXPECT_EQ(o.missing, 0u) << c.name;
    EXPECT_EQ(o.repeated, 0u) << c.name;
    // Together with missing and repeated being zero, this means each whole frame was published
    // exactly once.
    EXPECT_EQ(o.checked, o.whole) << c.name;
    EXPECT_EQ(o.infoNotWhole, 0u) << c.name;
    EXPECT_EQ(o.infoRepeated, 0u) << c.name;
    EXPECT_EQ(o.infoMismatch, 0u) << c.name;
    EXPECT_EQ(o.lostReported, o.lostExpected) << c.name;
  }
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_fault_injection", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  // Holding a NodeHandle for the whole run keeps roscpp started between cases; otherwise each
  // runCase's NodeHandle would start the node and, on destruction, shut it down.
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}
