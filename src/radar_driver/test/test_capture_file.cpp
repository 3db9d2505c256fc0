// The capture file reader on byte fixtures: pcap in every variant, pcapng
// with several interfaces, sections and block kinds, and broken files.
#include <gtest/gtest.h>

#include <pcap/dlt.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "radar_driver/capture_bytes.h"
#include "radar_driver/capture_file.h"
#include "radar_driver/capture_writer.h"
#include "radar_driver/link_layer.h"

using namespace radar_driver;

namespace
{

// Little- or big-endian fields of a fixture.
class Bytes
{
public:
  // Unlike the section fixtures, this builder appends fields in the order given and grows as it
  // goes; the byte order is fixed at construction.
  explicit Bytes(bool bigEndian = false) : big_(bigEndian) {}
  Bytes& u8(uint8_t v)
  {
    b_.push_back(v);
    return *this;
  }
  // Big-endian 0x1234 gives 12 34 and little-endian gives 34 12. u32 is built from two u16 halves
  // in the same order, so 0xA1B2C3D4 little-endian comes out as D4 C3 B2 A1.
  Bytes& u16(uint16_t v) { return big_ ? u8(v >> 8).u8(v & 0xFF) : u8(v & 0xFF).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return big_ ? u16(v >> 16).u16(v & 0xFFFF) : u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& raw(const std::vector<uint8_t>& v)
  {
    b_.insert(b_.end(), v.begin(), v.end());
    return *this;
  }
  // Appends zero bytes until the size is a multiple of 4: a size of 13 becomes 16. An aligned
  // buffer is left as it is.
  Bytes& pad4()
  {
    while (b_.size() % 4 != 0) b_.push_back(0);
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return b_; }
  size_t size() const { return b_.size(); }

private:
  bool big_;
  std::vector<uint8_t> b_;
};

// Deterministic bytes seed + 7i, wrapping at 256, so records built with different seeds can be
// told apart; n of 0 gives an empty vector.
std::vector<uint8_t> payload(size_t n, uint8_t seed)
{
  std::vector<uint8_t> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
  return p;
}

// The 24-byte pcap file header: magic, major version, minor version 4, two zero words, snap length
// 65535 and link type. The magic is written in the chosen byte order, which is what tells a reader
// the order of the rest.
Bytes pcapHeader(uint32_t magic, bool big, uint32_t linkType, uint16_t major = 2)
{
  Bytes b(big);
  b.u32(magic).u16(major).u16(4).u32(0).u32(0).u32(65535).u32(linkType);
  return b;
}

// The original length is written as the captured length plus 10 (60 becomes 70), so a reader that
// mixes up the two fields is caught. With modified set, 8 more header bytes follow the usual 16,
// as the modified-format cases expect.
void pcapRecord(Bytes& b, uint32_t sec, uint32_t frac, const std::vector<uint8_t>& data, bool modified = false)
{
  b.u32(sec).u32(frac).u32(static_cast<uint32_t>(data.size())).u32(static_cast<uint32_t>(data.size()) + 10);
  if (modified) b.u32(3).u16(0x0800).u8(0).u8(0);
  b.raw(data);
}

// One pcapng block of `type` around `body` (padded to 4 bytes).
void block(Bytes& out, uint32_t type, const Bytes& body)
{
  // Padding is applied to a copy, so the caller's body is left unchanged.
  Bytes padded = body;
  padded.pad4();
  // Total is the type, the length and the trailing length (12 bytes) plus the padded body: a
  // 16-byte section header body gives 28. The same total is written at both ends of the block.
  const uint32_t total = static_cast<uint32_t>(12 + padded.size());
  out.u32(type).u32(total).raw(padded.bytes()).u32(total);
}

// Everything one read collected. data holds copies of each record's bytes taken during the loop,
// so the checks never depend on where rec.data points once readAll has returned; problem and
// message are filled even when start() failed.
struct Read
{
  std::vector<CaptureRecord> records;
  std::vector<std::vector<uint8_t>> data;
  CaptureProblem problem = CaptureProblem::None;
  std::string message;
  bool started = false;
};

// Hands out at most `step` bytes per read, to cross every buffer boundary.
class TrickleInput : public ByteInput
{
public:
  // Keeps a reference to bytes, which must outlive this object; readAll passes its caller's
  // vector.
  TrickleInput(const std::vector<uint8_t>& bytes, size_t step) : bytes_(bytes), step_(step) {}
  long read(uint8_t* out, size_t size) override
  {
    // Each read gives the smallest of the request, the step and what is left, and 0 at the end.
    // With a step of 7 the 24-byte pcap header arrives as 7, 7, 7 and 3 bytes.
    size_t n = std::min(std::min(size, step_), bytes_.size() - at_);
    std::copy(bytes_.begin() + at_, bytes_.begin() + at_ + n, out);
    at_ += n;
    return static_cast<long>(n);
  }

private:
  const std::vector<uint8_t>& bytes_;
  size_t step_;
  size_t at_ = 0;
};

// next() is called only after a successful start(), and problem() and message() are read after the
// loop either way, which the broken-file cases rely on for files rejected at the start.
Read readAll(ByteInput& input)
{
  Read r;
  CaptureFileReader reader(input);
  r.started = reader.start();
  CaptureRecord rec;
  while (r.started && reader.next(rec))
  {
    r.records.push_back(rec);
    r.data.emplace_back(rec.data, rec.data + rec.length);
  }
  r.problem = reader.problem();
  r.message = reader.message();
  return r;
}

// A step of 0 hands the whole buffer over through MemoryInput; any other step splits every read
// through TrickleInput.
Read readAll(const std::vector<uint8_t>& bytes, size_t step = 0)
{
  if (step == 0)
  {
    MemoryInput in(bytes);
    return readAll(in);
  }
  TrickleInput in(bytes, step);
  return readAll(in);
}

// A section header block with the byte-order magic 0x1A2B3C4D, version 1.0 and a section length of
// all ones. The block type 0x0A0D0D0A has the same bytes in either order, so a reader can find it
// before it knows the section's byte order.
Bytes pcapngSection(bool big)
{
  Bytes out(big);
  Bytes shb(big);
  shb.u32(0x1A2B3C4D).u16(1).u16(0).u32(0xFFFFFFFF).u32(0xFFFFFFFF);
  block(out, 0x0A0D0D0A, shb);
  return out;
}

// Interface description block with link type, a reserved field and snap length, then options: code
// 9 with one resolution byte (padded to 4) and code 14 with an 8-byte offset in seconds, ended by
// a zero code and length. A tsresol of -1 leaves the option out; a set high bit makes it a power
// of 2, so 0x80 | 10 means 2^-10 s.
void interfaceBlock(Bytes& out, bool big, uint16_t linkType, int tsresol = -1, int64_t tsoffset = 0)
{
  Bytes idb(big);
  idb.u16(linkType).u16(0).u32(65535);
  if (tsresol >= 0) idb.u16(9).u16(1).u8(static_cast<uint8_t>(tsresol)).pad4();
  if (tsoffset != 0)
  {
    const uint64_t v = static_cast<uint64_t>(tsoffset);
    idb.u16(14).u16(8);
    // The 64-bit offset is written as two 32-bit words in the section's byte order, high word
    // first when big-endian.
    if (big)
      idb.u32(static_cast<uint32_t>(v >> 32)).u32(static_cast<uint32_t>(v));
    else
      idb.u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
  }
  idb.u16(0).u16(0);
  block(out, 1, idb);
}

// Enhanced packet block: interface index, time stamp split into high and low 32-bit words,
// captured and original length, then the data padded to 4 bytes.
void enhancedPacket(Bytes& out, bool big, uint32_t interface, uint64_t units, const std::vector<uint8_t>& data)
{
  Bytes epb(big);
  epb.u32(interface).u32(static_cast<uint32_t>(units >> 32)).u32(static_cast<uint32_t>(units));
  epb.u32(static_cast<uint32_t>(data.size())).u32(static_cast<uint32_t>(data.size())).raw(data).pad4();
  block(out, 6, epb);
}

TEST(CaptureFile, PcapVariants)
{
  struct Case
  {
    const char* name;
    uint32_t magic;
    bool big;
    bool nano;
    bool modified;
    const char* format;
  };
  // Only the fraction unit differs between the microsecond and nanosecond magics: 123456 µs must
  // come back as 123456000 ns, and 123456789 ns must come back unchanged.
  const Case cases[] = {
      {"little-endian microseconds", 0xA1B2C3D4, false, false, false, "pcap"},
      {"big-endian microseconds", 0xA1B2C3D4, true, false, false, "pcap"},
      {"little-endian nanoseconds", 0xA1B23C4D, false, true, false, "pcap (nanosecond)"},
      {"big-endian nanoseconds", 0xA1B23C4D, true, true, false, "pcap (nanosecond)"},
      {"modified record headers", 0xA1B2CD34, false, false, true, "pcap (modified)"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Bytes b = pcapHeader(c.magic, c.big, 1);
    // A 60-byte record, an empty one and a 1514-byte one; steps of 1 and 7 split record headers
    // and data across reads.
    pcapRecord(b, 1700000000, c.nano ? 123456789 : 123456, payload(60, 1), c.modified);
    pcapRecord(b, 1700000001, 0, payload(0, 2), c.modified);
    pcapRecord(b, 1700000002, c.nano ? 999999999 : 999999, payload(1514, 3), c.modified);
    for (size_t step : {size_t(0), size_t(1), size_t(7)})
    {
      const Read r = readAll(b.bytes(), step);
      ASSERT_TRUE(r.started) << r.message;
      EXPECT_EQ(r.problem, CaptureProblem::None) << r.message;
      ASSERT_EQ(r.records.size(), 3u);
      EXPECT_EQ(r.records[0].linkType, DLT_EN10MB);
      EXPECT_EQ(r.records[0].time.sec, 1700000000);
      EXPECT_EQ(r.records[0].time.nsec, c.nano ? 123456789u : 123456000u);
      // 70 is the 60 captured bytes plus the 10 that pcapRecord adds to the original length.
      EXPECT_EQ(r.records[0].originalLength, 70u);
      EXPECT_EQ(r.data[0], payload(60, 1));
      EXPECT_TRUE(r.data[1].empty());
      EXPECT_EQ(r.records[2].time.nsec, c.nano ? 999999999u : 999999000u);
      EXPECT_EQ(r.data[2], payload(1514, 3));
    }
    // The format name is checked on a fresh reader that has only been started.
    MemoryInput in(b.bytes());
    CaptureFileReader reader(in);
    ASSERT_TRUE(reader.start());
    EXPECT_STREQ(reader.formatName(), c.format);
  }
}

// The file's link type 101 must come back as libpcap's DLT_RAW constant, not as the 101 stored in
// the file.
TEST(CaptureFile, PcapRawIpLinkTypeIsLibpcapsDltRaw)
{
  Bytes b = pcapHeader(0xA1B2C3D4, false, 101);
  pcapRecord(b, 1, 0, payload(28, 0));
  const Read r = readAll(b.bytes());
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].linkType, DLT_RAW);
}

TEST(CaptureFile, PcapngInterfacesSectionsAndBlockKinds)
{
  for (const bool big : {false, true})
  {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    Bytes f = pcapngSection(big);
    interfaceBlock(f, big, 1);                        // 0: Ethernet, microseconds
    interfaceBlock(f, big, 101, 9, 0);                // 1: raw IP, nanoseconds
    interfaceBlock(f, big, 113, 0x80 | 10, -1000);    // 2: cooked, 2^-10 s, offset -1000 s
    Bytes nrb(big);
    nrb.u16(0).u16(0);
    block(f, 4, nrb);  // name resolution: skipped
    // Interface 0 counts microseconds, so 1500000000123456 is 1500000000 s and 123456000 ns.
    enhancedPacket(f, big, 0, 1500000000123456ull, payload(42, 1));
    enhancedPacket(f, big, 1, 1500000000987654321ull, payload(43, 2));
    // In units of 2^-10 s, (5000 << 10) | 512 is 5000.5 s; the interface's offset of -1000 s gives
    // 4000 s and 500000000 ns.
    enhancedPacket(f, big, 2, (5000ull << 10) | 512, payload(44, 3));
    // A simple packet block holds only the original length and the data, with no interface index
    // and no time stamp.
    Bytes spb(big);
    spb.u32(45).raw(payload(45, 4)).pad4();
    block(f, 3, spb);  // simple packet: interface 0, time of the packet before
    Bytes opb(big);
    // Obsolete packet block naming interface 1 (nanoseconds) with a time stamp of high 0 and low
    // 7, so the record's time is 0 s and 7 ns.
    opb.u16(1).u16(0).u32(0).u32(7).u32(46).u32(46).raw(payload(46, 5)).pad4();
    block(f, 2, opb);
    // A second section in the other byte order starts its own interfaces.
    Bytes second = pcapngSection(!big);
    // Link type 0 in the second section; its interface 0 is the only one that section has, and the
    // time of 2000000 µs is 2 s.
    interfaceBlock(second, !big, 0);
    enhancedPacket(second, !big, 0, 2000000ull, payload(47, 6));

    // The two sections are joined into one file; a step of 3 splits reads inside every block and
    // across the change of byte order.
    std::vector<uint8_t> bytes = f.bytes();
    bytes.insert(bytes.end(), second.bytes().begin(), second.bytes().end());
    for (size_t step : {size_t(0), size_t(3)})
    {
      const Read r = readAll(bytes, step);
      ASSERT_TRUE(r.started) << r.message;
      EXPECT_EQ(r.problem, CaptureProblem::None) << r.message;
      ASSERT_EQ(r.records.size(), 6u);
      EXPECT_EQ(r.records[0].linkType, DLT_EN10MB);
      EXPECT_EQ(r.records[0].time.sec, 1500000000);
      EXPECT_EQ(r.records[0].time.nsec, 123456000u);
      EXPECT_EQ(r.records[1].linkType, DLT_RAW);
      EXPECT_EQ(r.records[1].time.sec, 1500000000);
      EXPECT_EQ(r.records[1].time.nsec, 987654321u);
      EXPECT_EQ(r.records[2].linkType, DLT_LINUX_SLL);
      EXPECT_EQ(r.records[2].time.sec, 4000);
      EXPECT_EQ(r.records[2].time.nsec, 500000000u);
      EXPECT_EQ(r.records[3].linkType, DLT_EN10MB);
      EXPECT_EQ(r.records[3].time.sec, 4000);
      EXPECT_EQ(r.records[4].linkType, DLT_RAW);
      EXPECT_EQ(r.records[4].time.sec, 0);
      EXPECT_EQ(r.records[4].time.nsec, 7u);
      EXPECT_EQ(r.records[5].linkType, 0);
      EXPECT_EQ(r.records[5].time.sec, 2);
      // The six records come out in the order written, with lengths 42 to 47 and seeds 1 to 6.
      for (size_t i = 0; i < 6; ++i) EXPECT_EQ(r.data[i], payload(42 + i, static_cast<uint8_t>(i + 1))) << i;
    }
  }
}

// Times at the ends of the ranges: the seconds of the units plus the
// interface's offset stay within 64 bits, at the end of the range where they
// would not fit.
TEST(CaptureFile, PcapngTimesAtTheEndsOfTheRange)
{
  struct Case
  {
    const char* name;
    int tsresol;
    int64_t offset;
    uint64_t units;
    int64_t sec;
    uint32_t nsec;
  };
  // Traced: 1500000000 ns is 1.5 s, and INT64_MAX plus 1 s does not fit, so seconds stop at
  // INT64_MAX and the fraction is kept. UINT64_MAX seconds plus INT64_MIN is exactly INT64_MAX.
  // 2^63 s minus 1 s is INT64_MAX. 1000001 µs is 1 s and 1000 ns, and -100 s of offset gives -99
  // s.
  const Case cases[] = {
      {"largest offset plus a second", 9, INT64_MAX, 1500000000ull, INT64_MAX, 500000000u},
      {"seconds units, all ones", 0, 0, UINT64_MAX, INT64_MAX, 0u},
      {"seconds units, all ones, smallest offset", 0, INT64_MIN, UINT64_MAX, INT64_MAX, 0u},
      {"smallest offset", 9, INT64_MIN, 250000000ull, INT64_MIN, 250000000u},
      {"offset brings it back into range", 0, -1, 0x8000000000000000ull, INT64_MAX, 0u},
      {"negative offset, time before 1970", 6, -100, 1000001ull, -99, 1000u},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Bytes f = pcapngSection(false);
    interfaceBlock(f, false, 1, c.tsresol, c.offset);
    enhancedPacket(f, false, 0, c.units, payload(42, 1));
    const Read r = readAll(f.bytes());
    EXPECT_EQ(r.problem, CaptureProblem::None) << r.message;
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].time.sec, c.sec);
    EXPECT_EQ(r.records[0].time.nsec, c.nsec);
  }
}

TEST(CaptureFile, BlocksLargerThanTheReadChunkAreSkipped)
{
  Bytes f = pcapngSection(false);
  interfaceBlock(f, false, 1);
  Bytes big(false);
  // A 3 MiB body under the unknown block type 0x0BAD sits between the interface and the packet;
  // the packet after it must still be read with no problem reported.
  big.u32(0).raw(std::vector<uint8_t>(3 * 1024 * 1024, 0xAB));
  block(f, 0x0BAD, big);
  enhancedPacket(f, false, 0, 1, payload(100, 9));
  const Read r = readAll(f.bytes());
  EXPECT_EQ(r.problem, CaptureProblem::None) << r.message;
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.data[0], payload(100, 9));
}

// Libpcap's own writer, every link type the encoder knows.
TEST(CaptureFile, ReadsWhatLibpcapWrites)
{
  // mkstemp only reserves a unique name; the descriptor is closed because the writer opens the
  // file by path, and each link kind rewrites the same file.
  char path[] = "/tmp/capture_file_test_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  for (LinkKind kind : {LinkKind::Ethernet, LinkKind::LinuxCooked, LinkKind::LinuxCooked2, LinkKind::RawIp,
                        LinkKind::Null, LinkKind::Loop})
  {
    {
      // The inner scope destroys the writer before the file is read back, so everything written is
      // on disk.
      CaptureFileWriter writer(path, kind);
      ASSERT_TRUE(writer.ok());
      // 12.25 s must come back as 12 s and 250000000 ns.
      writer.writeDatagram(payload(200, 1), 12.25);
      writer.writeDatagram(payload(300, 2), 13.5);
    }
    FileInput in;
    std::string error;
    ASSERT_TRUE(in.open(path, error)) << error;
    const Read r = readAll(in);
    ASSERT_EQ(r.records.size(), 2u) << r.message;
    EXPECT_EQ(r.records[0].linkType, linkTypeFor(kind));
    EXPECT_EQ(r.records[0].time.sec, 12);
    EXPECT_EQ(r.records[0].time.nsec, 250000000u);
    EXPECT_EQ(r.records[1].time.nsec, 500000000u);
    // The record must hold exactly the frame wrapDatagram builds with default endpoints around the
    // payload.
    EXPECT_EQ(r.data[1], wrapDatagram(kind, UdpEndpoints(), payload(300, 2)));
  }
  ::unlink(path);
}

// The in-memory writer the fuzz seeds and tests use, in every form, read
// back record by record and datagram by datagram.
TEST(CaptureFile, ReadsEveryFormTheCaptureWriterMakes)
{
  const LinkKind kinds[] = {LinkKind::Ethernet, LinkKind::LinuxCooked, LinkKind::LinuxCooked2,
                            LinkKind::RawIp,    LinkKind::Null,        LinkKind::Loop};
  // Endpoints with 12 IPv4 option bytes, with IPv6, and with two VLAN tags, besides the defaults.
  UdpEndpoints options, six, tagged;
  options.ipv4OptionBytes = 12;
  six.ipv6 = true;
  tagged.vlanIds = {100, 5};
  const std::vector<UdpEndpoints> endpoints = {UdpEndpoints(), options, six, tagged};
  const struct
  {
    CaptureFormat format;
    const char* name;
    bool nano;
  } formats[] = {{CaptureFormat::Pcap, "pcap", false},
                 {CaptureFormat::PcapNano, "pcap (nanosecond)", true},
                 {CaptureFormat::PcapModified, "pcap (modified)", false},
                 {CaptureFormat::Pcapng, "pcapng", false},
                 {CaptureFormat::PcapngNano, "pcapng", true}};
  for (const auto& f : formats)
  {
    for (const bool big : {false, true})
    {
      SCOPED_TRACE(std::string(captureFormatName(f.format)) + (big ? " big-endian" : " little-endian"));
      // pcapng: every link type an interface of one file; pcap: Ethernet.
      const bool ng = f.format == CaptureFormat::Pcapng || f.format == CaptureFormat::PcapngNano;
      CaptureBytes file(f.format, big, LinkKind::Ethernet);
      struct Written
      {
        LinkKind kind;
        size_t k, e;  // interface, endpoints
      };
      std::vector<Written> written;
      // A pcap file has one link type, so only Ethernet is written; pcapng gets five more
      // interfaces, one for each other link kind.
      for (size_t k = 0; k < (ng ? 6u : 1u); ++k)
      {
        // Interface 0 is the Ethernet one the CaptureBytes constructor declares; the others take
        // the indices addInterface returns.
        const uint32_t interface = k == 0 ? 0 : file.addInterface(kinds[k]);
        for (size_t e = 0; e < endpoints.size(); ++e)
        {
          // VLAN tags go only with Ethernet; skipped pairs are never pushed to written, which
          // keeps its entries matched to the records in order.
          if (kinds[k] != LinkKind::Ethernet && !endpoints[e].vlanIds.empty()) continue;
          CaptureTime t;
          t.sec = 1700000000 + static_cast<int64_t>(k);
          // The nanosecond part differs per endpoint (123456789 + e); the microsecond formats must
          // give 123456000 for every e.
          t.nsec = static_cast<uint32_t>(123456789 + e);
          file.writeDatagram(payload(100 + e, static_cast<uint8_t>(k)), t, endpoints[e], interface);
          written.push_back({kinds[k], k, e});
        }
      }
      const Read r = readAll(file.bytes());
      ASSERT_TRUE(r.started) << r.message;
      EXPECT_EQ(r.problem, CaptureProblem::None) << r.message;
      ASSERT_EQ(r.records.size(), written.size());
      for (size_t i = 0; i < written.size(); ++i)
      {
        const size_t k = written[i].k, e = written[i].e;
        EXPECT_EQ(r.records[i].linkType, linkTypeFor(written[i].kind)) << i;
        const uint8_t* datagram = nullptr;
        size_t length = 0;
        // The UDP payload must be found through every link header, IPv6 header, IPv4 options and
        // VLAN tag written above.
        ASSERT_EQ(findUdpPayload(r.records[i].linkType, r.data[i].data(), r.data[i].size(), datagram, length),
                  LinkParse::Udp) << i;
        EXPECT_EQ(std::vector<uint8_t>(datagram, datagram + length), payload(100 + e, static_cast<uint8_t>(k))) << i;
        EXPECT_EQ(r.records[i].time.sec, 1700000000 + static_cast<int64_t>(k)) << i;
        EXPECT_EQ(r.records[i].time.nsec, f.nano ? 123456789u + e : 123456000u) << i;
      }
      MemoryInput in(file.bytes());
      CaptureFileReader reader(in);
      ASSERT_TRUE(reader.start());
      // Both pcapng forms are expected to report the same name, "pcapng".
      EXPECT_STREQ(reader.formatName(), f.name);
    }
  }
}

TEST(CaptureFile, OpeningReportsWhyNot)
{
  FileInput in;
  std::string error;
  EXPECT_FALSE(in.open("/nonexistent/capture.pcap", error));
  // A missing path gives the errno text; a directory is rejected with a message of its own.
  EXPECT_EQ(error, "No such file or directory");
  FileInput dir;
  EXPECT_FALSE(dir.open("/tmp", error));
  EXPECT_EQ(error, "it is a directory");
}

// One broken file: the records expected before the problem, the single problem, and a substring
// its message must contain.
struct BrokenCase
{
  const char* name;
  std::vector<uint8_t> bytes;
  size_t goodRecords;
  CaptureProblem problem;
  const char* messagePart;
};

// Drops the last drop bytes; drop must not exceed the size.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t drop)
{
  bytes.resize(bytes.size() - drop);
  return bytes;
}

TEST(CaptureFile, BrokenFilesGiveOneProblemAfterTheGoodRecords)
{
  // Each record is 16 header bytes plus 100 data bytes, so the file is 24 + 116 + 116 = 256 bytes.
  // Cutting 30 ends the file 70 bytes into record 2's data; cutting 108 leaves 148 bytes, 8 bytes
  // into record 2's header.
  Bytes pcap = pcapHeader(0xA1B2C3D4, false, 1);
  pcapRecord(pcap, 1, 0, payload(100, 1));
  pcapRecord(pcap, 2, 0, payload(100, 2));
  Bytes hugeRecord = pcapHeader(0xA1B2C3D4, false, 1);
  pcapRecord(hugeRecord, 1, 0, payload(10, 1));
  // A second record header claiming 0x7FFFFFFF captured bytes with nothing after it, which must be
  // reported as malformed rather than as a cut file.
  hugeRecord.u32(2).u32(0).u32(0x7FFFFFFF).u32(0x7FFFFFFF);
  Bytes ng = pcapngSection(false);
  interfaceBlock(ng, false, 1);
  enhancedPacket(ng, false, 0, 1, payload(100, 1));
  enhancedPacket(ng, false, 0, 2, payload(100, 2));
  Bytes badTrailer = ng;
  // A 32-byte packet block whose 20-byte body is all zero and whose trailing length is 99 instead
  // of 32.
  badTrailer.u32(6).u32(32).u32(0).u32(0).u32(0).u32(0).u32(0).u32(99);
  Bytes oddLength = ng;
  // A total length of 13, which is not a multiple of 4.
  oddLength.u32(6).u32(13).u32(0);
  Bytes noInterface = pcapngSection(false);
  // A packet block before any interface block, so interface 0 does not exist yet.
  enhancedPacket(noInterface, false, 0, 1, payload(10, 1));
  Bytes overlong = ng;
  // A 40-byte packet block claiming 500 captured bytes where the block holds only 8 data bytes
  // before its trailer.
  overlong.u32(6).u32(40).u32(0).u32(0).u32(0).u32(500).u32(500).u32(0).u32(0).u32(40);
  Bytes resolution = pcapngSection(false);
  // A resolution byte of 20 without the high bit means 10^-20 s, which is reported as unsupported.
  interfaceBlock(resolution, false, 1, 20);

  // Text files and gzip data (which starts with 1F 8B) must be named in the message, not just
  // rejected.
  const std::string text = "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\n";
  const BrokenCase cases[] = {
      {"empty", {}, 0, CaptureProblem::Empty, "empty"},
      {"three bytes", {0xD4, 0xC3, 0xB2}, 0, CaptureProblem::NotCapture, "only 3 bytes"},
      {"PCD file", std::vector<uint8_t>(text.begin(), text.end()), 0, CaptureProblem::NotCapture, "PCD file"},
      {"gzip", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0,
       CaptureProblem::NotCapture, "gzip"},
      {"pcap header cut", cut(pcapHeader(0xA1B2C3D4, false, 1).bytes(), 10), 0, CaptureProblem::Truncated,
       "pcap file header"},
      {"pcap version 3", pcapHeader(0xA1B2C3D4, false, 1, 3).bytes(), 0, CaptureProblem::Unsupported, "version 3"},
      {"last record cut", cut(pcap.bytes(), 30), 1, CaptureProblem::Truncated, "into record 2"},
      {"last record header cut", cut(pcap.bytes(), 108), 1, CaptureProblem::Truncated, "header of record 2"},
      {"impossible record length", hugeRecord.bytes(), 1, CaptureProblem::Malformed, "captured bytes"},
      {"pcapng block cut", cut(ng.bytes(), 20), 1, CaptureProblem::Truncated, "block of type 6"},
      {"pcapng trailer wrong", badTrailer.bytes(), 2, CaptureProblem::Malformed, "does not end with its length"},
      {"pcapng odd length", oddLength.bytes(), 2, CaptureProblem::Malformed, "impossible length"},
      {"pcapng unknown interface", noInterface.bytes(), 0, CaptureProblem::Malformed, "names interface 0"},
      {"pcapng packet longer than block", overlong.bytes(), 2, CaptureProblem::Malformed, "but holds 8"},
      {"pcapng time resolution", resolution.bytes(), 0, CaptureProblem::Unsupported, "10^-20"},
  };
  for (const BrokenCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    const Read r = readAll(c.bytes);
    EXPECT_EQ(r.records.size(), c.goodRecords);
    EXPECT_EQ(r.problem, c.problem) << r.message;
    EXPECT_NE(r.message.find(c.messagePart), std::string::npos) << r.message;
  }
}

// The first read returns as much of the bytes as fits, and every later read fails with EIO.
class FailingInput : public ByteInput
{
public:
  explicit FailingInput(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  long read(uint8_t* out, size_t size) override
  {
    if (done_)
    {
      // errno is set before returning -1, so the reader's message can carry the system's text for
      // EIO.
      errno = EIO;
      return -1;
    }
    done_ = true;
    const size_t n = std::min(size, bytes_.size());
    std::copy(bytes_.begin(), bytes_.begin() + n, out);
    return static_cast<long>(n);
  }

private:
  std::vector<uint8_t> bytes_;
  bool done_ = false;
};

// One record is delivered, then the failing read must be reported as ReadFailed with the EIO text,
// not taken for the end of the file.
TEST(CaptureFile, ReadErrorIsNotTheEnd)
{
  Bytes pcap = pcapHeader(0xA1B2C3D4, false, 1);
  pcapRecord(pcap, 1, 0, payload(100, 1));
  FailingInput in(pcap.bytes());
  const Read r = readAll(in);
  EXPECT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.problem, CaptureProblem::ReadFailed);
  EXPECT_NE(r.message.find("Input/output error"), std::string::npos) << r.message;
}

}  // namespace
