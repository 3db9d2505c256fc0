// The capture file replay as the receive thread drives it, without a master:
// the datagrams it hands out, pass after pass, and its clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <radar_test_support/processes.h>

#include "radar_driver/capture_bytes.h"
#include "radar_driver/capture_file_source.h"
#include "radar_driver/frame_encoder.h"

using namespace radar_driver;

namespace
{

struct Replayed
{
  std::vector<Datagram> datagrams;
  std::vector<CaptureTime> stamps;  // receiveTime of each datagram
  std::vector<CaptureTime> clock;
  bool ended = false;
};

// At most `count` datagrams of the file at `path`, as fast as the pacing
// allows (at `rate`), looping when `loop`; stamped with the capture time or
// the host time.
Replayed replay(const std::string& path, bool loop, size_t count, bool captureStamps = true, double rate = 1e300)
{
  ReplaySettings settings;
  settings.path = path;
  settings.rate = rate;
  settings.loop = loop;
  settings.captureStamps = captureStamps;
  ConsoleThrottle throttle("RD_7 ");
  CaptureFileSource source(settings, "7", throttle);
  Replayed r;
  source.onClock = [&](const CaptureTime& t) { r.clock.push_back(t); };
  EXPECT_EQ(source.open(), 0);
  std::vector<uint8_t> out(1600);
  while (r.datagrams.size() < count)
  {
    size_t length = 0;
    const PacketSource::Read read = source.next(out.data(), out.size(), length);
    if (read == PacketSource::Read::End)
    {
      r.ended = true;
      break;
    }
    if (read == PacketSource::Read::Skipped) continue;
    r.datagrams.emplace_back(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length));
    CaptureTime stamp;
    uint32_t sec = 0;
    EXPECT_TRUE(source.receiveTime(sec, stamp.nsec));
    stamp.sec = sec;
    r.stamps.push_back(stamp);
  }
  return r;
}

CaptureTime at(int64_t sec, uint32_t nsec = 0)
{
  CaptureTime t;
  t.sec = sec;
  t.nsec = nsec;
  return t;
}

bool before(const CaptureTime& a, const CaptureTime& b) { return a.sec < b.sec || (a.sec == b.sec && a.nsec < b.nsec); }

int64_t nsOf(const CaptureTime& t) { return t.sec * 1000000000 + t.nsec; }

class ReplaySource : public ::testing::Test
{
protected:
  void SetUp() override { path_ = radar_test_support::makeTempDir("replay_source") + "/capture.pcapng"; }
  void TearDown() override
  {
    ::unlink(path_.c_str());
    ::rmdir(path_.substr(0, path_.rfind('/')).c_str());
  }
  std::string path_;
};

}  // namespace

TEST_F(ReplaySource, HandsOutTheUdpDatagramsPassAfterPass)
{
  CaptureBytes file(CaptureFormat::PcapngNano, true, LinkKind::Ethernet);
  const uint32_t cooked = file.addInterface(LinkKind::LinuxCooked2);
  const std::vector<Datagram> datagrams = {Datagram(100, 1), Datagram(1600, 2), Datagram(0), Datagram(7, 4)};
  UdpEndpoints tcp;
  tcp.ipProtocol = 6;
  file.writeDatagram(datagrams[0], at(100, 5));
  file.writeDatagram(Datagram(50, 9), at(100, 6), tcp);       // not UDP: skipped
  file.writeDatagram(Datagram(1601, 9), at(100, 7));          // over the datagram limit: skipped
  file.writeDatagram(datagrams[1], at(100, 8), UdpEndpoints(), cooked);
  file.writeDatagram(datagrams[2], at(101, 0));
  file.writeDatagram(datagrams[3], at(101, 999999999), UdpEndpoints(), cooked);
  ASSERT_TRUE(file.save(path_));

  const Replayed once = replay(path_, false, 100);
  EXPECT_TRUE(once.ended);
  EXPECT_EQ(once.datagrams, datagrams);
  ASSERT_EQ(once.stamps.size(), 4u);
  EXPECT_EQ(once.stamps[3].sec, 101);
  EXPECT_EQ(once.stamps[3].nsec, 999999999u);

  // A second pass follows the first 100 ms after its last datagram.
  const Replayed twice = replay(path_, true, 8);
  ASSERT_EQ(twice.datagrams.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(twice.datagrams[i], datagrams[i % 4]) << i;
  EXPECT_EQ(twice.stamps[4].sec, 102);
  EXPECT_EQ(twice.stamps[4].nsec, 99999999u);  // 100.000000005 s + (101.999999999 - 100.000000005 + 0.1) s
  for (size_t i = 1; i < twice.clock.size(); ++i) EXPECT_TRUE(before(twice.clock[i - 1], twice.clock[i])) << i;
}

// Found by fuzzing: a time stamp beyond what nanoseconds in 64 bits hold
// (about the year 2262) overflowed the replay's clock arithmetic. Such times
// now saturate: stamps stay at the latest time a ROS time holds, and the
// clock never goes back, also across passes.
TEST_F(ReplaySource, CaptureTimesBeyondTheNanosecondRangeSaturate)
{
  CaptureBytes file(CaptureFormat::Pcapng, false, LinkKind::RawIp);
  file.writeDatagram(Datagram(10, 1), at(1700000000));
  file.writeDatagram(Datagram(10, 2), at(1700000000000));  // year 55,000
  file.writeDatagram(Datagram(10, 3), at(5));
  ASSERT_TRUE(file.save(path_));

  const Replayed r = replay(path_, true, 9);
  ASSERT_EQ(r.datagrams.size(), 9u);
  EXPECT_EQ(r.stamps[0].sec, 1700000000);
  EXPECT_EQ(r.stamps[1].sec, 0xFFFFFFFFll);
  for (size_t i = 0; i < r.stamps.size(); ++i) EXPECT_LT(r.stamps[i].nsec, 1000000000u) << i;
  for (size_t i = 1; i < r.clock.size(); ++i) EXPECT_TRUE(before(r.clock[i - 1], r.clock[i])) << i;
}

// Without capture stamps a datagram is stamped with the host time the replay
// hands it out at: the capture's spacing divided by the rate, each pass
// after the one before, never back, also where the file's times step back.
TEST_F(ReplaySource, HostStampsKeepTheCaptureSpacingPassAfterPass)
{
  const struct
  {
    const char* name;
    std::vector<int64_t> captureNs;  // of the file's datagrams, from 1700000000 s
    double rate;
  } cases[] = {
      {"in order, as recorded", {0, 1000000, 3000000}, 1.0},
      {"in order, ten times faster", {0, 2000000, 5000000}, 10.0},
      {"times stepping back", {4000000, 1000000, 2000000}, 1.0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    CaptureBytes file(CaptureFormat::PcapngNano, true, LinkKind::Ethernet);
    for (size_t i = 0; i < c.captureNs.size(); ++i)
      file.writeDatagram(Datagram(10, static_cast<uint8_t>(i)), at(1700000000, static_cast<uint32_t>(c.captureNs[i])));
    ASSERT_TRUE(file.save(path_));
    const int64_t started = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count();
    const size_t n = c.captureNs.size();
    const Replayed r = replay(path_, true, 3 * n, false, c.rate);
    ASSERT_EQ(r.stamps.size(), 3 * n);
    EXPECT_GE(nsOf(r.stamps[0]), started);

    const int64_t earliest = *std::min_element(c.captureNs.begin(), c.captureNs.end());
    const int64_t latest = *std::max_element(c.captureNs.begin(), c.captureNs.end());
    const int64_t passStep = latest - earliest + 100000000;
    int64_t newest = 0;
    for (size_t i = 0; i < r.stamps.size(); ++i)
    {
      // The capture time on the replay's line, then on the host's.
      const int64_t line = c.captureNs[i % n] + static_cast<int64_t>(i / n) * passStep;
      const int64_t host = nsOf(r.stamps[0]) + static_cast<int64_t>((line - c.captureNs[0]) / c.rate);
      EXPECT_LE(std::llabs(nsOf(r.stamps[i]) - std::max(host, newest)), 2) << i;
      EXPECT_GE(nsOf(r.stamps[i]), newest) << i;
      newest = std::max(newest, nsOf(r.stamps[i]));
    }
  }
}
