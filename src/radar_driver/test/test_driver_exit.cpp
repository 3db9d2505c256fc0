// The driver program ends on Ctrl-C in every input mode, whatever its receive
// thread is doing at that moment.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "driver_harness.h"
#include "radar_driver/capture_writer.h"

using namespace driver_test;
using namespace radar_driver;

namespace
{

TEST(DriverExit, CtrlCEndsTheProgramInEveryInputMode)
{
  const std::string dir = radar_test_support::makeTempDir("driver_exit");
  const std::string gapFile = dir + "/gap.pcap";
  const std::string shortFile = dir + "/short.pcap";
  {
    // A frame, then the next one an hour later: a paced replay waits in between.
    CaptureFileWriter gap(gapFile, LinkKind::Ethernet);
    // gap holds frame 1 at 100 s and frame 2 at 3700 s, 3600 s apart. once holds only frame 1.
    CaptureFileWriter once(shortFile, LinkKind::Ethernet);
    ASSERT_TRUE(gap.ok() && once.ok());
    // Each frame is cut into datagrams of 300 payload bytes, all written with the frame's single
    // time stamp.
    for (const auto& d : encodeFrame(newLayoutFrame(1, 11, 4), 300))
    {
      gap.writeDatagram(d, 100.0);
      once.writeDatagram(d, 100.0);
    }
    for (const auto& d : encodeFrame(newLayoutFrame(2, 12, 4), 300)) gap.writeDatagram(d, 3700.0);
  }
  // One port serves the cases that name it. Each driver is stopped before the next one starts, so
  // the cases never hold the port at the same time.
  const uint16_t port = radar_test_support::freeLoopbackPort(SOCK_DGRAM);
  struct Case
  {
    std::string name;
    std::vector<Param> params;
    std::string ready;  // output once the receive thread does what the case is about
    bool published;     // ... and a frame was published
  };
  const std::vector<Case> cases{
      {"socket waiting for datagrams",
       {{"receive_method", "socket"}, {"localIp", "127.0.0.1"}, {"localPort", std::to_string(port)}},
       " *** start receive **** ", false},
      {"live capture waiting for packets",
       {{"receive_method", "pcap"}, {"fliter_role", "udp and dst port " + std::to_string(port)}},
       "-----Radar 62: IPV4 -----", false},
      {"paced replay inside an hour-long gap", {{"replay_file", gapFile}, {"replay_paced", 1}},
       "paced by its time stamps", true},
      {"replay waiting for its start", {{"replay_file", shortFile}, {"replay_start_delay", 3600.0}},
       "replay starts in 3600 s", false},
      {"replay at the end of its file", {{"replay_file", shortFile}}, "1 frames read", false},
      {"raw frame topic waiting for frames", {{"receive_method", "topic"}}, "decoding the raw frames of topic", false},
      {"no input method", {{"receive_method", "none"}}, "The Radar ID is", false},
      {"no usable port", {{"receive_method", "socket"}, {"localPort", "95x4"}}, "is not a port number", false},
  };
  ros::NodeHandle nh;
  // The number is raised before each case, so cases get 61, 62 and so on. The live-capture case is
  // second and waits for "Radar 62".
  int radar = 60;
  for (const Case& c : cases)
  {
    ++radar;
    // A skipped case has already taken its number, so later cases keep theirs.
    if (c.name.find("live capture") == 0 && ::geteuid() != 0) continue;  // live capture needs root
    const std::string number = std::to_string(radar);
    std::vector<Param> params = c.params;
    params.emplace_back("radar_num", number);
    params.emplace_back("freq_check", std::vector<double>{10, 0});
    // The subscriber is in place before the driver starts, so a replay that waits for subscribers
    // can begin.
    Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_" + number);
    auto node = startDriver("exit_" + number, params);
    ASSERT_TRUE(node->waitForOutput(c.ready, 60)) << c.name << "\n" << node->output();
    if (c.published)
    {
      // For the gap replay, the first published frame shows the driver has passed frame 1 and is
      // waiting out the gap.
      ASSERT_TRUE(points.waitFor(1)) << c.name << "\n" << node->output();
    }
    // stop() must return exit status 0 whatever the receive thread was doing.
    EXPECT_EQ(node->stop(), 0) << c.name << "\n" << node->output();
    EXPECT_TRUE(radar_test_support::sanitizerReportLines(node->output()).empty()) << c.name << "\n"
                                                                                  << node->output();
  }
  // The capture files live in the temporary directory, which is removed after all cases.
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

}  // namespace
