#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "radar_driver/capture_file.h"
#include "radar_driver/capture_filter.h"
#include "radar_driver/console_throttle.h"
#include "radar_driver/packet_source.h"
#include "radar_driver/record_datagram.h"

namespace radar_driver
{

struct ReplaySettings
{
  std::string path;
  std::string filter;        // capture filter expression; empty: every UDP datagram
  bool paced = true;         // false is refused: nothing promises that subscribers keep up
  double rate = 1.0;         // factor on the recorded pace
  double startDelay = 0.0;   // s before the first datagram
  bool loop = false;         // start again at the end of the file
  bool captureStamps = false;  // receive time = capture time (else the host time of the replay)
};

// Replays the UDP datagrams of a capture file (every format CaptureFileReader
// reads) at the pace of their time stamps, scaled by the rate.
//
// The replay's time line: the capture times of the first pass, each later
// pass moved on by the file's span of capture times plus 0.1 s, so that
// each of its datagrams comes at least 0.1 s after every one of the pass
// before. A datagram's receive time is its time on that line (captureStamps)
// or the host time the replay hands it out at: the host time of the first
// datagram plus its distance on the line divided by the rate. Either way
// the receive times keep the capture's spacing and never go back from one
// pass to the next.
class CaptureFileSource : public PacketSource
{
public:
  CaptureFileSource(const ReplaySettings& settings, const std::string& radarNum, ConsoleThrottle& throttle);

  // Runs once before the first datagram, after the start delay (the node
  // waits there for its subscribers).
  std::function<void()> beforeFirst;
  // Gets the replay's capture time as it advances, about every 10 ms of
  // waiting and before each datagram that moves it on (the node publishes it
  // on /clock).
  std::function<void(const CaptureTime&)> onClock;
  // Runs when a looping replay starts the file again, before the first
  // datagram of the new pass (its number: 2, 3, ...).
  std::function<void(uint64_t pass)> onPassStart;

  int open() override;
  Read next(uint8_t* out, size_t capacity, size_t& length) override;
  void finish(uint64_t framesDecoded) override;
  bool receiveTime(uint32_t& sec, uint32_t& nsec) const override;

private:
  bool openFile(std::string& error);
  // At the end of the file: opens it again for the next pass.
  bool startNextPass();
  // Waits until the datagram of capture time `ns` (loop offset included) is due.
  void pace(int64_t ns);
  void clock(int64_t ns);
  // The host time (system clock, ns) the replay hands out the datagram of
  // capture time `ns` (loop offset included) at.
  int64_t hostTime(int64_t ns) const;

  ReplaySettings settings_;
  std::string radarNum_;
  ConsoleThrottle& throttle_;
  std::unique_ptr<FileInput> input_;
  std::unique_ptr<CaptureFileReader> reader_;
  CaptureFilter filter_;
  RecordDatagrams records_;  // its partial datagrams dropped at the end of each pass

  uint64_t datagrams_ = 0;
  uint64_t skipped_ = 0;
  uint64_t passDatagrams_ = 0;    // datagrams of the current pass through the file
  bool begun_ = false;          // the start delay and beforeFirst have run
  bool paceStarted_ = false;
  int64_t firstNs_ = 0;           // capture time of the first datagram replayed
  std::chrono::steady_clock::time_point firstWallTime_;
  int64_t firstHostNs_ = 0;       // host time (system clock) of the first datagram
  uint64_t pass_ = 1;
  int64_t passOffsetNs_ = 0;      // added to the capture times of this pass
  int64_t passFloorNs_ = INT64_MIN;  // no time of this pass is earlier
  int64_t passLastNs_ = 0;        // last capture time in the file
  int64_t passEarliestNs_ = 0, passLatestNs_ = 0;  // earliest and latest capture time in the file
  CaptureTime stamp_;             // of the last datagram handed out
  CaptureTime hostStamp_;         // host time of the last datagram handed out
  int64_t lastClockNs_ = 0;
  bool clockSent_ = false;
};

}  // namespace radar_driver
