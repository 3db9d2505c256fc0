/*
 * Builds the capture fuzz target's seeds by writing small radar datagrams with CaptureBytes: first
 * every capture format in both byte orders on every link type, then pcapng files with several
 * interfaces and a second section, records that carry no whole radar datagram, IP fragment
 * sequences, and cut or corrupted files. All datagrams come from the first run of datagramRuns,
 * and everyForm indexes three of them. Record times come from at(), one step per record, so
 * records within a file keep increasing times.
 */
#include "radar_driver/fuzz/capture_seeds.h"

#include <string>

#include "radar_driver/fuzz/datagram_input.h"
#include "radar_driver/capture_bytes.h"
#include "radar_driver/maximal_frame.h"

using namespace radar_driver;
using namespace radar_driver::fuzz;

namespace
{

// Gives the link part of seed names; "link" is returned only for a value outside the listed kinds.
const char* linkName(LinkKind kind)
{
  switch (kind)
  {
    case LinkKind::Ethernet: return "ethernet";
    case LinkKind::LinuxCooked: return "cooked";
    case LinkKind::LinuxCooked2: return "cooked2";
    case LinkKind::RawIp: return "raw_ip";
    case LinkKind::Null: return "null";
    case LinkKind::Loop: return "loop";
  }
  return "link";
}

// Yields the captureFormatName text followed by "_be_" or "_le_" and the link name, so each
// format, byte order and link combination gets its own seed name.
std::string fileName(CaptureFormat format, bool big, LinkKind kind)
{
  return std::string(captureFormatName(format)) + (big ? "_be_" : "_le_") + linkName(kind);
}

// Twelve option bytes are a whole number of 32-bit words, which the IPv4 header length field
// counts in.
UdpEndpoints ipv4Options()
{
  UdpEndpoints e;
  e.ipv4OptionBytes = 12;
  return e;
}

// The ids are kept in the given order, so two ids give a stacked pair of tags.
UdpEndpoints vlan(std::vector<uint16_t> ids)
{
  UdpEndpoints e;
  e.vlanIds = std::move(ids);
  return e;
}

// The first datagrams of the seeds' first run: small radar datagrams.
std::vector<Datagram> someDatagrams(size_t count)
{
  const std::vector<Datagram> all = datagramRuns().front().datagrams;
  // Taking the smaller of count and the run's size keeps the end iterator inside the run.
  return std::vector<Datagram>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())));
}

// One datagram in each IP form the link carries.
CaptureBytes everyForm(CaptureFormat format, bool big, LinkKind kind, const std::vector<Datagram>& d)
{
  // Writes plain IPv4, IPv4 with options and IPv6 records; only Ethernet also gets single and
  // double VLAN-tagged records, reusing the first two datagrams at later times.
  CaptureBytes file(format, big, kind);
  file.writeDatagram(d[0], at(0));
  file.writeDatagram(d[1], at(1), ipv4Options());
  file.writeDatagram(d[2], at(2), ipv6());
  if (kind == LinkKind::Ethernet)
  {
    file.writeDatagram(d[0], at(3), vlan({5}));
    file.writeDatagram(d[1], at(4), vlan({100, 5}));
  }
  return file;
}

// A drop at or above the size yields an empty vector instead of wrapping the unsigned subtraction.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t drop)
{
  bytes.resize(bytes.size() > drop ? bytes.size() - drop : 0);
  return bytes;
}

void appendBytes(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// Writes little-endian without a bounds check, so callers must pass offsets with four bytes left
// in the vector.
void setU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

namespace radar_driver
{
namespace fuzz
{

const CaptureFormat kFormats[kFormatCount] = {CaptureFormat::Pcap, CaptureFormat::PcapNano,
                                              CaptureFormat::PcapModified, CaptureFormat::Pcapng,
                                              CaptureFormat::PcapngNano};
// kLinks[0] is the first interface of the multi-interface files, and its remaining entries are
// added as further interfaces in this order.
const LinkKind kLinks[kLinkCount] = {LinkKind::Ethernet, LinkKind::LinuxCooked, LinkKind::LinuxCooked2,
                                     LinkKind::RawIp,    LinkKind::Null,        LinkKind::Loop};

// Ten thousand steps per second, 100 microseconds apart: step 12345 gives one second past the base
// and 2345 * 100000 = 234,500,000 ns, and nsec never reaches 999,900,001.
CaptureTime at(uint32_t step)
{
  CaptureTime t;
  t.sec = 1700000000 + step / 10000;
  t.nsec = step % 10000 * 100000u;
  return t;
}

UdpEndpoints ipv6()
{
  UdpEndpoints e;
  e.ipv6 = true;
  return e;
}

// The first loop alone adds 5 formats times 2 byte orders times 6 links, 60 seeds.
std::vector<NamedInput> captureSeeds()
{
  std::vector<NamedInput> seeds;
  const std::vector<Datagram> d = someDatagrams(3);

  for (const CaptureFormat format : kFormats)
    for (const bool big : {false, true})
      for (const LinkKind kind : kLinks)
        seeds.push_back({fileName(format, big, kind), everyForm(format, big, kind, d).bytes()});

  // Every link type as an interface of one section, with time offsets; then
  // a second section of the other byte order.
  for (const bool big : {false, true})
  {
    CaptureBytes file(CaptureFormat::PcapngNano, big, kLinks[0]);
    for (size_t i = 1; i < sizeof(kLinks) / sizeof(kLinks[0]); ++i)
      file.addInterface(kLinks[i], i % 2 == 0 ? -1000 : 3600);
    for (uint32_t i = 0; i < sizeof(kLinks) / sizeof(kLinks[0]); ++i)
      file.writeDatagram(d[i % d.size()], at(i), i % 3 == 2 ? ipv6() : UdpEndpoints(), i);
    std::vector<uint8_t> bytes = file.bytes();
    seeds.push_back({std::string("pcapng_interfaces") + (big ? "_be" : "_le"), bytes});
    // Its bytes are appended raw, so the file's second section header switches the byte order
    // partway through the file.
    CaptureBytes second(CaptureFormat::Pcapng, !big, LinkKind::LinuxCooked2);
    second.writeDatagram(d[0], at(9), ipv4Options());
    appendBytes(bytes, second.bytes());
    seeds.push_back({std::string("pcapng_two_sections") + (big ? "_be" : "_le"), bytes});
  }

  // Records that are no radar datagram, or not a whole one.
  {
    CaptureBytes file(CaptureFormat::Pcap, false, LinkKind::Ethernet);
    UdpEndpoints tcp;
    // Protocol 6 is TCP, so the record is IP but not UDP.
    tcp.ipProtocol = 6;
    file.writeDatagram(d[0], at(0), tcp);
    std::vector<uint8_t> fragment = wrapDatagram(LinkKind::Ethernet, UdpEndpoints(), d[1]);
    // After the 14-byte Ethernet header, IPv4 byte 6 holds the flags; 0x20 sets More Fragments on
    // a datagram that never gets its remaining pieces.
    fragment[14 + 6] = 0x20;  // more fragments
    file.writeFrame(fragment, at(1));
    std::vector<uint8_t> arp = wrapDatagram(LinkKind::Ethernet, UdpEndpoints(), d[2]);
    // EtherType 0x0806 is ARP, so the frame no longer claims to be IP.
    arp[12] = 0x08;
    arp[13] = 0x06;
    file.writeFrame(arp, at(2));
    file.writeFrame(cut(wrapDatagram(LinkKind::Ethernet, UdpEndpoints(), d[0]), 40), at(3));  // cut by the snap length
    // The 1600-byte datagram after it sits exactly at the limit, and the empty one after that has
    // no payload at all.
    file.writeDatagram(Datagram(1601, 0xA5), at(4));  // one byte over the driver's datagram limit
    file.writeDatagram(Datagram(1600, 0x5A), at(5));
    file.writeDatagram(Datagram(), at(6));
    seeds.push_back({"pcap_other_records", file.bytes()});
  }

  // IP fragments: in order, reversed, interleaved, duplicated, overlapping,
  // a datagram over 1600 bytes, a stranger's with the same identification,
  // one never completed; IPv4 and IPv6, on two link types.
  for (const bool v6 : {false, true})
    for (const LinkKind kind : {LinkKind::Ethernet, LinkKind::LinuxCooked})
    {
      CaptureBytes file(CaptureFormat::Pcap, false, kind);
      UdpEndpoints e = v6 ? ipv6() : UdpEndpoints();
      // Fragments are written only when don't-fragment is cleared.
      e.dontFragment = false;
      auto fragments = [&](const Datagram& datagram, uint32_t id) {
        e.ipId = id;
        // Fragments at 1280 bytes for IPv6 and 576 for IPv4; each call sets ipId first, so the
        // lambda's result depends on the id passed.
        return wrapFragments(kind, e, datagram, v6 ? 1280 : 576);
      };
      // a is a 1600-byte datagram with id 1, b a small radar datagram with id 2, and big a
      // 2400-byte datagram with id 3.
      const auto a = fragments(Datagram(1600, 0x11), 1), b = fragments(d[0], 2), big = fragments(Datagram(2400, 0x22), 3);
      uint32_t step = 0;
      // The sequence of a: once in order, once reversed, then its first fragment, b's first
      // fragment interleaved, the first again as a duplicate, and the rest.
      for (const auto& f : a) file.writeFrame(f, at(step++));
      for (auto f = a.rbegin(); f != a.rend(); ++f) file.writeFrame(*f, at(step++));
      file.writeFrame(a[0], at(step++));
      file.writeFrame(b.front(), at(step++));
      file.writeFrame(a[0], at(step++));  // a duplicate
      for (size_t i = 1; i < a.size(); ++i) file.writeFrame(a[i], at(step++));
      for (const auto& f : big) file.writeFrame(f, at(step++));
      // Same id as a but a different last source address byte, so a reassembler keyed on source
      // and id must keep it apart from a.
      UdpEndpoints stranger = e;
      stranger.source4[3] = 7;
      stranger.source6[15] = 7;
      stranger.ipId = 1;
      for (const auto& f : wrapFragments(kind, stranger, Datagram(900, 0x33), v6 ? 1280 : 576)) file.writeFrame(f, at(step++));
      // The second fragment moved 8 bytes forward, over the end of the first.
      std::vector<uint8_t> overlapping = a[1];
      // Offset of the fragment offset field: a 14-byte Ethernet or 16-byte cooked header, then
      // byte 6 of the IPv4 header or byte 42 for IPv6 (40-byte fixed header plus 2 into the
      // fragment extension header).
      const size_t field = (kind == LinkKind::Ethernet ? 14 : 16) + (v6 ? 42 : 6);
      // IPv4 counts the offset in 8-byte units, so subtracting 1 moves it 8 bytes; IPv6 keeps
      // three flag bits below the offset, so subtracting 8 moves it 8 bytes too.
      const uint16_t moved = static_cast<uint16_t>((overlapping[field] << 8 | overlapping[field + 1]) - (v6 ? 8 : 1));
      overlapping[field] = static_cast<uint8_t>(moved >> 8);
      overlapping[field + 1] = static_cast<uint8_t>(moved);
      file.writeFrame(a[0], at(step++));
      file.writeFrame(overlapping, at(step++));
      for (size_t i = 1; i < a.size(); ++i) file.writeFrame(a[i], at(step++));
      file.writeFrame(b.front(), at(step++));  // its datagram never completes
      seeds.push_back({std::string("pcap_fragments_") + (v6 ? "ipv6_" : "ipv4_") + linkName(kind), file.bytes()});
    }

  // Broken files: the reader stops at the fault.
  const std::vector<uint8_t> pcap = everyForm(CaptureFormat::Pcap, false, LinkKind::Ethernet, d).bytes();
  const std::vector<uint8_t> pcapng = everyForm(CaptureFormat::Pcapng, false, LinkKind::Ethernet, d).bytes();
  seeds.push_back({"pcap_last_record_cut", cut(pcap, 100)});
  // Dropping all but 20 bytes leaves only part of the 24-byte pcap file header.
  seeds.push_back({"pcap_file_header_cut", cut(pcap, pcap.size() - 20)});
  seeds.push_back({"pcapng_last_block_cut", cut(pcapng, 100)});
  {
    std::vector<uint8_t> huge = pcap;
    // 24 bytes of file header, then the captured length field 8 bytes into the first record
    // header.
    setU32(huge, 24 + 8, 0x7FFFFFFF);  // first record's captured length
    seeds.push_back({"pcap_huge_record", huge});
    std::vector<uint8_t> block = pcapng;
    // The 28-byte section header block is followed by the interface block, whose length field is
    // its second word.
    setU32(block, 28 + 4, 0x7FFFFFF0);  // interface block's length
    seeds.push_back({"pcapng_huge_block", block});
  }
  {
    // A block the reader skips, and a packet block whose trailer disagrees.
    std::vector<uint8_t> bytes = CaptureBytes(CaptureFormat::Pcapng, false, LinkKind::RawIp).bytes();
    const std::vector<uint8_t> custom = {0xAD, 0x0B, 0, 0, 16, 0, 0, 0, 1, 2, 3, 4, 16, 0, 0, 0};
    appendBytes(bytes, custom);
    CaptureBytes rest(CaptureFormat::Pcapng, false, LinkKind::RawIp);
    rest.writeDatagram(d[0], at(0));
    std::vector<uint8_t> packets = rest.bytes();
    // rest's file starts with its own 28-byte section block and 20-byte interface block; erasing
    // them leaves only packet blocks, which join the first file's section.
    packets.erase(packets.begin(), packets.begin() + 28 + 20);  // section and interface blocks
    appendBytes(bytes, packets);
    seeds.push_back({"pcapng_custom_block", bytes});
    // The file's last four bytes are the trailing length of its final packet block, set to 99 so
    // it no longer matches the leading length.
    setU32(bytes, bytes.size() - 4, 99);
    seeds.push_back({"pcapng_bad_trailer", bytes});
  }
  return seeds;
}

}  // namespace fuzz
}  // namespace radar_driver
