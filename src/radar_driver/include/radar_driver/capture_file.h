// Reads capture files record by record: pcap (microsecond and nanosecond
// time stamps, either byte order, the modified format with longer record
// headers) and pcapng (sections of either byte order, several interfaces of
// different link types, enhanced, simple and obsolete packet blocks). No
// libpcap and no ROS, so the replay, the converter and tests share it.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace radar_driver
{

// Where the reader's bytes come from.
class ByteInput
{
public:
  virtual ~ByteInput() = default;
  // Copies up to `size` bytes to `out`: the count, 0 at the end, -1 on an
  // error (errno tells which).
  virtual long read(uint8_t* out, size_t size) = 0;
  // All bytes at once, when the input lies in memory (a mapped file): the
  // reader then reads them in place instead of calling read().
  virtual bool whole(const uint8_t*& /*data*/, size_t& /*size*/) { return false; }
};

class MemoryInput : public ByteInput
{
public:
  MemoryInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit MemoryInput(const std::vector<uint8_t>& bytes) : MemoryInput(bytes.data(), bytes.size()) {}
  long read(uint8_t* out, size_t size) override;
  bool whole(const uint8_t*& data, size_t& size) override;

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A file, a pipe or ("-") standard input. A regular file is mapped into
// memory; for the others a read that a signal interrupts is retried, unless
// `stop` is set: then it fails with EINTR.
class FileInput : public ByteInput
{
public:
  FileInput() = default;
  ~FileInput() override;
  FileInput(const FileInput&) = delete;
  FileInput& operator=(const FileInput&) = delete;

  // False with the reason in `error` ("No such file or directory", "is a
  // directory", ...).
  bool open(const std::string& path, std::string& error);
  void stopOn(const volatile std::sig_atomic_t* stop) { stop_ = stop; }
  long read(uint8_t* out, size_t size) override;
  bool whole(const uint8_t*& data, size_t& size) override;
  // Bytes in the file; -1 for a pipe or a terminal.
  int64_t size() const { return size_; }

private:
  void* map_ = nullptr;
  int fd_ = -1;
  bool own_ = false;
  int64_t size_ = -1;
  const volatile std::sig_atomic_t* stop_ = nullptr;
};

struct CaptureTime
{
  int64_t sec = 0;
  uint32_t nsec = 0;  // 0 to 999,999,999
};

// Nanoseconds since the epoch, held to the range of int64_t.
int64_t captureTimeNs(const CaptureTime& time);

struct CaptureRecord
{
  int linkType = 0;               // libpcap's DLT value of the record's interface
  CaptureTime time;
  uint32_t originalLength = 0;    // length on the wire
  const uint8_t* data = nullptr;  // the captured bytes; valid until the next call of next()
  size_t length = 0;
};

enum class CaptureProblem
{
  None,
  ReadFailed,   // the input failed (or was interrupted)
  Empty,        // no byte at all
  NotCapture,   // no pcap or pcapng file
  Unsupported,  // a version or time resolution the reader does not know
  Truncated,    // the file ends inside a header, record or block
  Malformed     // a length or index that cannot be right
};

// Largest captured record the reader accepts (libpcap's largest snapshot).
constexpr size_t kMaxCaptureRecord = 262144;
// Largest pcapng block the reader accepts.
constexpr size_t kMaxPcapngBlock = 16 * 1024 * 1024;

class CaptureFileReader
{
public:
  explicit CaptureFileReader(ByteInput& input);

  // Reads the file header. False when the bytes are no capture file the
  // reader knows; problem() and message() tell why.
  bool start();
  // The next packet record. False at the end of the file (problem() None) or
  // on a problem; the records before it were good.
  bool next(CaptureRecord& record);

  CaptureProblem problem() const { return problem_; }
  // One sentence for the user, e.g. "the file ends 20 bytes into record 7 of
  // 1514 bytes".
  const std::string& message() const { return message_; }
  // "pcap", "pcap (nanosecond)", "pcap (modified)" or "pcapng".
  const char* formatName() const;
  // Bytes of the input consumed by the headers and records read so far.
  uint64_t bytesRead() const { return consumed_; }
  uint64_t records() const { return records_; }

private:
  enum class Format
  {
    Unknown,
    Pcap,
    PcapNano,
    PcapModified,
    Pcapng
  };
  struct Interface
  {
    int linkType = 0;
    uint32_t snapLength = 0;
    bool binaryResolution = false;  // if_tsresol: 2^-exponent instead of 10^-exponent
    uint32_t exponent = 6;
    int64_t offsetSec = 0;          // if_tsoffset
  };

  // Makes `count` bytes available at the read position; false when the
  // input ends (or fails) before.
  bool fill(size_t count);
  const uint8_t* at() const { return base_ + begin_; }
  void consume(size_t count);
  uint16_t u16(const uint8_t* p) const;
  uint32_t u32(const uint8_t* p) const;
  bool fail(CaptureProblem problem, const std::string& message);
  // Truncated, or ReadFailed when the input failed; `what` names the part.
  bool endedInside(const std::string& what, size_t wanted);

  bool startPcap(uint32_t magic);
  bool nextPcap(CaptureRecord& record);
  bool startPcapngSection();
  bool nextPcapng(CaptureRecord& record);
  bool readInterface(const uint8_t* body, size_t size);
  bool packetFromInterface(uint32_t interfaceId, uint32_t high, uint32_t low, const uint8_t* data, size_t length,
                           uint32_t originalLength, CaptureRecord& record);

  ByteInput& input_;
  // Bytes read from an input that is not in memory (not zeroed first).
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
  const uint8_t* base_ = nullptr;  // buffer_, or the whole input in memory
  bool inMemory_ = false;
  size_t begin_ = 0, end_ = 0;
  bool inputEnded_ = false;
  bool inputFailed_ = false;
  int inputErrno_ = 0;
  uint64_t consumed_ = 0;
  uint64_t records_ = 0;

  Format format_ = Format::Unknown;
  bool swapped_ = false;  // file byte order differs from little-endian
  int pcapLinkType_ = 0;
  std::vector<Interface> interfaces_;
  CaptureTime lastTime_;

  CaptureProblem problem_ = CaptureProblem::None;
  std::string message_;
};

// libpcap's DLT value for a LINKTYPE value stored in a capture file.
int dltForLinkType(uint32_t linkType);

}  // namespace radar_driver
