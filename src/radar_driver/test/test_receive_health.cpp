// Receive health: level and message of the status over a window, the values
// behind them, and the silent/back moments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radar_driver/kernel_reassembly.h"
#include "radar_driver/receive_health.h"

using namespace radar_driver;

namespace
{

// Nanoseconds per second.
const int64_t kSec = 1000000000;

// Converts seconds to nanoseconds, truncated to whole nanoseconds.
int64_t at(double seconds) { return static_cast<int64_t>(seconds * 1e9); }

// A radar receiving normally: `frames` complete frames so far, the last at `lastFrame` s.
CounterSnapshot receiving(uint64_t frames, double lastFrame)
{
  // Twenty datagrams per frame. Every other count stays at zero, so only what a case sets shows as
  // a fault.
  CounterSnapshot s;
  s.input = InputState::Receiving;
  s.framesComplete = frames;
  s.datagrams = frames * 20;
  s.lastFrameNs = at(lastFrame);
  s.kernelDropsCounted = true;
  return s;
}

// Returns the first value with that key, or "(absent)", so a missing key fails the comparison
// visibly.
std::string value(const HealthReport& r, const std::string& key)
{
  for (const auto& v : r.values)
    if (v.first == key) return v.second;
  return "(absent)";
}

// The rate is frames over the time between last frames, not over the window. 10 frames at 0.9 s
// and 15 at 1.9 s give 5.00 frames/s, though the window is 1.3 s long. 20 minus 10 frames between
// 0.95 s and 1.95 s give 10.00.
TEST(ReceiveHealth, LevelAndMessageOverAWindow)
{
  // Every case reports once at 1 s with `before` (which sets the window),
  // then at `when` with `now`; the second report is checked.
  struct Case
  {
    const char* what;
    double lowestRate;
    bool inputEndsNormally;
    CounterSnapshot before;
    double when;
    CounterSnapshot now;
    HealthLevel level;
    std::string message;
  };
  // A snapshot from before any frame.
  CounterSnapshot none;
  none.input = InputState::Receiving;
  // Each fault snapshot starts as 20 frames with the last at 1.95 s, a healthy 10 frames/s after
  // the 1 s baseline, so only its own fault changes the result.
  CounterSnapshot lost = receiving(20, 1.95), refused = receiving(20, 1.95), drops = receiving(20, 1.95),
                  reset = receiving(20, 1.95), alarms = receiving(20, 1.95), errorCode = receiving(20, 1.95),
                  several = receiving(20, 1.95), failed = none, noInput = none, endedLive = receiving(20, 1.95),
                  endedFile = receiving(20, 1.95), silentButDatagrams = receiving(10, 0.9);
  lost.framesLost = 2;
  refused.tooShort = 1;
  refused.foreignFrame = 1;
  refused.outsideBuffer = 1;
  drops.kernelDrops = 5;
  reset.radarResets = 1;
  alarms.alarmsSeen = true;
  alarms.alarmCount = 2;
  alarms.alarmCodes[0] = 5;
  alarms.alarmCodes[1] = 9;
  errorCode.systemStateSeen = true;
  errorCode.errorCode = 7;
  several.framesLost = 2;
  several.incomplete = 3;
  failed.input = InputState::Failed;
  noInput.input = InputState::NoInput;
  endedLive.input = InputState::Ended;
  endedFile.input = InputState::Ended;
  // Forty more datagrams, all incomplete, while the last frame is still at 0.9 s: that gives 1.1 s
  // without frames plus 40 datagrams refused.
  silentButDatagrams.datagrams += 40;
  silentButDatagrams.incomplete = 40;

  // With a lowest rate of 5, a last frame at 1.2 s and a report at 2.0 s mean 0.8 s of silence and
  // an error. With no rate set, the same silence is still Ok because the limit is then three
  // seconds, and 2 frames over the 0.25 s up to 1.2 s give 8.00 frames/s. 13 frames give 3 frames
  // over 1.0 s, below 5 Hz, so a warning. Several warnings are joined with "; ", frames lost
  // before datagrams refused. An ended capture file is Ok only when the input is set to end
  // normally.
  const std::vector<Case> cases{
      {"no frame yet, within the grace", 5, false, none, 3.0, none, HealthLevel::Ok, "waiting for the first frame"},
      {"no frame yet, past the grace", 5, false, none, 6.0, none, HealthLevel::Error,
       "no frames since start-up 6.0 s ago"},
      {"at the expected rate", 5, false, receiving(10, 0.95), 2.0, receiving(20, 1.95), HealthLevel::Ok,
       "receiving 10.00 frames/s"},
      {"at a third of it", 5, false, receiving(10, 0.95), 2.0, receiving(13, 1.95), HealthLevel::Warn,
       "frame rate 3.00 Hz below the lowest acceptable 5 Hz"},
      {"no rate check", 0, false, receiving(10, 0.95), 2.0, receiving(11, 1.95), HealthLevel::Ok,
       "receiving 1.00 frames/s"},
      {"sender stopped", 5, false, receiving(10, 0.95), 2.0, receiving(12, 1.2), HealthLevel::Error,
       "no frames for 0.8 s"},
      {"sender stopped, no rate check: three seconds", 0, false, receiving(10, 0.95), 2.0, receiving(12, 1.2),
       HealthLevel::Ok, "receiving 8.00 frames/s"},
      {"rate between frames, not cut by the window", 5, false, receiving(10, 0.9), 2.3, receiving(15, 1.9),
       HealthLevel::Ok, "receiving 5.00 frames/s"},
      {"sender stopped, datagrams still arrive", 5, false, receiving(10, 0.95), 2.0, silentButDatagrams,
       HealthLevel::Error, "no frames for 1.1 s; 40 datagrams refused"},
      {"frames lost", 5, false, receiving(10, 0.95), 2.0, lost, HealthLevel::Warn, "2 frames lost"},
      {"datagrams refused", 5, false, receiving(10, 0.95), 2.0, refused, HealthLevel::Warn, "3 datagrams refused"},
      {"kernel drops", 5, false, receiving(10, 0.95), 2.0, drops, HealthLevel::Warn,
       "5 datagrams dropped by the kernel"},
      {"radar reset", 5, false, receiving(10, 0.95), 2.0, reset, HealthLevel::Warn, "radar reset"},
      {"radar alarms", 5, false, receiving(10, 0.95), 2.0, alarms, HealthLevel::Warn,
       "radar reports alarms: 2 (codes 5, 9)"},
      {"radar error code", 5, false, receiving(10, 0.95), 2.0, errorCode, HealthLevel::Warn, "radar error code 7"},
      {"several warnings", 5, false, receiving(10, 0.95), 2.0, several, HealthLevel::Warn,
       "2 frames lost; 3 datagrams refused"},
      {"input not opened", 5, false, none, 2.0, failed, HealthLevel::Error, "input could not be opened"},
      {"no input", 5, false, none, 2.0, noInput, HealthLevel::Error, "no input: receive_method names none"},
      {"live input ended", 5, false, receiving(10, 0.95), 2.0, endedLive, HealthLevel::Error,
       "input ended: nothing is received any more"},
      {"capture file read to its end long ago", 5, true, receiving(10, 0.95), 60.0, endedFile, HealthLevel::Ok,
       "capture file read to its end"},
  };
  for (const Case& c : cases)
  {
    HealthSettings settings;
    settings.radarNum = "3";
    settings.lowestRate = c.lowestRate;
    settings.inputEndsNormally = c.inputEndsNormally;
    // The monitor starts at time 0, which the start-up messages count from: a report at 6.0 s
    // gives "6.0 s ago".
    HealthMonitor monitor(settings, 0);
    // The first report sets the start of the window; only the second report is checked.
    monitor.report(c.before, at(1.0));
    const HealthReport r = monitor.report(c.now, at(c.when));
    EXPECT_EQ(r.level, c.level) << c.what << ": " << r.message;
    EXPECT_EQ(r.message, c.message) << c.what;
  }
}

// Warnings are about the window: a loss reported once is not reported again.
TEST(ReceiveHealth, WarningsLastOneWindow)
{
  HealthSettings settings;
  settings.lowestRate = 5;
  HealthMonitor m(settings, 0);
  CounterSnapshot s = receiving(10, 0.95);
  m.report(s, at(1.0));
  s = receiving(20, 1.95);
  s.framesLost = 4;
  s.kernelDrops = 3;
  const HealthReport warned = m.report(s, at(2.0));
  EXPECT_EQ(warned.level, HealthLevel::Warn);
  EXPECT_EQ(value(warned, "frames lost"), "4");
  EXPECT_EQ(value(warned, "kernel drops"), "3");
  // framesLost stays at 4, so the window's count drops to 0 and the level goes back to Ok, while
  // the totals keep 4 and 3. Frames complete shows the window's 10, from 20 to 30.
  s.framesComplete = 30;
  s.lastFrameNs = at(2.95);
  const HealthReport next = m.report(s, at(3.0));
  EXPECT_EQ(next.level, HealthLevel::Ok) << next.message;
  EXPECT_EQ(value(next, "frames lost"), "0");
  EXPECT_EQ(value(next, "frames lost (total)"), "4");
  EXPECT_EQ(value(next, "kernel drops (total)"), "3");
  EXPECT_EQ(value(next, "frames complete"), "10");
}

// The first window after the first frame, and the one after a silence, hold
// time without frames: their rate is shown but not judged.
TEST(ReceiveHealth, RateNotJudgedOverAWindowThatStartedWithoutFrames)
{
  HealthSettings settings;
  settings.lowestRate = 5;
  HealthMonitor m(settings, 0);
  CounterSnapshot none;
  none.input = InputState::Receiving;
  m.report(none, at(1.0));
  // Two frames arrive in the first window after none. The rate of 2.00 is shown but not judged,
  // though it is below 5.
  const HealthReport first = m.report(receiving(2, 1.95), at(2.0));
  EXPECT_EQ(first.level, HealthLevel::Ok) << first.message;
  EXPECT_EQ(value(first, "frame rate (frames/s)"), "2.00");

  // Quiet from 2.5 s to 3.5 s. The window ending at 4.5 s is again not judged, and only the next,
  // whole window at 2 frames/s warns.
  m.report(receiving(12, 2.5), at(3.5));  // silent since 2.5
  const HealthReport back = m.report(receiving(14, 4.4), at(4.5));
  EXPECT_EQ(back.level, HealthLevel::Ok) << back.message;
  const HealthReport steady = m.report(receiving(16, 5.4), at(5.5));
  EXPECT_EQ(steady.level, HealthLevel::Warn) << "2 frames/s over a whole window";
}

TEST(ReceiveHealth, ValuesShowInputAndRadarState)
{
  HealthSettings settings;
  settings.lowestRate = 10;
  HealthMonitor m(settings, 0);
  CounterSnapshot s = receiving(10, 0.95);
  s.timeSyncStatus = 1;
  s.bufferAsked = 1000000;
  s.bufferGranted = 425984;
  const HealthReport r = m.report(s, at(1.0));
  EXPECT_EQ(value(r, "time sync"), "synchronized");
  EXPECT_EQ(value(r, "receive buffer asked (bytes)"), "1000000");
  EXPECT_EQ(value(r, "receive buffer granted (bytes)"), "425984");
  EXPECT_EQ(value(r, "kernel drops"), "0");
  EXPECT_EQ(value(r, "radar alarms"), "no alarm section yet");
  // 0.30 s at 10 frames/s: the silence limit fits three expected periods.
  EXPECT_EQ(value(r, "silent after (s)"), "0.30");
  EXPECT_EQ(value(r, "lowest acceptable rate (frames/s)"), "10");

  s.timeSyncStatus = 0;
  s.kernelDropsCounted = false;
  s.bufferAsked = 0;
  // 0 asks for the system default; -1 means the input reports no granted size.
  s.bufferGranted = -1;
  const HealthReport other = m.report(s, at(2.0));
  EXPECT_EQ(value(other, "time sync"), "not synchronized (status 0)");
  EXPECT_EQ(value(other, "kernel drops"), "not counted for this input");
  EXPECT_EQ(value(other, "receive buffer asked (bytes)"), "system default");
  EXPECT_EQ(value(other, "receive buffer granted (bytes)"), "not reported by this input");
}

// The input's reassembly counts over the window and in total; the kernel's
// host-wide reassembly counts beside them, unknown before a second reading.
TEST(ReceiveHealth, ReassemblyCounts)
{
  HealthMonitor m(HealthSettings(), 0);
  CounterSnapshot s = receiving(10, 0.95);
  // The reassembly counts are off and the kernel counters unset, so both are reported as
  // unavailable.
  const HealthReport socket = m.report(s, at(1.0));
  EXPECT_EQ(value(socket, "IP fragments"), "not counted for this input");
  EXPECT_EQ(value(socket, "kernel IP reassembly failures, whole host"), "not readable");

  s.reassemblyCounted = true;
  s.fragments = 40;
  s.reassembled = 19;
  s.expiredPartials = 1;
  s.overlaps = 0;
  s.kernelReasmFails = 5;
  s.kernelReasmTimeouts = 2;
  // This is the first kernel reading: its total is shown, but the window needs a second reading.
  const HealthReport first = m.report(s, at(2.0));
  EXPECT_EQ(value(first, "IP fragments"), "40");
  EXPECT_EQ(value(first, "kernel IP reassembly failures, whole host"), "not known for this window");
  EXPECT_EQ(value(first, "kernel IP reassembly timeouts, whole host (total)"), "2");

  s.fragments = 60;
  s.reassembled = 29;
  s.kernelReasmFails = 7;
  // Window values are differences: 60 - 40 fragments, 29 - 19 reassembled, 7 - 5 kernel failures.
  // Counts that did not change show 0 for the window and keep their total.
  const HealthReport second = m.report(s, at(3.0));
  EXPECT_EQ(value(second, "IP fragments"), "20");
  EXPECT_EQ(value(second, "datagrams reassembled"), "10");
  EXPECT_EQ(value(second, "datagrams reassembled (total)"), "29");
  EXPECT_EQ(value(second, "partial datagrams expired"), "0");
  EXPECT_EQ(value(second, "partial datagrams expired (total)"), "1");
  EXPECT_EQ(value(second, "datagrams dropped for overlapping fragments (total)"), "0");
  EXPECT_EQ(value(second, "kernel IP reassembly failures, whole host"), "2");
  EXPECT_EQ(value(second, "kernel IP reassembly failures, whole host (total)"), "7");
  EXPECT_EQ(second.level, HealthLevel::Ok);
}

TEST(KernelReassembly, CountsFromProcFiles)
{
  // Values sit on the line after their names. ReasmFails 2 and ReasmTimeout 3 come from the Ip
  // rows, and the Icmp row's ReasmFails of 99 is not taken.
  const std::string snmp =
      "Ip: Forwarding DefaultTTL InReceives ReasmTimeout ReasmReqds ReasmOKs ReasmFails FragOKs\n"
      "Ip: 2 64 3459 3 12 4 2 0\n"
      "Icmp: InMsgs ReasmFails\n"
      "Icmp: 1 99\n";
  // snmp6 has one name and value per line, separated by mixed spaces and tabs.
  const std::string snmp6 = "Ip6InReceives                   \t17\nIp6ReasmTimeout \t1\nIp6ReasmFails\t5\n";
  // Both files are summed: failures 2 + 5 = 7, timeouts 3 + 1 = 4.
  const KernelReassembly both = parseKernelReassembly(snmp, snmp6);
  EXPECT_EQ(both.fails, 7);
  EXPECT_EQ(both.timeouts, 4);
  const KernelReassembly v4 = parseKernelReassembly(snmp, "");
  EXPECT_EQ(v4.fails, 2);
  EXPECT_EQ(v4.timeouts, 3);
  // Nothing readable gives -1 for both.
  const KernelReassembly none = parseKernelReassembly("", "garbage\n");
  EXPECT_EQ(none.fails, -1);
  EXPECT_EQ(none.timeouts, -1);
  // This machine's files, when there are any.
  const KernelReassembly here = readKernelReassembly();
  // Either both counters are read on this host or neither is.
  EXPECT_EQ(here.fails >= 0, here.timeouts >= 0);
}

TEST(ReceiveHealth, SilentAndBackLines)
{
  struct Step
  {
    double when;
    double lastFrame;  // negative: no frame yet
    SilenceChange::Kind kind;
    std::string line;
  };
  struct Case
  {
    const char* what;
    double lowestRate;
    std::vector<Step> steps;
  };
  // Each change is reported once: Silent when the limit is crossed, None while the silence lasts,
  // Back when a newer frame shows. The limits fit three expected periods: at 5 Hz, 0.5 s of quiet
  // is fine and 0.7 s is silent; with no rate, 2.9 s is fine and 3.1 s is silent. Back measures
  // between frames: a last frame at 1.0 s and the next at 4.0 s give 3.0 s, and start-up at 0 to a
  // first frame at 7.0 s gives 7.0 s.
  const std::vector<Case> cases{
      {"silent from the start",
       5,
       {{1.0, -1, SilenceChange::None, ""},
        {5.5, -1, SilenceChange::Silent, "RD_2 is silent: no complete frame since start-up 5.5 s ago"},
        {6.0, -1, SilenceChange::None, ""},
        {7.1, 7.0, SilenceChange::Back, "RD_2 is back: frames arrive again after 7.0 s without one"},
        {7.2, 7.15, SilenceChange::None, ""}}},
      {"the sender stops and resumes",
       5,
       {{1.0, 0.95, SilenceChange::None, ""},
        {1.5, 1.0, SilenceChange::None, ""},
        {1.7, 1.0, SilenceChange::Silent, "RD_2 went silent: no complete frame for 0.7 s (one expected every 0.20 s)"},
        {2.5, 1.0, SilenceChange::None, ""},
        {4.05, 4.0, SilenceChange::Back, "RD_2 is back: frames arrive again after 3.0 s without one"},
        {4.5, 4.4, SilenceChange::None, ""},
        {5.1, 4.4, SilenceChange::Silent, "RD_2 went silent: no complete frame for 0.7 s (one expected every 0.20 s)"}}},
      {"no rate check: three seconds",
       0,
       {{1.0, 0.5, SilenceChange::None, ""},
        {3.4, 0.5, SilenceChange::None, ""},
        {3.6, 0.5, SilenceChange::Silent, "RD_2 went silent: no complete frame for 3.1 s (one expected every 1.00 s)"}}},
  };
  for (const Case& c : cases)
  {
    HealthSettings settings;
    settings.radarNum = "2";
    settings.lowestRate = c.lowestRate;
    HealthMonitor m(settings, 0);
    for (const Step& s : c.steps)
    {
      CounterSnapshot now;
      now.input = InputState::Receiving;
      // A negative step time means no frame yet and is passed as -1 ns.
      now.lastFrameNs = s.lastFrame < 0 ? -1 : at(s.lastFrame);
      const SilenceChange change = m.checkSilence(now, at(s.when));
      EXPECT_EQ(change.kind, s.kind) << c.what << " at " << s.when;
      EXPECT_EQ(change.line, s.line) << c.what << " at " << s.when;
    }
  }
}

TEST(ReceiveHealth, NoSilenceWhenNothingIsWatched)
{
  // With no input opened, or none named, there is nothing to watch, so there is no silence.
  for (const InputState state : {InputState::Failed, InputState::NoInput})
  {
    HealthMonitor m(HealthSettings(), 0);
    CounterSnapshot now;
    now.input = state;
    EXPECT_EQ(m.checkSilence(now, 100 * kSec).kind, SilenceChange::None);
  }
  // An ended capture file is not silent.
  HealthSettings file;
  file.inputEndsNormally = true;
  HealthMonitor m(file, 0);
  CounterSnapshot ended = receiving(10, 1.0);
  ended.input = InputState::Ended;
  EXPECT_EQ(m.checkSilence(ended, 100 * kSec).kind, SilenceChange::None);
}

TEST(ReceiveHealth, OtherSendersWarnAndAreNamed)
{
  HealthSettings settings;
  settings.radarAddress = "192.168.1.11";
  HealthMonitor m(settings, 0);
  CounterSnapshot s = receiving(10, 0.95);
  // The radar address is left out of the values while other senders are not checked.
  EXPECT_EQ(value(m.report(s, at(1.0)), "radar address"), "(absent)");

  ReceiveCounters c;
  c.inputCounters.sendersChecked.store(true);
  for (const char* sender : {"10.0.0.9", "10.0.0.7", "10.0.0.9", "fe80::1"})
  {
    SenderAddress a;
    ASSERT_TRUE(SenderAddress::parse(sender, a));
    c.inputCounters.strangers.count(a);
  }
  const CounterSnapshot taken = takeSnapshot(c);
  s.sendersChecked = taken.sendersChecked;
  s.strangerDatagrams = taken.strangerDatagrams;
  s.topStrangers = taken.topStrangers;
  const HealthReport r = m.report(s, at(2.0));
  EXPECT_EQ(r.level, HealthLevel::Warn);
  EXPECT_EQ(r.message, "4 datagrams from other senders refused");
  EXPECT_EQ(value(r, "radar address"), "192.168.1.11");
  EXPECT_EQ(value(r, "datagrams from other senders"), "4");
  // Senders are listed by count, most first, with their counts in parentheses.
  EXPECT_EQ(value(r, "other senders, most datagrams first"), "10.0.0.9 (2), 10.0.0.7 (1), fe80::1 (1)");

  // No new ones: OK again, the total stays.
  const HealthReport quiet = m.report(s, at(3.0));
  EXPECT_EQ(quiet.level, HealthLevel::Ok);
  EXPECT_EQ(value(quiet, "datagrams from other senders"), "0");
  EXPECT_EQ(value(quiet, "datagrams from other senders (total)"), "4");
}

TEST(ReceiveCounters, SnapshotCarriesEveryCount)
{
  ReceiveCounters c;
  c.datagrams.add(7);
  // add() without an argument counts one.
  c.tooShort.add();
  c.incomplete.add(2);
  c.foreignFrame.add(3);
  c.outsideBuffer.add(4);
  c.payloadHole.add(5);
  c.framesComplete.add(6);
  // framesLost and kernelDrops are set outright; the other counts are added.
  c.framesLost.set(8);
  c.inputCounters.kernelDrops.set(9);
  ReassemblyCounts reassembly;
  reassembly.fragments = 11;
  reassembly.reassembled = 5;
  reassembly.expired = 1;
  reassembly.overlaps = 2;
  c.inputCounters.storeReassembly(reassembly);
  c.inputCounters.reassemblyCounted.store(true);
  // Twenty codes, the last one 255, all copied into the snapshot.
  const uint8_t codes[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 255};
  storeAlarms(c, 20, codes);
  const CounterSnapshot s = takeSnapshot(c);
  EXPECT_EQ(s.datagrams, 7u);
  // refused() sums too short, incomplete, foreign frame, outside buffer and payload hole: 1 + 2 +
  // 3 + 4 + 5.
  EXPECT_EQ(s.refused(), 1u + 2 + 3 + 4 + 5);
  EXPECT_EQ(s.framesComplete, 6u);
  EXPECT_EQ(s.framesLost, 8u);
  EXPECT_EQ(s.kernelDrops, 9u);
  EXPECT_TRUE(s.reassemblyCounted);
  EXPECT_EQ(s.fragments, 11u);
  EXPECT_EQ(s.reassembled, 5u);
  EXPECT_EQ(s.expiredPartials, 1u);
  EXPECT_EQ(s.overlaps, 2u);
  EXPECT_TRUE(s.alarmsSeen);
  EXPECT_EQ(s.alarmCount, 20u);
  for (size_t k = 0; k < 20; ++k) EXPECT_EQ(s.alarmCodes[k], codes[k]) << k;
}

}  // namespace
