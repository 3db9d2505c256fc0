// The simulated radar against the real driver: UDP on loopback, a private
// master, the driver's receive statistics and console as evidence.
#include <gtest/gtest.h>

#include <ros/ros.h>
#include <radar_msgs/RdInfo.h>
#include <radar_test_support/processes.h>

#include "socket_driver.h"

#include <mutex>
#include <string>
#include <vector>

using radar_test_support::ChildProcess;
using radar_test_support::waitUntil;

namespace
{

struct SimRun
{
  std::vector<radar_msgs::RdInfo> infos;
  std::string driverOutput;
  std::string simOutput;
  int simExit = -1;
};

// Starts a driver for radar `radarNum` on a free port, lets the simulator send
// `frames` frames with `simArgs`, and collects what the driver reported:
// all frames, or until the driver prints `awaited`.
SimRun runSimAgainstDriver(const std::string& radarNum, int frames, const std::vector<std::string>& simArgs,
                           const std::string& awaited = "")
{
  SimRun run;
  std::mutex mutex;
  ros::NodeHandle nh;
  ros::Subscriber sub = nh.subscribe<radar_msgs::RdInfo>("radar_info_" + radarNum, 1000,
                                                         [&](const radar_msgs::RdInfo::ConstPtr& m) {
                                                           std::lock_guard<std::mutex> lock(mutex);
                                                           run.infos.push_back(*m);
                                                         });

  SocketDriver socketDriver(DRIVER_PROGRAM, "radar_driver_" + radarNum, radarNum);
  ChildProcess& driver = socketDriver.process();
  EXPECT_TRUE(socketDriver.receiving()) << driver.output();
  EXPECT_TRUE(waitUntil([&] { return sub.getNumPublishers() > 0; }, 60, [] { ros::spinOnce(); }));

  std::vector<std::string> args{"--port",   std::to_string(socketDriver.port()), "--rate", "20",
                                "--frames", std::to_string(frames)};
  args.insert(args.end(), simArgs.begin(), simArgs.end());
  ChildProcess sim(SIM_PROGRAM, args);
  run.simExit = sim.waitExit(120);
  // The driver decodes each frame as its last datagram arrives.
  if (!awaited.empty())
    driver.waitForOutput(awaited, 30);
  else
    waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return run.infos.size() >= static_cast<size_t>(frames);
      },
      30, [] { ros::spinOnce(); });
  ros::spinOnce();
  run.simOutput = sim.output();
  driver.stop();
  run.driverOutput = driver.output();
  return run;
}

}  // namespace

// Frames of either layout, crossing the 16-bit wrap of the frame ID, arrive
// whole: no lost-packet, lost-frame or reset report, every frame decoded.
TEST(SimWithDriver, CleanStreamDecodesWithoutLossReports)
{
  const struct
  {
    const char* radar;
    const char* layout;
  } cases[] = {{"5", "new"}, {"4", "old"}};
  const int frames = 40;
  for (const auto& c : cases)
  {
    const SimRun run = runSimAgainstDriver(c.radar, frames, {"--layout", c.layout, "--start-id", "65520"});
    EXPECT_EQ(run.simExit, 0) << run.simOutput;
    EXPECT_EQ(run.driverOutput.find("lost some packet"), std::string::npos) << run.driverOutput;
    EXPECT_EQ(run.driverOutput.find("lost some frames"), std::string::npos) << run.driverOutput;
    EXPECT_EQ(run.driverOutput.find("reset"), std::string::npos) << run.driverOutput;
    EXPECT_EQ(run.driverOutput.find("repeats"), std::string::npos) << run.driverOutput;
    ASSERT_EQ(run.infos.size(), static_cast<size_t>(frames)) << c.layout << "\n" << run.driverOutput;
    for (size_t i = 0; i < run.infos.size(); ++i)
    {
      EXPECT_EQ(run.infos[i].frameID, (65520u + i) & 0xFFFFu) << c.layout;
      EXPECT_EQ(run.infos[i].udpFrameLostCnt, 0u);
      EXPECT_GT(run.infos[i].targetNum, 0u);
      EXPECT_GT(run.infos[i].objNum, 0u);
      EXPECT_EQ(run.infos[i].comProtV_II, std::string(c.layout) == "new" ? 2 : 0);
    }
    EXPECT_NEAR(run.infos.back().carSpeed, 8.0 * 3.6, 0.01);
  }
}

// The checks above can fail: asked for faults, the simulator makes the
// driver report them.
TEST(SimWithDriver, AskedForFaultsTheDriverReportsThem)
{
  const struct
  {
    const char* radar;
    std::vector<std::string> args;
    const char* report;
  } cases[] = {
      {"3", {"--loss", "0.05", "--seed", "4"}, "lost some packet"},
      {"2", {"--reorder", "0.05", "--seed", "5"}, "lost some packet"},
      {"1", {"--restart-every", "10"}, "reset"},
  };
  for (const auto& c : cases)
  {
    const SimRun run = runSimAgainstDriver(c.radar, 30, c.args, c.report);
    EXPECT_EQ(run.simExit, 0) << run.simOutput;
    EXPECT_NE(run.driverOutput.find(c.report), std::string::npos) << c.args[0] << "\n" << run.driverOutput;
  }
}

TEST(SimProgram, HelpListsEveryOptionAndBadOptionsFail)
{
  ChildProcess help(SIM_PROGRAM, {"--help"});
  EXPECT_EQ(help.waitExit(30), 0);
  for (const char* option : {"--address", "--port", "--source-port", "--rate", "--frames", "--duration", "--layout",
                             "--mount", "--calib", "--radar", "--start-id", "--restart-every", "--no-time-sync",
                             "--ego-speed", "--clutter", "--heatmap", "--seed", "--loss", "--reorder", "--duplicate",
                             "--truncate", "--foreign", "--clean-edges", "--ledger", "--payload", "--maximal", "--help"})
    EXPECT_NE(help.output().find(option), std::string::npos) << option;

  ChildProcess bad(SIM_PROGRAM, {"--rate", "fast"});
  EXPECT_EQ(bad.waitExit(30), 2);
  EXPECT_NE(bad.output().find("bad value 'fast' for --rate"), std::string::npos) << bad.output();
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "test_sim_with_driver", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}
