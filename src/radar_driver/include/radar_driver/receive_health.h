// The health of one radar's reception, from the receive counters: a level,
// a one-line message and the values behind them, over the window since the
// previous status; and the moments the radar goes silent and comes back.
// No ROS: times are steady-clock nanoseconds given by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "radar_driver/receive_counters.h"

namespace radar_driver
{

// The counters at one moment, as plain values.
struct CounterSnapshot
{
  uint64_t datagrams = 0;
  uint64_t tooShort = 0, incomplete = 0, foreignFrame = 0, outsideBuffer = 0, payloadHole = 0;
  uint64_t packetGaps = 0;
  uint64_t framesComplete = 0, framesLost = 0, radarResets = 0;
  int64_t lastFrameNs = -1;
  int timeSyncStatus = -1;
  float frameTimeRate = 0.0f;
  bool alarmsSeen = false;
  uint32_t alarmCount = 0;
  uint8_t alarmCodes[20] = {};
  bool systemStateSeen = false;
  uint32_t errorCode = 0;
  InputState input = InputState::Opening;
  uint64_t kernelDrops = 0;
  bool kernelDropsCounted = false;
  int64_t bufferAsked = 0, bufferGranted = -1;
  int csvState = -1;  // see CsvCounters
  uint64_t csvRowsDropped = 0;
  // The input's IP reassembly (capture inputs), and the kernel's for the
  // whole host (-1: not known; the caller reads those).
  bool reassemblyCounted = false;
  uint64_t fragments = 0, reassembled = 0, expiredPartials = 0, overlaps = 0;
  int64_t kernelReasmFails = -1, kernelReasmTimeouts = -1;
  // Datagrams from other senders than "radar_address", when it is given.
  bool sendersChecked = false;
  uint64_t strangerDatagrams = 0;
  std::string topStrangers;

  uint64_t refused() const { return tooShort + incomplete + foreignFrame + outsideBuffer + payloadHole; }
};

CounterSnapshot takeSnapshot(const ReceiveCounters& counters);

// Writer side: the alarm record's count and twenty codes.
void storeAlarms(ReceiveCounters& counters, uint32_t count, const uint8_t (&codes)[20]);

// The values of diagnostic_msgs/DiagnosticStatus.
enum class HealthLevel : uint8_t
{
  Ok = 0,
  Warn = 1,
  Error = 2
};

struct HealthSettings
{
  std::string radarNum = "1";
  double lowestRate = 0.0;         // Hz ("freq_check" element 1); 0 or less: no rate check
  double graceSec = 5.0;           // time allowed for the first frame after start
  bool inputEndsNormally = false;  // a capture file: reading it to its end is no fault
  std::string radarAddress;        // "radar_address"
};

struct HealthReport
{
  HealthLevel level = HealthLevel::Ok;
  std::string message;
  std::vector<std::pair<std::string, std::string>> values;
};

struct SilenceChange
{
  enum Kind
  {
    None,
    Silent,  // no complete frame for longer than the silence limit
    Back     // frames arrive again
  };
  Kind kind = None;
  std::string line;  // the console line for it
};

class HealthMonitor
{
public:
  HealthMonitor(const HealthSettings& settings, int64_t startNs);

  // Three expected frame periods: 3 / lowestRate, or 3 s without a rate check.
  double silenceLimitSec() const;

  // The status over the window since the previous report (the first window
  // starts at construction). Moves the window on.
  HealthReport report(const CounterSnapshot& now, int64_t nowNs);

  // Whether the radar went silent or came back since the previous call.
  SilenceChange checkSilence(const CounterSnapshot& now, int64_t nowNs);

private:
  // Seconds without a complete frame when that makes the radar silent; a
  // negative value otherwise.
  double silentForSec(const CounterSnapshot& now, int64_t nowNs) const;

  HealthSettings settings_;
  int64_t startNs_;
  CounterSnapshot previous_;
  int64_t previousNs_;
  bool previousSilent_ = false;  // at the previous report
  bool silent_ = false;          // at the previous checkSilence
  int64_t silentLastFrameNs_ = -1;
};

}  // namespace radar_driver
