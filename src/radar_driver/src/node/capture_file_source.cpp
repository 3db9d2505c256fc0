/*
 * Replays a capture file as a packet source. open() checks the replay settings and the filter,
 * then opens the file. Each next() reads one record and turns it into a UDP payload through
 * records_, which applies the filter and reassembles fragments. It then waits until the record's
 * time is due at the chosen rate, advances a capture-time clock through onClock, and sets the
 * stamps that receiveTime reports. At the end of the file, looping reopens it and moves later
 * passes forward by an offset and a floor, so replayed time keeps increasing. Nanosecond sums and
 * differences saturate instead of overflowing.
 */
#include "radar_driver/capture_file_source.h"

#include <pcap/dlt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "radar_driver/packet_header.h"
#include "radar_driver/record_datagram.h"

namespace radar_driver
{
namespace
{

constexpr int64_t kNsPerSec = 1000000000;
// Between two passes of a looped file, as between two frames of a 10 Hz radar.
constexpr int64_t kLoopGapNs = kNsPerSec / 10;
// Between frame starts, the clock is still published at least once per 1 ms of capture time.
constexpr int64_t kClockStepNs = kNsPerSec / 1000;

// Capture times are whatever the file says: the replay's nanosecond
// arithmetic saturates instead of overflowing.
int64_t addNs(int64_t a, int64_t b)
{
  int64_t sum = 0;
  // Overflow with a positive b can only go past the top. For example, INT64_MAX - 1 plus 5 gives
  // INT64_MAX.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

int64_t subNs(int64_t a, int64_t b)
{
  int64_t difference = 0;
  // Subtracting a negative b can only overflow upward, and a positive b only downward.
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? INT64_MAX : INT64_MIN;
  return difference;
}

CaptureTime fromNs(int64_t ns)
{
  CaptureTime t;
  t.sec = ns / kNsPerSec;
  int64_t rest = ns % kNsPerSec;
  // This rounds toward negative infinity, so nsec always stays in [0, 1e9). For example, -1 ns
  // becomes sec -1 and nsec 999999999.
  if (rest < 0)
  {
    rest += kNsPerSec;
    --t.sec;
  }
  t.nsec = static_cast<uint32_t>(rest);
  return t;
}

}  // namespace

CaptureFileSource::CaptureFileSource(const ReplaySettings& settings, const std::string& radarNum,
                                     ConsoleThrottle& throttle)
  : settings_(settings), radarNum_(radarNum), throttle_(throttle), filter_(settings.filter)
{
}

bool CaptureFileSource::openFile(std::string& error)
{
  // A fresh input and reader are made on every call, so each loop pass reads the file from its
  // start.
  input_.reset(new FileInput);
  if (!input_->open(settings_.path, error)) return false;
  reader_.reset(new CaptureFileReader(*input_));
  if (!reader_->start())
  {
    error = reader_->message();
    return false;
  }
  return true;
}

int CaptureFileSource::open()
{
  const char* prefix = "RD_";
  if (!settings_.paced)
  {
    printf("%s%s replay_paced 0 is refused: unpaced publishing outruns its subscribers and loses frames. "
           "Convert the capture as fast as possible with: radar_convert %s --bag OUT.bag\n",
           prefix, radarNum_.c_str(), settings_.path.c_str());
    fflush(stdout);
    return -1;
  }
  // Written as !(rate > 0), this test also refuses NaN, which every comparison fails.
  if (!(settings_.rate > 0) || !std::isfinite(settings_.rate))
  {
    printf("%s%s replay_rate %g is refused: it must be a positive factor (1 = as recorded). For as fast as "
           "possible, convert with: radar_convert %s --bag OUT.bag\n",
           prefix, radarNum_.c_str(), settings_.rate, settings_.path.c_str());
    fflush(stdout);
    return -1;
  }
  std::string error;
  if (!openFile(error))
  {
    printf("%s%s cannot read capture file %s: %s\n", prefix, radarNum_.c_str(), settings_.path.c_str(),
           error.c_str());
    fflush(stdout);
    return -1;
  }
  // Syntax errors show at once; a link type the expression does not suit is
  // reported when its first record comes.
  if (!settings_.filter.empty() && !filter_.compile(DLT_EN10MB, error) && !filter_.compile(DLT_RAW, error))
  {
    printf("%s%s replay filter \"%s\" not usable: %s\n", prefix, radarNum_.c_str(), settings_.filter.c_str(),
           error.c_str());
    fflush(stdout);
    return -1;
  }
  if (counters_ != nullptr) counters_->reassemblyCounted.store(true);
  printf("%s%s replaying capture file %s (%s)%s%s%s, paced by its time stamps at rate %g%s%s\n", prefix,
         radarNum_.c_str(), settings_.path.c_str(), reader_->formatName(),
         settings_.filter.empty() ? "" : " with filter \"", settings_.filter.c_str(),
         settings_.filter.empty() ? "" : "\"", settings_.rate, settings_.loop ? ", looping" : "",
         settings_.captureStamps ? ", stamped and clocked with the capture time" : "");
  fflush(stdout);
  return 0;
}

bool CaptureFileSource::startNextPass()
{
  // A pass that yielded no datagrams ends the replay instead of reopening the file forever.
  if (!settings_.loop || passDatagrams_ == 0) return false;
  std::string error;
  if (!openFile(error))
  {
    printf("RD_%s cannot read capture file %s again: %s\n", radarNum_.c_str(), settings_.path.c_str(), error.c_str());
    fflush(stdout);
    return false;
  }
  // Fragments still held from the previous pass must not be joined with the new pass.
  records_.reassembler().clear();
  // From the earliest to the latest capture time, not the first to the last:
  // in a file whose times step back, the next pass still starts after every
  // datagram of this one.
  // Where the span of the times saturates, the offset alone no longer keeps
  // the pass after the one before; the floor does.
  passFloorNs_ = addNs(std::max(addNs(passLatestNs_, passOffsetNs_), passFloorNs_), kLoopGapNs);
  passOffsetNs_ = addNs(passOffsetNs_, addNs(subNs(passLatestNs_, passEarliestNs_), kLoopGapNs));
  passDatagrams_ = 0;
  ++pass_;
  throttle_.report("replay-pass", "capture file %s from its start again (pass %llu): frame IDs start over",
                   settings_.path.c_str(), static_cast<unsigned long long>(pass_));
  if (onPassStart) onPassStart(pass_);
  return true;
}

void CaptureFileSource::clock(int64_t ns)
{
  // The clock only moves forward. The first call always publishes.
  if (!onClock || (clockSent_ && ns <= lastClockNs_)) return;
  clockSent_ = true;
  lastClockNs_ = ns;
  onClock(fromNs(ns));
}

void CaptureFileSource::pace(int64_t ns)
{
  const auto now = std::chrono::steady_clock::now();
  // The first datagram sets the reference points and is sent at once.
  if (!paceStarted_)
  {
    paceStarted_ = true;
    firstNs_ = ns;
    firstWallTime_ = now;
    firstHostNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
    return;
  }
  // Capture time is scaled by the rate. With rate 2, a datagram 1 s after the first is due 0.5 s
  // after the first wall time.
  const double offset = (static_cast<double>(ns) - static_cast<double>(firstNs_)) / 1e9 / settings_.rate;
  if (offset <= 0) return;
  const auto due = firstWallTime_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(offset));
  // In steps, so that a clock is published and stop() is seen during long gaps.
  for (auto t = now; t < due && !stopping(); t = std::chrono::steady_clock::now())
  {
    if (onClock)
    {
      const double elapsed = std::chrono::duration<double>(t - firstWallTime_).count();
      const double ahead = elapsed * settings_.rate * 1e9;
      // Values of 9e18 and above would overflow the conversion to int64, so the datagram's own
      // time is used instead.
      const int64_t at = ahead < 9e18 ? addNs(firstNs_, static_cast<int64_t>(ahead)) : ns;
      // The clock never runs past the datagram being waited for.
      clock(at < ns ? at : ns);
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(due - t, std::chrono::milliseconds(10)));
  }
}

int64_t CaptureFileSource::hostTime(int64_t ns) const
{
  // The distance first, in integers: nanoseconds since 1970 are beyond
  // what a double holds exactly.
  const double offset = static_cast<double>(subNs(ns, firstNs_)) / settings_.rate;
  // This catches NaN and offsets too large for int64, and saturates them.
  if (!(offset < 9e18)) return INT64_MAX;
  // A datagram timed before the first one is clamped to the first host time.
  return addNs(firstHostNs_, static_cast<int64_t>(std::max(offset, 0.0)));
}

PacketSource::Read CaptureFileSource::next(uint8_t* out, size_t capacity, size_t& length)
{
  if (stopping()) return Read::End;
  if (!begun_)
  {
    begun_ = true;
    // The start delay runs only once, in steps of 100 ms, so a stop cuts it short.
    if (settings_.startDelay > 0)
    {
      printf("RD_%s replay starts in %g s\n", radarNum_.c_str(), settings_.startDelay);
      fflush(stdout);
      const auto start = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                std::chrono::duration<double>(settings_.startDelay));
      for (auto t = std::chrono::steady_clock::now(); t < start && !stopping(); t = std::chrono::steady_clock::now())
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(start - t, std::chrono::milliseconds(100)));
    }
    if (beforeFirst) beforeFirst();
  }

  CaptureRecord record;
  // next() returns false at the end of the file and on a read problem. Both end this pass.
  if (!reader_->next(record))
  {
    if (reader_->problem() != CaptureProblem::None)
    {
      printf("RD_%s capture file %s: %s; the datagrams before it were replayed\n", radarNum_.c_str(),
             settings_.path.c_str(), reader_->message().c_str());
      fflush(stdout);
    }
    // The clock ends at the last datagram, not at the last 1 ms step.
    if (passDatagrams_ > 0) clock(std::max(addNs(passLastNs_, passOffsetNs_), passFloorNs_));
    // Skipped after starting a new pass makes the caller call next() again.
    return startNextPass() ? Read::Skipped : Read::End;
  }

  const uint8_t* payload = nullptr;
  size_t payloadLength = 0;
  std::string error;
  const RecordContent content = records_.take(record, filter_, capacity, payload, payloadLength, error);
  // Reassembly counts are stored after every record, including skipped ones and fragments.
  if (counters_ != nullptr) counters_->storeReassembly(records_.counts());
  switch (content)
  {
    case RecordContent::Datagram:
      break;
    case RecordContent::Filtered:
      ++skipped_;
      if (!error.empty())
        throttle_.report("file-filter", "replay filter does not suit records of link type %d: %s; skipped",
                         record.linkType, error.c_str());
      return Read::Skipped;
    case RecordContent::CutShort:
      ++skipped_;
      throttle_.report("file-truncated", "capture file record of %zu bytes is cut short; skipped", record.length);
      return Read::Skipped;
    case RecordContent::OtherLink:
      ++skipped_;
      throttle_.report("file-link", "capture file records of link type %d cannot be read; skipped", record.linkType);
      return Read::Skipped;
    case RecordContent::Oversized:
      ++skipped_;
      throttle_.report("file-oversized",
                       "datagram of %zu bytes in the capture file exceeds the %zu-byte limit; skipped", payloadLength,
                       capacity);
      return Read::Skipped;
    case RecordContent::NotUdp:
      ++skipped_;
      return Read::Skipped;
    case RecordContent::Fragment:
      // Fragments held for reassembly are not counted in skipped_.
      return Read::Skipped;
  }

  const int64_t recordNs = captureTimeNs(record.time);
  // The first datagram of a pass resets the earliest and latest times that startNextPass relies
  // on.
  if (passDatagrams_ == 0) passEarliestNs_ = passLatestNs_ = recordNs;
  passLastNs_ = recordNs;
  passEarliestNs_ = std::min(passEarliestNs_, recordNs);
  passLatestNs_ = std::max(passLatestNs_, recordNs);
  ++passDatagrams_;
  // The floor keeps a later pass from replaying before the end of the earlier one.
  const int64_t ns = std::max(addNs(recordNs, passOffsetNs_), passFloorNs_);
  // pace sets firstNs_ and firstHostNs_ on the first datagram, and hostTime below depends on them.
  pace(ns);
  if (onClock)
  {
    PacketHeader header;
    const bool frameStart = parsePacketHeader(payload, payloadLength, header) && header.startsFrame();
    // The clock is published at each frame start, on the first datagram, and whenever at least 1
    // ms of capture time has passed.
    if (frameStart || !clockSent_ || subNs(ns, lastClockNs_) >= kClockStepNs) clock(ns);
  }

  // take was given capacity, and records larger than it come back as Oversized and are skipped
  // above.
  std::memcpy(out, payload, payloadLength);
  length = payloadLength;
  stamp_ = fromNs(ns);
  // Host time never goes back, even where the file's times do.
  const int64_t host = hostTime(ns);
  // The host stamp only advances. A datagram whose host time is not later keeps the previous
  // stamp.
  if (datagrams_ == 0 || host > captureTimeNs(hostStamp_)) hostStamp_ = fromNs(host);
  ++datagrams_;
  return Read::Datagram;
}

bool CaptureFileSource::receiveTime(uint32_t& sec, uint32_t& nsec) const
{
  // captureStamps picks the file's own time. Otherwise the host time is derived from the wall
  // clock at replay start.
  const CaptureTime& t = settings_.captureStamps ? stamp_ : hostStamp_;
  // Times outside what a stamp holds saturate to its first or last
  // nanosecond, so that they still never go back.
  if (t.sec < 0)
    sec = nsec = 0;
  else if (t.sec > 0xFFFFFFFFll)
  {
    sec = 0xFFFFFFFFu;
    nsec = kNsPerSec - 1;
  }
  else
  {
    sec = static_cast<uint32_t>(t.sec);
    nsec = t.nsec;
  }
  return true;
}

void CaptureFileSource::finish(uint64_t framesDecoded)
{
  if (stopping()) return;  // the node shuts down before the end of the file
  printf("RD_%s end of capture file %s: %llu datagrams, %llu frames read (%llu other records skipped)\n",
         radarNum_.c_str(), settings_.path.c_str(), static_cast<unsigned long long>(datagrams_),
         static_cast<unsigned long long>(framesDecoded), static_cast<unsigned long long>(skipped_));
  const ReassemblyCounts& r = records_.counts();
  // The fragment summary is printed only when the file held fragments.
  if (r.fragments > 0)
    printf("RD_%s IP fragments in capture file %s: %llu fragments, %llu datagrams reassembled, %llu partial "
           "datagrams expired, %llu dropped for overlapping fragments, %llu incomplete at the end\n",
           radarNum_.c_str(), settings_.path.c_str(), static_cast<unsigned long long>(r.fragments),
           static_cast<unsigned long long>(r.reassembled), static_cast<unsigned long long>(r.expired),
           static_cast<unsigned long long>(r.overlaps),
           static_cast<unsigned long long>(r.unfinished + records_.partials()));
  fflush(stdout);
}

}  // namespace radar_driver
