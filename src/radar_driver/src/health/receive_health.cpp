/*
 * Turns a radar receiver's shared counters into health messages. takeSnapshot copies the atomic
 * counters into a plain CounterSnapshot with relaxed loads. storeAlarms packs alarm codes into
 * those same atomics. HealthMonitor keeps the snapshot and time of its last report. Each report()
 * measures its window from them, so windowed counts are differences between two snapshots, and
 * then replaces them. checkSilence keeps its own silent or back state and returns a line only when
 * that state changes.
 */
#include "radar_driver/receive_health.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace radar_driver
{
namespace
{

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
  // Output is cut at 255 characters plus the terminator, because vsnprintf truncates to the
  // buffer.
  char text[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  return text;
}

std::string number(uint64_t n) { return std::to_string(n); }

double seconds(int64_t ns) { return static_cast<double>(ns) * 1e-9; }

std::string plural(uint64_t n, const char* one, const char* many)
{
  return number(n) + " " + (n == 1 ? one : many);
}

std::string alarmText(const CounterSnapshot& s)
{
  std::string codes;
  // Zero codes are left out. For example, count 2 with codes 3 and 7 gives "2 (codes 3, 7)".
  for (size_t k = 0; k < 20; ++k)
    if (s.alarmCodes[k] != 0) codes += (codes.empty() ? "" : ", ") + std::to_string(s.alarmCodes[k]);
  return number(s.alarmCount) + (codes.empty() ? "" : " (codes " + codes + ")");
}

std::string timeSyncText(int status)
{
  // A negative status means no frame of the new layout has yet set it. Only 1 counts as
  // synchronized.
  if (status < 0) return "no new-layout frame yet";
  if (status == 1) return "synchronized";
  return format("not synchronized (status %d)", status);
}

// A host-wide kernel count over the window, or its total.
std::string kernelCount(int64_t now, int64_t was, bool window)
{
  // A negative count means the kernel figure could not be read. A window count is also unknown
  // when the earlier one was unreadable or the counter went back.
  if (now < 0) return "not readable";
  if (!window) return number(static_cast<uint64_t>(now));
  return was < 0 || now < was ? "not known for this window" : number(static_cast<uint64_t>(now - was));
}

std::string bufferText(int64_t bytes, const char* unknown)
{
  if (bytes < 0) return unknown;
  return number(static_cast<uint64_t>(bytes));
}

}  // namespace

CounterSnapshot takeSnapshot(const ReceiveCounters& c)
{
  CounterSnapshot s;
  s.datagrams = c.datagrams.get();
  s.tooShort = c.tooShort.get();
  s.incomplete = c.incomplete.get();
  s.foreignFrame = c.foreignFrame.get();
  s.outsideBuffer = c.outsideBuffer.get();
  s.payloadHole = c.payloadHole.get();
  s.packetGaps = c.packetGaps.get();
  s.framesComplete = c.framesComplete.get();
  s.framesLost = c.framesLost.get();
  s.radarResets = c.radarResets.get();
  s.lastFrameNs = c.lastFrameNs.load(std::memory_order_relaxed);
  s.timeSyncStatus = c.timeSyncStatus.load(std::memory_order_relaxed);
  s.frameTimeRate = c.frameTimeRate.load(std::memory_order_relaxed);
  s.alarmsSeen = c.alarmsSeen.load(std::memory_order_relaxed);
  s.alarmCount = c.alarmCount.load(std::memory_order_relaxed);
  for (size_t k = 0; k < 20; ++k)
    s.alarmCodes[k] = static_cast<uint8_t>(c.alarmCodes[k / 8].load(std::memory_order_relaxed) >> (8 * (k % 8)));
  s.systemStateSeen = c.systemStateSeen.load(std::memory_order_relaxed);
  s.errorCode = c.errorCode.load(std::memory_order_relaxed);
  s.input = c.input.load(std::memory_order_relaxed);
  s.kernelDrops = c.inputCounters.kernelDrops.get();
  s.kernelDropsCounted = c.inputCounters.kernelDropsCounted.load(std::memory_order_relaxed);
  s.bufferAsked = c.inputCounters.bufferAsked.load(std::memory_order_relaxed);
  s.bufferGranted = c.inputCounters.bufferGranted.load(std::memory_order_relaxed);
  s.csvState = c.csv.state.load(std::memory_order_relaxed);
  s.csvRowsDropped = c.csv.rowsDropped.get();
  s.reassemblyCounted = c.inputCounters.reassemblyCounted.load(std::memory_order_relaxed);
  s.fragments = c.inputCounters.fragments.get();
  s.reassembled = c.inputCounters.reassembled.get();
  s.expiredPartials = c.inputCounters.expiredPartials.get();
  s.overlaps = c.inputCounters.overlaps.get();
  s.sendersChecked = c.inputCounters.sendersChecked.load(std::memory_order_relaxed);
  // Sender figures are read only when senders are checked. Otherwise the snapshot keeps its
  // default values for them.
  if (s.sendersChecked)
  {
    s.strangerDatagrams = c.inputCounters.strangers.total();
    s.topStrangers = c.inputCounters.strangers.top(5);
  }
  return s;
}

void storeAlarms(ReceiveCounters& c, uint32_t count, const uint8_t (&codes)[20])
{
  uint64_t words[3] = {0, 0, 0};
  // This packs codes the same way takeSnapshot unpacks them: code k goes to word k/8, shifted by
  // 8*(k%8).
  for (size_t k = 0; k < 20; ++k) words[k / 8] |= static_cast<uint64_t>(codes[k]) << (8 * (k % 8));
  // Each word and the count are separate atomic stores. A concurrent takeSnapshot can therefore
  // pair codes and a count from different calls.
  for (size_t w = 0; w < 3; ++w) c.alarmCodes[w].store(words[w], std::memory_order_relaxed);
  c.alarmCount.store(count, std::memory_order_relaxed);
  c.alarmsSeen.store(true, std::memory_order_relaxed);
}

HealthMonitor::HealthMonitor(const HealthSettings& settings, int64_t startNs)
  : settings_(settings), startNs_(startNs), previousNs_(startNs)
{
}

double HealthMonitor::silenceLimitSec() const
{
  // Silence starts after three expected frame periods. A lowest rate of 10 Hz gives 0.3 s, and
  // with no rate check the limit is 3 s.
  return settings_.lowestRate > 0 ? 3.0 / settings_.lowestRate : 3.0;
}

double HealthMonitor::silentForSec(const CounterSnapshot& now, int64_t nowNs) const
{
  // An input that has ended is watched only when it is not expected to end. Failed and NoInput
  // inputs are never called silent.
  const bool watched = now.input == InputState::Opening || now.input == InputState::Receiving ||
                       (now.input == InputState::Ended && !settings_.inputEndsNormally);
  if (!watched) return -1.0;
  if (now.lastFrameNs >= 0)
  {
    const double gap = seconds(nowNs - now.lastFrameNs);
    return gap > silenceLimitSec() ? gap : -1.0;
  }
  const double sinceStart = seconds(nowNs - startNs_);
  // Before the first frame, the wait is at least graceSec. With graceSec 5 and a lowest rate of 10
  // Hz, that is 5 s.
  return sinceStart > std::max(settings_.graceSec, silenceLimitSec()) ? sinceStart : -1.0;
}

SilenceChange HealthMonitor::checkSilence(const CounterSnapshot& now, int64_t nowNs)
{
  SilenceChange change;
  const double silentFor = silentForSec(now, nowNs);
  const std::string name = "RD_" + settings_.radarNum;
  // This reports on transitions only. Repeated calls during one silence return an empty change.
  if (!silent_ && silentFor >= 0)
  {
    silent_ = true;
    silentLastFrameNs_ = now.lastFrameNs;
    change.kind = SilenceChange::Silent;
    if (now.lastFrameNs >= 0)
      change.line = name + format(" went silent: no complete frame for %.1f s (one expected every %.2f s)", silentFor,
                                  silenceLimitSec() / 3.0);
    else
      change.line = name + format(" is silent: no complete frame since start-up %.1f s ago", silentFor);
  }
  else if (silent_ && now.lastFrameNs != silentLastFrameNs_)
  {
    silent_ = false;
    change.kind = SilenceChange::Back;
    // A silence that began before any frame is measured from start-up.
    const int64_t from = silentLastFrameNs_ >= 0 ? silentLastFrameNs_ : startNs_;
    change.line = name + format(" is back: frames arrive again after %.1f s without one",
                                seconds(now.lastFrameNs - from));
  }
  return change;
}

HealthReport HealthMonitor::report(const CounterSnapshot& now, int64_t nowNs)
{
  const CounterSnapshot& was = previous_;
  const double window = seconds(nowNs - previousNs_);
  const uint64_t frames = now.framesComplete - was.framesComplete;
  const uint64_t lost = now.framesLost - was.framesLost;
  const uint64_t refused = now.refused() - was.refused();
  const uint64_t drops = now.kernelDrops - was.kernelDrops;
  const uint64_t resets = now.radarResets - was.radarResets;
  const uint64_t strangers = now.strangerDatagrams - was.strangerDatagrams;
  // Frames per second between the last frame before the window and the last
  // one in it, which the window's own edges do not cut; over the window when
  // no frame came before it.
  const bool spanKnown = frames > 0 && was.lastFrameNs >= 0 && now.lastFrameNs > was.lastFrameNs;
  // Example: with the last frame before the window at 1.0 s, the last in it at 2.0 s and 10
  // frames, the rate is 10 Hz whatever the window's edges.
  const double span = spanKnown ? seconds(now.lastFrameNs - was.lastFrameNs) : window;
  const double rate = span > 0 ? static_cast<double>(frames) / span : 0.0;
  const double silentFor = silentForSec(now, nowNs);

  std::vector<std::string> errors, warnings;
  switch (now.input)
  {
    case InputState::Failed: errors.push_back("input could not be opened"); break;
    case InputState::NoInput: errors.push_back("no input: receive_method names none"); break;
    case InputState::Ended:
      if (!settings_.inputEndsNormally) errors.push_back("input ended: nothing is received any more");
      break;
    default: break;
  }
  if (silentFor >= 0)
  {
    if (now.lastFrameNs >= 0)
      errors.push_back(format("no frames for %.1f s", silentFor));
    else
      errors.push_back(format("no frames since start-up %.1f s ago", silentFor));
  }
  // The rate is judged only between frames, and not across a silence.
  const bool rateJudged = settings_.lowestRate > 0 && spanKnown && silentFor < 0 && !previousSilent_ &&
                          now.input == InputState::Receiving;
  if (rateJudged && rate < settings_.lowestRate)
    warnings.push_back(format("frame rate %.2f Hz below the lowest acceptable %g Hz", rate, settings_.lowestRate));
  if (lost > 0) warnings.push_back(plural(lost, "frame lost", "frames lost"));
  if (refused > 0) warnings.push_back(plural(refused, "datagram refused", "datagrams refused"));
  if (drops > 0) warnings.push_back(plural(drops, "datagram", "datagrams") + " dropped by the kernel");
  if (strangers > 0) warnings.push_back(plural(strangers, "datagram", "datagrams") + " from other senders refused");
  if (resets > 0) warnings.push_back(resets == 1 ? "radar reset" : number(resets) + " radar resets");
  if (now.alarmsSeen && now.alarmCount > 0) warnings.push_back("radar reports alarms: " + alarmText(now));
  if (now.systemStateSeen && now.errorCode != 0) warnings.push_back("radar error code " + number(now.errorCode));
  if (now.csvState > 0) warnings.push_back("moving points CSV not written: " + std::string(std::strerror(now.csvState)));

  HealthReport r;
  auto join = [](const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : "; ") + item;
    return text;
  };
  if (!errors.empty())
  {
    r.level = HealthLevel::Error;
    // At error level the warnings follow the errors in the same message.
    errors.insert(errors.end(), warnings.begin(), warnings.end());
    r.message = join(errors);
  }
  else if (!warnings.empty())
  {
    r.level = HealthLevel::Warn;
    r.message = join(warnings);
  }
  else if (now.input == InputState::Ended)
    r.message = "capture file read to its end";
  else if (now.lastFrameNs < 0)
    r.message = "waiting for the first frame";
  else
    r.message = format("receiving %.2f frames/s", rate);

  // Values keep their insertion order, so the rows appear in the order written below.
  auto add = [&r](const std::string& key, const std::string& value) { r.values.emplace_back(key, value); };
  add("frame rate (frames/s)", format("%.2f", rate));
  add("lowest acceptable rate (frames/s)", settings_.lowestRate > 0 ? format("%g", settings_.lowestRate) : "not checked");
  add("frame rate from frame time stamps (frames/s)", format("%.2f", now.frameTimeRate));
  add("last complete frame (s ago)", now.lastFrameNs >= 0 ? format("%.2f", seconds(nowNs - now.lastFrameNs)) : "none yet");
  add("silent after (s)", format("%.2f", silenceLimitSec()));
  add("window (s)", format("%.2f", window));
  add("frames complete", number(frames));
  add("frames lost", number(lost));
  add("datagrams received", number(now.datagrams - was.datagrams));
  add("datagrams refused", number(refused));
  add("refused: too short", number(now.tooShort - was.tooShort));
  add("refused: incomplete", number(now.incomplete - was.incomplete));
  add("refused: of a foreign frame", number(now.foreignFrame - was.foreignFrame));
  add("refused: outside the frame buffer", number(now.outsideBuffer - was.outsideBuffer));
  add("refused: leaving a hole in the frame", number(now.payloadHole - was.payloadHole));
  add("packet gaps", number(now.packetGaps - was.packetGaps));
  add("kernel drops", now.kernelDropsCounted ? number(drops) : "not counted for this input");
  add("frames complete (total)", number(now.framesComplete));
  add("frames lost (total)", number(now.framesLost));
  add("datagrams refused (total)", number(now.refused()));
  add("kernel drops (total)", now.kernelDropsCounted ? number(now.kernelDrops) : "not counted for this input");
  add("kernel IP reassembly failures, whole host", kernelCount(now.kernelReasmFails, was.kernelReasmFails, true));
  add("kernel IP reassembly timeouts, whole host", kernelCount(now.kernelReasmTimeouts, was.kernelReasmTimeouts, true));
  add("kernel IP reassembly failures, whole host (total)", kernelCount(now.kernelReasmFails, -1, false));
  add("kernel IP reassembly timeouts, whole host (total)", kernelCount(now.kernelReasmTimeouts, -1, false));
  // A table of pointers to members lets the windowed rows and the total rows share one loop. The
  // outer loop writes windowed rows first, then totals.
  const std::pair<const char*, uint64_t CounterSnapshot::*> reassembly[] = {
      {"IP fragments", &CounterSnapshot::fragments},
      {"datagrams reassembled", &CounterSnapshot::reassembled},
      {"partial datagrams expired", &CounterSnapshot::expiredPartials},
      {"datagrams dropped for overlapping fragments", &CounterSnapshot::overlaps}};
  for (const bool total : {false, true})
    for (const auto& r : reassembly)
      add(std::string(r.first) + (total ? " (total)" : ""),
          !now.reassemblyCounted ? "not counted for this input"
                                  : number(total ? now.*r.second : now.*r.second - was.*r.second));
  add("time sync", timeSyncText(now.timeSyncStatus));
  add("radar resets (total)", number(now.radarResets));
  add("radar alarms", now.alarmsSeen ? alarmText(now) : "no alarm section yet");
  add("radar error code", now.systemStateSeen ? number(now.errorCode) : "no system state yet");
  // An asked size of zero or below means the system default buffer was left in place.
  add("receive buffer asked (bytes)", now.bufferAsked > 0 ? number(static_cast<uint64_t>(now.bufferAsked))
                                                          : "system default");
  add("receive buffer granted (bytes)", bufferText(now.bufferGranted, "not reported by this input"));
  if (now.sendersChecked)
  {
    add("radar address", settings_.radarAddress);
    add("datagrams from other senders", number(strangers));
    add("datagrams from other senders (total)", number(now.strangerDatagrams));
    add("other senders, most datagrams first", now.topStrangers);
  }
  // A negative CSV state hides the CSV rows. Zero means writing, and a positive value is an errno
  // passed to strerror.
  if (now.csvState >= 0)
  {
    add("moving points CSV", now.csvState == 0 ? "writing" : std::string("not writing: ") + std::strerror(now.csvState));
    add("moving points CSV rows dropped (total)", number(now.csvRowsDropped));
  }

  // These are saved last, so the next report's window starts at this call. checkSilence never
  // changes them.
  previous_ = now;
  previousNs_ = nowNs;
  previousSilent_ = silentFor >= 0;
  return r;
}

}  // namespace radar_driver
