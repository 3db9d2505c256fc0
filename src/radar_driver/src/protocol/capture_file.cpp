/*
 * Reads packet captures from a ByteInput, which is a memory block, a mapped file, or a stream such
 * as a pipe or stdin. It handles classic pcap (micro, nano and modified variants, in either byte
 * order) and pcapng. CaptureFileReader keeps a window begin_..end_ over base_: either the whole
 * mapped input, or a buffer that fill refills and grows, with consume moving past parsed bytes.
 * start must run first to detect the format. next then returns one record at a time, and gives
 * false both at a clean end and after a failure that fail has recorded with a kind and a message.
 */
#include "radar_driver/capture_file.h"

#include <fcntl.h>
#include <pcap/dlt.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "radar_driver/byte_order.h"

namespace radar_driver
{
namespace
{

// The buffer of an input read piece by piece (a pipe): a pipe's capacity;
// it grows for a longer record or block.
constexpr size_t kReadChunk = 64 * 1024;
// The classic file header: magic, major and minor version at bytes 4 and 6, and link type at byte
// 20.
constexpr size_t kPcapFileHeader = 24;
// These magics are compared as read without swapping. Matching the byte-swapped form of one means
// the file is in the other byte order.
constexpr uint32_t kPcapMicro = 0xA1B2C3D4;
constexpr uint32_t kPcapNano = 0xA1B23C4D;
constexpr uint32_t kPcapModified = 0xA1B2CD34;
// The pcapng section header block type. Every pcapng file begins with it, and the byte-order mark
// after the block length gives the order.
constexpr uint32_t kPcapngSection = 0x0A0D0D0A;
constexpr uint32_t kPcapngByteOrder = 0x1A2B3C4D;
// The block types nextPcapng reads. Every other block type is skipped.
constexpr uint32_t kBlockInterface = 1;
constexpr uint32_t kBlockObsoletePacket = 2;
constexpr uint32_t kBlockSimplePacket = 3;
constexpr uint32_t kBlockEnhancedPacket = 6;
// Option codes of an interface description block, as read by readInterface.
constexpr uint16_t kOptionEnd = 0;
constexpr uint16_t kOptionTsResolution = 9;
constexpr uint16_t kOptionTsOffset = 14;
// The pcap link type that dltForLinkType maps to DLT_RAW. Every other value passes through
// unchanged.
constexpr uint32_t kLinkTypeRaw = 101;

// Reverses the four bytes, so 0xA1B2C3D4 becomes 0xD4C3B2A1.
uint32_t swap32(uint32_t v)
{
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Gives lowercase hex separated by spaces, so the bytes 0x1F 0x8B give "1f 8b". The four-byte
// buffer holds a space, two digits and the terminator.
std::string hexBytes(const uint8_t* p, size_t n)
{
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i)
  {
    std::snprintf(b, sizeof(b), i == 0 ? "%02x" : " %02x", p[i]);
    s += b;
  }
  return s;
}

// What a file that is no capture probably is, from its first bytes.
std::string foreignFileHint(const uint8_t* p, size_t n)
{
  auto startsWith = [&](const char* text) {
    const size_t len = std::strlen(text);
    return n >= len && std::memcmp(p, text, len) == 0;
  };
  if (n >= 2 && p[0] == 0x1F && p[1] == 0x8B) return "it is gzip-compressed; decompress it first";
  if (startsWith("PK\x03\x04")) return "it is a zip archive";
  if (startsWith("#ROSBAG")) return "it is a ROS bag";
  if (startsWith("# .PCD")) return "it is a PCD file";
  // Reached from startPcapngSection when the byte-order mark is invalid. These four type bytes
  // read the same in either byte order.
  if (n >= 4 && p[0] == 0x0A && p[1] == 0x0D && p[2] == 0x0D && p[3] == 0x0A)
    return "it starts like pcapng but has no valid section header";
  // At most the first 8 bytes are shown.
  return "it starts with the bytes " + hexBytes(p, n < 8 ? n : 8);
}

}  // namespace

// The whole buffer is offered, so the reader parses it in place and never copies.
bool MemoryInput::whole(const uint8_t*& data, size_t& size)
{
  data = data_;
  size = size_;
  return true;
}

long MemoryInput::read(uint8_t* out, size_t size)
{
  // Copies no more than what remains after at_. Once at the end it returns 0, which the reader
  // treats as end of input.
  const size_t n = size < size_ - at_ ? size : size_ - at_;
  if (n > 0) std::memcpy(out, data_ + at_, n);
  at_ += n;
  return static_cast<long>(n);
}

FileInput::~FileInput()
{
  // Unmaps if a mapping was made, and closes only a descriptor this object opened itself, never
  // stdin.
  if (map_ != nullptr) ::munmap(map_, static_cast<size_t>(size_));
  if (own_ && fd_ >= 0) ::close(fd_);
}

bool FileInput::open(const std::string& path, std::string& error)
{
  // A path of "-" reads stdin, which is not owned and so is never closed.
  if (path == "-")
  {
    fd_ = STDIN_FILENO;
    own_ = false;
  }
  else
  {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
    {
      error = std::strerror(errno);
      return false;
    }
    own_ = true;
  }
  struct stat st{};
  if (::fstat(fd_, &st) != 0)
  {
    error = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode))
  {
    error = "it is a directory";
    return false;
  }
  // Only a regular file has a known size. A pipe gets -1 and is never mapped. An empty regular
  // file is not mapped either, so it is read and reported as empty.
  size_ = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
  if (size_ > 0)
  {
    void* map = ::mmap(nullptr, static_cast<size_t>(size_), PROT_READ, MAP_PRIVATE, fd_, 0);
    // If mmap fails, the input falls back to read(). The madvise result is ignored because it is
    // only a hint.
    if (map != MAP_FAILED)
    {
      map_ = map;
      ::madvise(map_, static_cast<size_t>(size_), MADV_SEQUENTIAL);
    }
  }
  return true;
}

bool FileInput::whole(const uint8_t*& data, size_t& size)
{
  // Without a mapping this returns false, and the reader then allocates its own buffer.
  if (map_ == nullptr) return false;
  data = static_cast<const uint8_t*>(map_);
  size = static_cast<size_t>(size_);
  return true;
}

long FileInput::read(uint8_t* out, size_t size)
{
  for (;;)
  {
    const ssize_t n = ::read(fd_, out, size);
    if (n >= 0) return static_cast<long>(n);
    // A read interrupted by a signal is retried unless the stop flag is set. Otherwise -1 is
    // returned with errno left for the caller, and 0 marks the end.
    if (errno != EINTR || (stop_ != nullptr && *stop_)) return -1;
  }
}

int dltForLinkType(uint32_t linkType)
{
  if (linkType == kLinkTypeRaw) return DLT_RAW;
  return static_cast<int>(linkType);
}

CaptureFileReader::CaptureFileReader(ByteInput& input) : input_(input)
{
  size_t size = 0;
  // With the whole input in memory, all of it is already in the window and the input counts as
  // ended, so fill never reads. Otherwise a 64 KiB buffer is set up.
  if (input_.whole(base_, size))
  {
    inMemory_ = true;
    inputEnded_ = true;
    end_ = size;
  }
  else
  {
    buffer_.reset(new uint8_t[kReadChunk]);
    capacity_ = kReadChunk;
    base_ = buffer_.get();
  }
}

const char* CaptureFileReader::formatName() const
{
  switch (format_)
  {
    case Format::Pcap: return "pcap";
    case Format::PcapNano: return "pcap (nanosecond)";
    case Format::PcapModified: return "pcap (modified)";
    case Format::Pcapng: return "pcapng";
    case Format::Unknown: break;
  }
  return "unknown";
}

bool CaptureFileReader::fill(size_t count)
{
  // Makes sure count bytes follow begin_. In buffered mode it moves the unread tail to the front,
  // grows the buffer to exactly count if needed, and reads until enough bytes arrive or the input
  // ends or fails. For example, with begin_ 65530, end_ 65536 and count 16, the 6 bytes left move
  // to the front, end_ becomes 6, and up to 65530 bytes are read into the rest. Data pointers
  // taken before a fill can therefore become invalid.
  if (end_ - begin_ >= count) return true;
  if (inMemory_) return false;
  if (begin_ > 0)
  {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (capacity_ < count)
  {
    std::unique_ptr<uint8_t[]> larger(new uint8_t[count]);
    std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ = count;
    base_ = buffer_.get();
  }
  while (end_ < count && !inputEnded_ && !inputFailed_)
  {
    const long n = input_.read(buffer_.get() + end_, capacity_ - end_);
    if (n < 0)
    {
      inputFailed_ = true;
      // errno is saved at once, before later calls can change it.
      inputErrno_ = errno;
    }
    else if (n == 0)
    {
      inputEnded_ = true;
    }
    else
    {
      end_ += static_cast<size_t>(n);
    }
  }
  return end_ - begin_ >= count;
}

void CaptureFileReader::consume(size_t count)
{
  begin_ += count;
  // consumed_ is the absolute file offset, used only in messages.
  consumed_ += count;
}

// These honor the file's byte order, which swapped_ records once the header is read.
uint16_t CaptureFileReader::u16(const uint8_t* p) const { return swapped_ ? loadU16BE(p) : loadU16(p); }
uint32_t CaptureFileReader::u32(const uint8_t* p) const { return swapped_ ? loadU32BE(p) : loadU32(p); }

bool CaptureFileReader::fail(CaptureProblem problem, const std::string& message)
{
  problem_ = problem;
  message_ = message;
  return false;
}

bool CaptureFileReader::endedInside(const std::string& what, size_t wanted)
{
  // A read failure is reported as ReadFailed, and anything else short of the wanted bytes as
  // Truncated, each with its byte offset.
  const size_t have = end_ - begin_;
  if (inputFailed_)
    return fail(CaptureProblem::ReadFailed, "reading failed at byte " + std::to_string(consumed_ + have) + ": " +
                                                (inputErrno_ == EINTR ? std::string("interrupted")
                                                                      : std::string(std::strerror(inputErrno_))));
  return fail(CaptureProblem::Truncated, "the file ends " + std::to_string(have) + " bytes into " + what + " of " +
                                             std::to_string(wanted) + " bytes (at byte " +
                                             std::to_string(consumed_) + ")");
}

bool CaptureFileReader::start()
{
  // Asks for a full header but needs only 4 bytes to identify the format. The result of fill is
  // deliberately not checked here.
  fill(kPcapFileHeader);
  const size_t have = end_ - begin_;
  // No bytes at all counts as an empty file unless the read failed.
  if (have == 0)
  {
    if (inputFailed_) return endedInside("the file header", kPcapFileHeader);
    return fail(CaptureProblem::Empty, "the file is empty");
  }
  if (have < 4)
    return fail(CaptureProblem::NotCapture, "only " + std::to_string(have) + " bytes: no capture file");
  const uint32_t magic = loadU32(at());
  if (magic == kPcapngSection) return startPcapngSection();
  for (const uint32_t m : {kPcapMicro, kPcapNano, kPcapModified})
  {
    // Either the magic or its byte-swapped form matches, and swapped_ is set for the swapped form.
    if (magic == m || magic == swap32(m))
    {
      swapped_ = magic != m;
      return startPcap(m);
    }
  }
  return fail(CaptureProblem::NotCapture, "no pcap or pcapng capture file: " + foreignFileHint(at(), have));
}

bool CaptureFileReader::startPcap(uint32_t magic)
{
  format_ = magic == kPcapNano ? Format::PcapNano : magic == kPcapModified ? Format::PcapModified : Format::Pcap;
  // The full 24 bytes are required here, since start may have received fewer.
  if (!fill(kPcapFileHeader)) return endedInside("the pcap file header", kPcapFileHeader);
  const uint16_t major = u16(at() + 4);
  const uint16_t minor = u16(at() + 6);
  if (major != 2)
    return fail(CaptureProblem::Unsupported,
                "pcap version " + std::to_string(major) + "." + std::to_string(minor) + " is not supported (only 2.x)");
  // The upper bits carry the FCS length, not the link type.
  pcapLinkType_ = dltForLinkType(u32(at() + 20) & 0x03FFFFFFu);
  consume(kPcapFileHeader);
  return true;
}

bool CaptureFileReader::next(CaptureRecord& record)
{
  // Once a problem is recorded, every later call returns false at once.
  if (problem_ != CaptureProblem::None) return false;
  if (format_ == Format::Pcapng) return nextPcapng(record);
  if (format_ == Format::Unknown) return fail(CaptureProblem::NotCapture, "no file header was read");
  return nextPcap(record);
}

bool CaptureFileReader::nextPcap(CaptureRecord& record)
{
  // The modified pcap variant has a 24-byte record header and the others 16. Seconds sit at 0, the
  // fraction at 4, the captured length at 8 and the original length at 12.
  const size_t headerSize = format_ == Format::PcapModified ? 24 : 16;
  const std::string name = "record " + std::to_string(records_ + 1);
  if (!fill(headerSize))
  {
    if (end_ == begin_ && !inputFailed_) return false;  // the end, between records
    return endedInside("the header of " + name, headerSize);
  }
  const uint8_t* h = at();
  const uint32_t captured = u32(h + 8);
  // The captured length is checked before fill, so a corrupt header cannot make fill allocate a
  // huge buffer.
  if (captured > kMaxCaptureRecord)
    return fail(CaptureProblem::Malformed, name + " (at byte " + std::to_string(consumed_) + ") claims " +
                                               std::to_string(captured) + " captured bytes, more than the " +
                                               std::to_string(kMaxCaptureRecord) + " a capture holds");
  if (!fill(headerSize + captured)) return endedInside(name, headerSize + captured);
  h = at();
  uint64_t nsec = u32(h + 4);
  // Microseconds are scaled to nanoseconds. A fraction of a second or more is carried into the
  // seconds: 1500000 µs becomes 1500000000 ns, which is 1 s plus 500000000 ns.
  if (format_ != Format::PcapNano) nsec *= 1000;
  record.linkType = pcapLinkType_;
  record.time.sec = static_cast<int64_t>(u32(h)) + static_cast<int64_t>(nsec / 1000000000u);
  record.time.nsec = static_cast<uint32_t>(nsec % 1000000000u);
  record.originalLength = u32(h + 12);
  record.data = h + headerSize;
  record.length = captured;
  consume(headerSize + captured);
  ++records_;
  return true;
}

// The section header holds the type, the length at 4, the byte-order mark at 8 and the major
// version at 12. The mark is read without swapping, and that decides swapped_.
bool CaptureFileReader::startPcapngSection()
{
  const std::string name = "a section header block";
  if (!fill(12)) return endedInside(name, 12);
  const uint32_t order = loadU32(at() + 8);
  if (order != kPcapngByteOrder && order != swap32(kPcapngByteOrder))
  {
    // While the format is still unknown, on the path from start, a bad mark means the file is no
    // capture at all rather than a malformed one.
    if (format_ == Format::Unknown)
      return fail(CaptureProblem::NotCapture, "no pcap or pcapng capture file: " + foreignFileHint(at(), end_ - begin_));
    return fail(CaptureProblem::Malformed,
                "section header block at byte " + std::to_string(consumed_) + " has no byte-order mark");
  }
  format_ = Format::Pcapng;
  swapped_ = order != kPcapngByteOrder;
  const uint32_t length = u32(at() + 4);
  // A section block needs at least 28 bytes, a multiple of 4, and no more than kMaxPcapngBlock.
  // The check also keeps fill's allocation bounded.
  if (length < 28 || length % 4 != 0 || length > kMaxPcapngBlock)
    return fail(CaptureProblem::Malformed, "section header block at byte " + std::to_string(consumed_) +
                                               " has an impossible length of " + std::to_string(length));
  if (!fill(length)) return endedInside(name, length);
  // Every pcapng block repeats its length in its last four bytes.
  if (u32(at() + length - 4) != length)
    return fail(CaptureProblem::Malformed, "section header block at byte " + std::to_string(consumed_) +
                                               " does not end with its length");
  const uint16_t major = u16(at() + 12);
  if (major != 1)
    return fail(CaptureProblem::Unsupported, "pcapng version " + std::to_string(major) + " is not supported (only 1.x)");
  // Interface ids count from zero in each section, so a new section forgets the earlier
  // interfaces.
  interfaces_.clear();
  consume(length);
  return true;
}

bool CaptureFileReader::readInterface(const uint8_t* body, size_t size)
{
  const std::string name = "interface " + std::to_string(interfaces_.size());
  // The body holds a 16-bit link type at 0, the snap length at 4, and options from 8. Each option
  // has a code, a length, and a value padded to 4 bytes.
  if (size < 8) return fail(CaptureProblem::Malformed, name + ": description block too short");
  Interface i;
  i.linkType = dltForLinkType(u16(body));
  i.snapLength = u32(body + 4);
  for (size_t pos = 8; pos + 4 <= size;)
  {
    const uint16_t code = u16(body + pos);
    const uint16_t length = u16(body + pos + 2);
    if (code == kOptionEnd) break;
    if (pos + 4 + length > size) return fail(CaptureProblem::Malformed, name + ": option runs past its block");
    const uint8_t* value = body + pos + 4;
    if (code == kOptionTsResolution && length >= 1)
    {
      // A set top bit means a power of two and a clear one a power of ten, with the exponent in
      // the low seven bits.
      i.binaryResolution = (value[0] & 0x80) != 0;
      i.exponent = value[0] & 0x7F;
    }
    if (code == kOptionTsOffset && length >= 8)
    {
      const uint64_t a = u32(value), b = u32(value + 4);
      // The 8-byte value is read as two 32-bit words and joined in the order that matches the
      // file's byte order.
      i.offsetSec = static_cast<int64_t>(swapped_ ? (a << 32) | b : (b << 32) | a);
    }
    // A value of length 1 advances pos by 8: a 4-byte option header plus the value padded to 4.
    pos += 4 + ((static_cast<size_t>(length) + 3) & ~static_cast<size_t>(3));
  }
  // The limits keep the count of units per second within 64 bits: 2^63 and 10^19 both fit.
  if ((i.binaryResolution && i.exponent > 63) || (!i.binaryResolution && i.exponent > 19))
    return fail(CaptureProblem::Unsupported, name + ": time resolution " +
                                                 std::string(i.binaryResolution ? "2^-" : "10^-") +
                                                 std::to_string(i.exponent) + " s is not supported");
  interfaces_.push_back(i);
  return true;
}

bool CaptureFileReader::packetFromInterface(uint32_t interfaceId, uint32_t high, uint32_t low, const uint8_t* data,
                                            size_t length, uint32_t originalLength, CaptureRecord& record)
{
  if (interfaceId >= interfaces_.size())
    return fail(CaptureProblem::Malformed, "packet block at byte " + std::to_string(consumed_) + " names interface " +
                                               std::to_string(interfaceId) + ", but the section describes " +
                                               std::to_string(interfaces_.size()));
  if (length > kMaxCaptureRecord)
    return fail(CaptureProblem::Malformed, "packet block at byte " + std::to_string(consumed_) + " holds " +
                                               std::to_string(length) + " bytes, more than the " +
                                               std::to_string(kMaxCaptureRecord) + " a capture holds");
  const Interface& i = interfaces_[interfaceId];
  // The timestamp is a 64-bit count of units, with 2^e or 10^e units per second. With exponent 6
  // and 1700000000250000 units, the time is 1700000000 s, and the fraction becomes 250000 × 10^9 /
  // 10^6 = 250000000 ns.
  const uint64_t units = (static_cast<uint64_t>(high) << 32) | low;
  uint64_t perSecond = 1;
  if (i.binaryResolution)
    perSecond <<= i.exponent;
  else
    for (uint32_t e = 0; e < i.exponent; ++e) perSecond *= 10;
  // 128-bit arithmetic is needed because a remainder up to 10^19 times 10^9 overflows 64 bits.
  const unsigned __int128 fraction = static_cast<unsigned __int128>(units % perSecond) * 1000000000u;
  record.linkType = i.linkType;
  // Units and offset can add up to seconds past what 64 bits hold; such a
  // time stays at the end of the range instead of wrapping.
  const __int128 sec = static_cast<__int128>(units / perSecond) + i.offsetSec;
  record.time.sec = sec > INT64_MAX ? INT64_MAX : sec < INT64_MIN ? INT64_MIN : static_cast<int64_t>(sec);
  record.time.nsec = static_cast<uint32_t>(fraction / perSecond);
  record.originalLength = originalLength;
  record.data = data;
  record.length = length;
  // lastTime_ is remembered for simple packet blocks, which carry no time of their own.
  lastTime_ = record.time;
  ++records_;
  return true;
}

bool CaptureFileReader::nextPcapng(CaptureRecord& record)
{
  // Blocks that are not packets are consumed and the loop goes on, returning at the first packet.
  // A section header block partway through starts a new section.
  for (;;)
  {
    const std::string name = "a block";
    if (!fill(8))
    {
      // No bytes left between blocks is a clean end.
      if (end_ == begin_ && !inputFailed_) return false;
      return endedInside("the header of " + name, 8);
    }
    const uint32_t type = u32(at());
    if (type == kPcapngSection)
    {
      if (!startPcapngSection()) return false;
      continue;
    }
    const uint32_t length = u32(at() + 4);
    const std::string where = " at byte " + std::to_string(consumed_);
    // The smallest block is 12 bytes: type, length and trailing length.
    if (length < 12 || length % 4 != 0 || length > kMaxPcapngBlock)
      return fail(CaptureProblem::Malformed, "block" + where + " has an impossible length of " + std::to_string(length));
    if (!fill(length)) return endedInside("a block of type " + std::to_string(type), length);
    const uint8_t* block = at();
    if (u32(block + length - 4) != length)
      return fail(CaptureProblem::Malformed, "block" + where + " does not end with its length");
    const uint8_t* body = block + 8;
    // The body leaves out the 8-byte header and the 4-byte trailer.
    const size_t size = length - 12;

    bool packet = false;
    switch (type)
    {
      case kBlockInterface:
        if (!readInterface(body, size)) return false;
        break;
      case kBlockEnhancedPacket:
      {
        // An enhanced packet body holds the interface id at 0, the timestamp high and low words at
        // 4 and 8, the captured length at 12, the original length at 16, and data from 20.
        if (size < 20) return fail(CaptureProblem::Malformed, "packet block" + where + " too short");
        const uint32_t captured = u32(body + 12);
        if (captured > size - 20)
          return fail(CaptureProblem::Malformed, "packet block" + where + " claims " + std::to_string(captured) +
                                                     " captured bytes but holds " + std::to_string(size - 20));
        if (!packetFromInterface(u32(body), u32(body + 4), u32(body + 8), body + 20, captured, u32(body + 16), record))
          return false;
        packet = true;
        break;
      }
      case kBlockObsoletePacket:
      {
        // The same layout as an enhanced packet, except only the first 16 bits hold the interface
        // id.
        if (size < 20) return fail(CaptureProblem::Malformed, "packet block" + where + " too short");
        const uint32_t captured = u32(body + 12);
        if (captured > size - 20)
          return fail(CaptureProblem::Malformed, "packet block" + where + " claims " + std::to_string(captured) +
                                                     " captured bytes but holds " + std::to_string(size - 20));
        if (!packetFromInterface(u16(body), u32(body + 4), u32(body + 8), body + 20, captured, u32(body + 16), record))
          return false;
        packet = true;
        break;
      }
      case kBlockSimplePacket:
      {
        if (size < 4) return fail(CaptureProblem::Malformed, "simple packet block" + where + " too short");
        if (interfaces_.empty())
          return fail(CaptureProblem::Malformed, "simple packet block" + where + " before any interface");
        const uint32_t original = u32(body);
        // A simple packet carries only its original length. The captured bytes are limited by the
        // room in the block and by interface 0's snap length.
        size_t captured = original < size - 4 ? original : size - 4;
        if (interfaces_[0].snapLength != 0 && captured > interfaces_[0].snapLength) captured = interfaces_[0].snapLength;
        const CaptureTime time = lastTime_;
        if (!packetFromInterface(0, 0, 0, body + 4, captured, original, record)) return false;
        record.time = time;  // the block carries none
        // packetFromInterface set lastTime_ from zero units, so it is restored to keep the
        // previous packet's time for the next simple block.
        lastTime_ = time;
        packet = true;
        break;
      }
      default:
        break;  // name resolution, statistics, custom blocks: nothing for us
    }
    // The window moves past the block, but record.data still points into the buffer and stays
    // valid until the next fill.
    consume(length);
    if (packet) return true;
  }
}

int64_t captureTimeNs(const CaptureTime& t)
{
  constexpr int64_t kNsPerSec = 1000000000;
  // The bounds leave one second of margin, so adding nsec (below 10^9) cannot overflow. Any sec
  // above 9223372035 saturates to INT64_MAX.
  if (t.sec > INT64_MAX / kNsPerSec - 1) return INT64_MAX;
  if (t.sec < INT64_MIN / kNsPerSec + 1) return INT64_MIN;
  return t.sec * kNsPerSec + t.nsec;
}

}  // namespace radar_driver
