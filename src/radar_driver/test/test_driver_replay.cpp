// Capture file replay through the driver program and a real master: every
// frame reaches a subscriber that started first, at the recorded pace and ten
// times faster; /clock follows the capture time; loops, start delay, refusal
// of unpaced replay.
#include <gtest/gtest.h>

#include <rosgraph_msgs/Clock.h>

#include <algorithm>

#include "driver_harness.h"
#include "radar_driver/capture_writer.h"

using namespace driver_test;
using namespace radar_driver;

namespace
{

constexpr double kFirstFrame = 1600000000.0;
constexpr double kFramePeriod = 0.1;
constexpr double kDatagramGap = 1e-4;
constexpr size_t kPayload = 400;

// Radar time of a synchronised frame: recorded this long before the capture.
constexpr uint32_t kRadarTimeBehind = 164;

// `count` new-layout frames of 60 points, 10 per second, the radar time not
// synchronised (the driver stamps each frame with its first datagram's time)
// or synchronised and kRadarTimeBehind seconds behind the capture time.
std::string writeCapture(const std::string& name, uint32_t count, bool synchronised = false)
{
  const std::string path = radar_test_support::makeTempDir("driver_replay") + "/" + name + ".pcap";
  CaptureFileWriter writer(path, LinkKind::Ethernet);
  for (uint32_t id = 1; id <= count; ++id)
  {
    const double start = kFirstFrame + kFramePeriod * (id - 1);
    FrameDescription frame = newLayoutFrame(id, static_cast<uint16_t>(id), 60, static_cast<int>(id));
    if (synchronised)
    {
      frame.header.timeSyncStatus = 1;
      frame.header.radarTimeS = static_cast<uint32_t>(start) - kRadarTimeBehind;
      frame.header.radarTimeNs = static_cast<uint32_t>((id - 1) * 100000000u % 1000000000u);
    }
    const std::vector<Datagram> datagrams = encodeFrame(frame, kPayload);
    for (size_t i = 0; i < datagrams.size(); ++i) writer.writeDatagram(datagrams[i], start + kDatagramGap * i);
  }
  return path;
}

ros::Time frameStamp(uint32_t id)
{
  // The capture file holds microseconds; the frame starts are whole ones.
  const int64_t us = static_cast<int64_t>(kFirstFrame * 1e6) + static_cast<int64_t>(id - 1) * 100000;
  return ros::Time(static_cast<uint32_t>(us / 1000000), static_cast<uint32_t>(us % 1000000) * 1000);
}

std::vector<Param> replayParams(const std::string& path, double rate, const char* radarNum = "42")
{
  return {{"replay_file", path}, {"replay_rate", rate}, {"radar_num", radarNum}, {"freq_check", std::vector<double>{10, 0}}};
}

TEST(DriverReplayDelivery, SubscriberThatStartedFirstGetsEveryFrameAtRate1And10)
{
  const uint32_t frames = 100;
  const std::string path = writeCapture("hundred", frames);
  for (const double rate : {1.0, 10.0})
  {
    SCOPED_TRACE("rate " + std::to_string(rate));
    ros::NodeHandle nh;
    Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_42");
    Collector<radar_msgs::RdInfo> infos(nh, "radar_info_42");
    auto node = startDriver("replay_rate_" + std::to_string(static_cast<int>(rate)), replayParams(path, rate));
    ASSERT_TRUE(node->waitForOutput("subscribers connected; replay starts", 30)) << node->output();
    ASSERT_TRUE(node->waitForOutput(std::to_string(frames) + " frames read", 60)) << node->output();
    EXPECT_TRUE(points.waitFor(frames, 30));
    EXPECT_TRUE(infos.waitFor(frames, 30));
    spinFor(0.5);  // nothing more may come
    const auto p = points.messages();
    const auto i = infos.messages();
    ASSERT_EQ(p.size(), frames);
    ASSERT_EQ(i.size(), frames);
    for (uint32_t k = 0; k < frames; ++k)
    {
      EXPECT_EQ(i[k].frameID, k + 1);
      EXPECT_FLOAT_EQ(p[k].z[0], 0.125f * static_cast<float>(k + 1)) << k;  // the frame's own points, in order
    }
    node->stop();
  }
}

TEST(DriverReplayDelivery, ClockFollowsTheCaptureTime)
{
  const uint32_t frames = 30;
  const std::string path = writeCapture("clock", frames);
  ros::NodeHandle nh;
  Collector<rosgraph_msgs::Clock> clock(nh, "/clock");
  Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_42");
  std::vector<Param> params = replayParams(path, 10.0);
  params.push_back({"replay_clock", 1});
  params.push_back({"replay_start_delay", 1.0});
  auto node = startDriver("replay_clock", params);
  ASSERT_TRUE(node->waitForOutput("replay starts in 1 s", 30)) << node->output();
  ASSERT_TRUE(node->waitForOutput(std::to_string(frames) + " frames read", 60)) << node->output();
  ASSERT_TRUE(points.waitFor(frames, 30));
  spinFor(0.5);

  // Frames are stamped with their capture time...
  const auto p = points.messages();
  ASSERT_EQ(p.size(), frames);
  for (uint32_t k = 0; k < frames; ++k) EXPECT_EQ(p[k].header.stamp, frameStamp(k + 1)) << k;

  // ... and /clock runs through the same times: it never goes back, starts
  // at the first datagram, ends at the last, and reaches each frame's stamp
  // exactly.
  const auto c = clock.messages();
  ASSERT_FALSE(c.empty());
  for (size_t k = 1; k < c.size(); ++k) EXPECT_LE(c[k - 1].clock, c[k].clock) << k;
  EXPECT_EQ(c.front().clock, frameStamp(1));
  const size_t lastFrameDatagrams = encodeFrame(newLayoutFrame(frames, frames, 60, frames), kPayload).size();
  const ros::Time last = frameStamp(frames) + ros::Duration(0, static_cast<int32_t>((lastFrameDatagrams - 1) * 100000));
  EXPECT_NEAR(c.back().clock.toSec(), last.toSec(), 1e-6);
  for (uint32_t k = 1; k <= frames; ++k)
    EXPECT_TRUE(std::any_of(c.begin(), c.end(), [&](const rosgraph_msgs::Clock& m) { return m.clock == frameStamp(k); }))
        << "no /clock at the stamp of frame " << k;
  // Between frames the clock ticks on (the replay waits 10 ms at a time).
  EXPECT_GT(c.size(), static_cast<size_t>(frames) + 10);
}

TEST(DriverReplayDelivery, LoopStartsAgainWithTimeGoingOn)
{
  const uint32_t frames = 5;
  const std::string path = writeCapture("loop", frames);
  ros::NodeHandle nh;
  Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_42");
  std::vector<Param> params = replayParams(path, 10.0);
  params.push_back({"replay_clock", 1});
  params.push_back({"replay_loop", 1});
  auto node = startDriver("replay_loop", params);
  ASSERT_TRUE(node->waitForOutput("looping", 30)) << node->output();
  ASSERT_TRUE(points.waitFor(3 * frames, 60)) << node->output();
  node->stop();
  const auto p = points.messages();
  for (size_t k = 0; k < 3 * frames; ++k)
  {
    EXPECT_FLOAT_EQ(p[k].z[0], 0.125f * static_cast<float>(k % frames + 1)) << k;  // the file again and again
    if (k > 0)
    {
      EXPECT_GT(p[k].header.stamp, p[k - 1].header.stamp) << k;
    }
  }
}

// Replay stamps, for synchronised and unsynchronised radar time alike: the
// host time of the replay keeping the capture's spacing divided by the rate,
// or with replay_clock 1 the capture time; never the recording's radar time.
// Passes of a loop follow each other and the stamps never go back, so the
// rate check never measures a negative frequency.
TEST(DriverReplayDelivery, StampsFollowTheReplaysTimeLineAndNeverGoBackAcrossLoops)
{
  const uint32_t frames = 5;
  const double rate = 5.0;
  for (const bool synchronised : {false, true})
    for (const bool clock : {false, true})
    {
      SCOPED_TRACE(std::string(synchronised ? "synchronised" : "unsynchronised") + (clock ? ", clock" : ", host time"));
      const std::string path = writeCapture(synchronised ? "sync" : "unsync", frames, synchronised);
      ros::NodeHandle nh;
      Collector<radar_msgs::RdInfo> infos(nh, "radar_info_42");
      Collector<radar_msgs::RadarTarget> points(nh, "Radar_point_42");  // the replay waits for one
      std::vector<Param> params = replayParams(path, rate);
      params.push_back({"replay_loop", 1});
      params.push_back({"replay_clock", clock ? 1 : 0});
      params.push_back({"freq_check", std::vector<double>{10, 1000}});  // every frame prints its rate
      const ros::WallTime before = ros::WallTime::now();
      auto node = startDriver(std::string("replay_stamps_") + (synchronised ? "sync" : "unsync") + (clock ? "_clock" : ""),
                              params);
      ASSERT_TRUE(infos.waitFor(3 * frames, 60)) << node->output();
      node->stop();
      const ros::WallTime after = ros::WallTime::now();
      const auto m = infos.messages();

      const double passStep = m[frames].header.stamp.toSec() - m[0].header.stamp.toSec();
      for (size_t k = 0; k < 3 * frames; ++k)
      {
        ASSERT_EQ(m[k].frameID, k % frames + 1) << k;
        if (k > 0)
        {
          EXPECT_GT(m[k].header.stamp, m[k - 1].header.stamp) << k;
        }
        // Each pass repeats the first one's spacing, one step later.
        if (k >= frames)
        {
          EXPECT_NEAR((m[k].header.stamp - m[k - frames].header.stamp).toSec(), passStep, 1e-6) << k;
        }
      }
      // The capture's spacing (frames 0.1 s apart, the last datagram of a
      // frame 0.1 ms apart from the next): a pass after its span and 0.1 s.
      const size_t datagramsPerFrame = encodeFrame(newLayoutFrame(frames, frames, 60, frames), kPayload).size();
      const double span = (frames - 1) * kFramePeriod + (datagramsPerFrame - 1) * kDatagramGap;
      EXPECT_NEAR(passStep, (span + 0.1) / (clock ? 1.0 : rate), 1e-5);
      for (uint32_t k = 0; k < frames; ++k)
      {
        const double distance = (frameStamp(k + 1) - frameStamp(1)).toSec() / (clock ? 1.0 : rate);
        EXPECT_NEAR((m[k].header.stamp - m[0].header.stamp).toSec(), distance, 1e-6) << k;
      }
      if (clock)
      {
        EXPECT_EQ(m[0].header.stamp, frameStamp(1));
      }
      else
      {
        EXPECT_GE(m[0].header.stamp.toSec(), before.toSec());
        EXPECT_LE(m[0].header.stamp.toSec(), after.toSec());
      }
      const std::string output = node->output();
      EXPECT_NE(output.find("Frequency is: "), std::string::npos) << output;
      EXPECT_EQ(output.find("Frequency is: -"), std::string::npos) << output;
      EXPECT_EQ(output.find("lost some frames"), std::string::npos) << output;
      EXPECT_EQ(output.find("reset !!!"), std::string::npos) << output;
    }
}

TEST(DriverReplayDelivery, UnpacedReplayIsRefusedWithTheConverterNamed)
{
  const std::string path = writeCapture("unpaced", 3);
  std::vector<Param> params = replayParams(path, 1.0);
  params.push_back({"replay_paced", 0});
  auto node = startDriver("replay_unpaced", params);
  EXPECT_TRUE(node->waitForOutput("RD_42 replay_paced 0 is refused", 30)) << node->output();
  EXPECT_TRUE(node->waitForOutput("radar_convert " + path + " --bag OUT.bag", 5)) << node->output();
  EXPECT_TRUE(node->running());
  EXPECT_EQ(node->output().find("end of capture file"), std::string::npos);

  auto zero = startDriver("replay_rate_zero", replayParams(path, 0.0));
  EXPECT_TRUE(zero->waitForOutput("RD_42 replay_rate 0 is refused", 30)) << zero->output();
}

TEST(DriverReplayDelivery, WithoutSubscribersTheReplayStartsAfterTheWait)
{
  const std::string path = writeCapture("alone", 3);
  std::vector<Param> params = replayParams(path, 10.0, "47");
  params.push_back({"replay_subscriber_wait", 1.0});
  auto node = startDriver("replay_alone", params);
  EXPECT_TRUE(node->waitForOutput("RD_47 replay starts after waiting 1 s: /Radar_point_47 has no subscriber", 30))
      << node->output();
  EXPECT_TRUE(node->waitForOutput("3 frames read", 30)) << node->output();
}

}  // namespace
