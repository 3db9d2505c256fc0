// Capture files (the input as it is) as the replay and the converter read
// them: the reader over the bytes in memory, the same bytes in pieces as
// from a pipe, and the replay source over them as a file (in /dev/shm),
// looping twice.
// Besides crashes it checks what the readers promise:
//   - a record lies inside the input and every next() moves on, so reading
//     ends; a reader stops only at the end of the input or with a problem;
//   - the reader gives the same records and the same problem whichever way
//     the bytes come;
//   - a datagram handed to the driver lies inside its record, unless IP
//     reassembly made it, and fits the driver's datagram buffer;
//   - the reassembler holds no more partial datagrams and bytes than its
//     limits allow;
//   - the replay hands out exactly those datagrams, in order, pass after
//     pass, with a clock that never goes back.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <radar_msgs/udp_packet.h>

#include "radar_driver/capture_file.h"
#include "radar_driver/capture_file_source.h"
#include "radar_driver/fuzz/piece_input.h"
#include "radar_driver/record_datagram.h"
#include "radar_common/scratch_dir.h"

using namespace radar_driver;

namespace
{

// The datagram buffer the driver hands to its packet sources.
const size_t kDatagramCapacity = radar_msgs::udp_packet().data.size();

const std::string kPath = radar_common::scratchDir() + "/radar_driver_fuzz_capture." + std::to_string(getpid()) + ".pcap";

struct RemoveAtExit
{
  ~RemoveAtExit() { std::remove(kPath.c_str()); }
} removeAtExit;

[[noreturn]] void broken(const char* what)
{
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what)
{
  if (!holds) broken(what);
}

struct Record
{
  int linkType;
  CaptureTime time;
  uint32_t originalLength;
  std::vector<uint8_t> bytes;
};

struct Reading
{
  bool started = false;
  std::vector<Record> records;
  CaptureProblem problem = CaptureProblem::None;
  std::string message;
  uint64_t bytesRead = 0;
};

// Reads every record; `inside` checks where each one lies.
template <typename Inside>
Reading readAll(ByteInput& input, size_t size, Inside inside)
{
  Reading r;
  CaptureFileReader reader(input);
  r.started = reader.start();
  check(r.started || reader.problem() != CaptureProblem::None, "start() failed without a problem");
  CaptureRecord record;
  uint64_t before = reader.bytesRead();
  while (r.started && reader.next(record))
  {
    check(reader.bytesRead() > before, "a record took no byte of the input");
    check(reader.bytesRead() <= size, "the reader went past the end of the input");
    before = reader.bytesRead();
    check(record.length <= kMaxCaptureRecord, "a record is longer than the reader's limit");
    check(record.length == 0 || record.data != nullptr, "a record has no bytes");
    inside(record);
    check(record.time.nsec < 1000000000u, "a record time has more than a second of nanoseconds");
    r.records.push_back({record.linkType, record.time, record.originalLength,
                         std::vector<uint8_t>(record.data, record.data + record.length)});
  }
  r.problem = reader.problem();
  r.message = reader.message();
  r.bytesRead = reader.bytesRead();
  check(reader.records() == r.records.size(), "the reader miscounts its records");
  check(r.problem != CaptureProblem::None || r.bytesRead == size, "the reader stopped before the end without a problem");
  check(r.problem == CaptureProblem::None || !r.message.empty(), "a problem without a message");
  return r;
}

bool sameTime(const CaptureTime& a, const CaptureTime& b) { return a.sec == b.sec && a.nsec == b.nsec; }

// The datagrams the driver gets from the records.
std::vector<std::vector<uint8_t>> datagramsOf(const Reading& reading)
{
  static CaptureFilter noFilter("");
  std::vector<std::vector<uint8_t>> out;
  RecordDatagrams records;
  const ReassemblyLimits& limits = records.reassembler().limits();
  for (const Record& r : reading.records)
  {
    CaptureRecord record;
    record.linkType = r.linkType;
    record.data = r.bytes.data();
    record.length = r.bytes.size();
    record.originalLength = r.originalLength;
    record.time = r.time;
    const uint8_t* datagram = nullptr;
    size_t length = 0;
    std::string error;
    const uint64_t reassembled = records.counts().reassembled;
    const RecordContent content = records.take(record, noFilter, kDatagramCapacity, datagram, length, error);
    check(records.reassembler().partials() <= limits.maxPartials &&
              records.reassembler().heldBytes() <= limits.maxBytes,
          "the reassembler holds more than its limits");
    if (content != RecordContent::Datagram) continue;
    check(length <= kDatagramCapacity, "a datagram exceeds the driver's buffer");
    check(records.counts().reassembled > reassembled ||
              (datagram >= record.data && length <= record.length &&
               static_cast<size_t>(datagram - record.data) <= record.length - length),
          "a datagram lies outside its record");
    out.emplace_back(datagram, datagram + length);
  }
  return out;
}

// The replay over the file, two passes, as fast as the pacing allows.
void replay(const std::vector<std::vector<uint8_t>>& expected)
{
  ReplaySettings settings;
  settings.path = kPath;
  settings.rate = 1e300;
  settings.loop = true;
  settings.captureStamps = true;
  ConsoleThrottle throttle("RD_1 ");
  CaptureFileSource source(settings, "1", throttle);
  bool clocked = false;
  CaptureTime lastClock;
  source.onClock = [&](const CaptureTime& t) {
    check(t.nsec < 1000000000u, "a clock time has more than a second of nanoseconds");
    check(!clocked || t.sec > lastClock.sec || (t.sec == lastClock.sec && t.nsec > lastClock.nsec),
          "the replay clock went back");
    clocked = true;
    lastClock = t;
  };
  check(source.open() == 0, "the replay cannot open what the reader started");
  std::vector<uint8_t> out(kDatagramCapacity);
  size_t handed = 0;
  uint64_t latestOfFirstPass = 0;
  // The first pass, the second, and the end: a file without datagrams ends after one.
  const size_t passes = expected.empty() ? 1 : 2;
  for (;;)
  {
    size_t length = 0;
    const PacketSource::Read read = source.next(out.data(), out.size(), length);
    if (read == PacketSource::Read::End) break;
    if (read == PacketSource::Read::Skipped) continue;
    check(handed < passes * expected.size(), "the replay hands out more datagrams than the file holds");
    const std::vector<uint8_t>& want = expected[handed % expected.size()];
    check(length == want.size() && std::equal(want.begin(), want.end(), out.begin()),
          "the replay hands out another datagram than the reader found");
    uint32_t sec = 0, nsec = 0;
    check(source.receiveTime(sec, nsec) && nsec < 1000000000u, "the replay's receive time is no time");
    const uint64_t stamp = static_cast<uint64_t>(sec) * 1000000000u + nsec;
    if (handed < expected.size())
      latestOfFirstPass = std::max(latestOfFirstPass, stamp);
    else
      check(stamp >= latestOfFirstPass, "the second pass starts before the first one ended");
    ++handed;
    if (handed == passes * expected.size()) break;  // looping: the next pass would start
  }
  check(handed == passes * expected.size(), "the replay hands out fewer datagrams than the file holds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  MemoryInput memory(data, size);
  const Reading inMemory = readAll(memory, size, [&](const CaptureRecord& r) {
    check(r.length == 0 || (r.data >= data && r.data <= data + size && r.length <= static_cast<size_t>(data + size - r.data)),
          "a record lies outside the input");
  });

  fuzz::PieceInput pieces(data, size);
  const Reading piecewise = readAll(pieces, size, [](const CaptureRecord&) {});
  check(piecewise.started == inMemory.started && piecewise.problem == inMemory.problem &&
            piecewise.message == inMemory.message && piecewise.bytesRead == inMemory.bytesRead,
        "reading in pieces ends otherwise than reading from memory");
  check(piecewise.records.size() == inMemory.records.size(), "reading in pieces gives another number of records");
  for (size_t i = 0; i < inMemory.records.size(); ++i)
  {
    const Record& a = inMemory.records[i];
    const Record& b = piecewise.records[i];
    check(a.linkType == b.linkType && sameTime(a.time, b.time) && a.originalLength == b.originalLength &&
              a.bytes == b.bytes,
          "reading in pieces gives another record");
  }

  if (!inMemory.started) return 0;
  std::ofstream(kPath, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  replay(datagramsOf(inMemory));
  return 0;
}
