/*
 * Reports reception health for one radar through diagnostic_updater and the ROS log. A 0.1 s wall
 * timer drives tick, which gives the health monitor a snapshot of the shared receive counters so
 * it can log when input goes silent and when it comes back. tick also names senders refused for
 * not being radar_address, then lets the updater publish. fill builds the published status from
 * the same counters plus the kernel's IP reassembly failure and timeout counts. monitor_ keeps its
 * state between calls and measures time in steady-clock nanoseconds.
 */
#include "radar_driver/driver_diagnostics.h"

#include <chrono>

#include "radar_driver/kernel_reassembly.h"

namespace radar_driver
{
namespace
{

int64_t steadyNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The lowest acceptable rate is freq_check[1], and inputEndsNormally is set only when replaying a
// file.
HealthSettings settingsFor(const DriverParameters& params)
{
  HealthSettings s;
  s.radarNum = params.radar_num;
  s.lowestRate = params.freq_check[1];
  s.inputEndsNormally = !params.replay_file.empty();
  s.radarAddress = params.radar_address;
  return s;
}

}  // namespace

DriverDiagnostics::DriverDiagnostics(ros::NodeHandle& nh, const ros::NodeHandle& privateNh,
                                     const DriverParameters& params, ReceiveCounters& counters)
  : radarNum_(params.radar_num),
    radarAddress_(params.radar_address),
    counters_(counters),
    monitor_(settingsFor(params), steadyNs()),
    updater_(nh, privateNh, privateNh.getNamespace())
{
  updater_.setHardwareID("radar " + params.radar_num);
  updater_.add("radar " + params.radar_num + " reception", this, &DriverDiagnostics::fill);
  // Often enough to notice silence within a tenth of a second; the updater
  // itself publishes once per "~diagnostic_period" (1 s).
  timer_ = nh.createWallTimer(ros::WallDuration(0.1), &DriverDiagnostics::tick, this);
}

void DriverDiagnostics::tick(const ros::WallTimerEvent&)
{
  // Only the Silent and Back transitions are logged, so a long silence gives one warning and one
  // recovery line.
  const SilenceChange change = monitor_.checkSilence(takeSnapshot(counters_), steadyNs());
  if (change.kind == SilenceChange::Silent)
    ROS_WARN("%s", change.line.c_str());
  else if (change.kind == SilenceChange::Back)
    ROS_INFO("%s", change.line.c_str());
  nameNewSenders();
  updater_.update();
}

void DriverDiagnostics::nameNewSenders()
{
  // At most one line a second, however many senders appear.
  const ros::WallTime now = ros::WallTime::now();
  // Nothing is named until the input has set sendersChecked, and never within a second of the last
  // named batch.
  if (!counters_.inputCounters.sendersChecked.load(std::memory_order_relaxed) ||
      now - lastSendersNamed_ < ros::WallDuration(1.0))
    return;
  size_t more = 0;
  // takeNew returns at most three new senders and puts the count of the rest in more; with five
  // new senders the line lists three and ends "and 2 more".
  const std::vector<std::string> senders = counters_.inputCounters.strangers.takeNew(3, more);
  if (senders.empty()) return;
  // The time is updated only when a line is written, so an empty check does not hold back the next
  // one.
  lastSendersNamed_ = now;
  std::string names;
  for (const std::string& sender : senders) names += (names.empty() ? "" : ", ") + sender;
  if (more > 0) names += " and " + std::to_string(more) + " more";
  ROS_WARN("RD_%s refuses datagrams from %s: not radar_address %s", radarNum_.c_str(), names.c_str(),
           radarAddress_.c_str());
}

void DriverDiagnostics::fill(diagnostic_updater::DiagnosticStatusWrapper& status)
{
  CounterSnapshot now = takeSnapshot(counters_);
  // The kernel counters are not part of the snapshot and are read only when the updater asks for a
  // status.
  const KernelReassembly kernel = readKernelReassembly();
  now.kernelReasmFails = kernel.fails;
  now.kernelReasmTimeouts = kernel.timeouts;
  const HealthReport report = monitor_.report(now, steadyNs());
  status.summary(static_cast<unsigned char>(report.level), report.message);
  for (const auto& value : report.values) status.add(value.first, value.second);
}

}  // namespace radar_driver
