/*
 * Builds a packet capture in memory, as classic pcap (microsecond, nanosecond or modified record
 * layout) or as pcapng (microsecond or nanosecond), in either byte order, and writes it to disk in
 * one save call. The constructor writes the file header, which for pcapng is a section header
 * block followed by the first interface block, so it comes before any frame. After that,
 * writeDatagram wraps each datagram in link, IP and UDP headers through wrapDatagram and appends
 * it as one record. interfaces_ keeps the link kind of each interface in index order, and big_
 * sends every multi-byte field through put16 and put32 in the chosen byte order.
 */
#include "radar_driver/capture_bytes.h"

#include <fstream>

namespace radar_driver
{
namespace
{

constexpr uint32_t kSectionBlock = 0x0A0D0D0A;
constexpr uint32_t kInterfaceBlock = 1;
constexpr uint32_t kEnhancedPacketBlock = 6;
constexpr uint16_t kOptionTsResolution = 9;
constexpr uint16_t kOptionTsOffset = 14;
constexpr uint32_t kSnapLength = 262144;

// The LINKTYPE value a file stores: libpcap's DLT_RAW is written as 101.
uint32_t storedLinkType(LinkKind kind)
{
  // For every other kind, the stored value is the libpcap DLT constant that linkTypeFor returns.
  return kind == LinkKind::RawIp ? 101u : static_cast<uint32_t>(linkTypeFor(kind));
}

bool isPcapng(CaptureFormat format) { return format == CaptureFormat::Pcapng || format == CaptureFormat::PcapngNano; }

}  // namespace

const char* captureFormatName(CaptureFormat format)
{
  switch (format)
  {
    case CaptureFormat::Pcap: return "pcap";
    case CaptureFormat::PcapNano: return "pcap_nano";
    case CaptureFormat::PcapModified: return "pcap_modified";
    case CaptureFormat::Pcapng: return "pcapng";
    case CaptureFormat::PcapngNano: return "pcapng_nano";
  }
  // Reached only for a value outside the enum, which gets the plain pcap name.
  return "pcap";
}

void CaptureBytes::put16(std::vector<uint8_t>& out, uint16_t v) const
{
  const uint8_t hi = static_cast<uint8_t>(v >> 8), lo = static_cast<uint8_t>(v);
  out.push_back(big_ ? hi : lo);
  out.push_back(big_ ? lo : hi);
}

// The two halves go through put16 as well, so with big_ the bytes come out most significant first,
// and otherwise least significant first.
void CaptureBytes::put32(std::vector<uint8_t>& out, uint32_t v) const
{
  const uint16_t hi = static_cast<uint16_t>(v >> 16), lo = static_cast<uint16_t>(v);
  put16(out, big_ ? hi : lo);
  put16(out, big_ ? lo : hi);
}

void CaptureBytes::block(uint32_t type, const std::vector<uint8_t>& body)
{
  // pcapng block layout: type, total length, body padded to a multiple of 4, then the total length
  // again. For example, a 10-byte body is padded to 12 bytes, giving a total of 24.
  const size_t padded = (body.size() + 3) / 4 * 4;
  const uint32_t total = static_cast<uint32_t>(12 + padded);
  put32(bytes_, type);
  put32(bytes_, total);
  bytes_.insert(bytes_.end(), body.begin(), body.end());
  bytes_.insert(bytes_.end(), padded - body.size(), 0);
  put32(bytes_, total);
}

CaptureBytes::CaptureBytes(CaptureFormat format, bool bigEndian, LinkKind kind) : format_(format), big_(bigEndian)
{
  if (isPcapng(format_))
  {
    std::vector<uint8_t> section;
    // Section header body: the byte-order mark, version 1.0, and a 64-bit section length written
    // as two all-ones words.
    put32(section, 0x1A2B3C4D);  // byte-order mark
    put16(section, 1);
    put16(section, 0);
    put32(section, 0xFFFFFFFF);  // section length unknown
    put32(section, 0xFFFFFFFF);
    block(kSectionBlock, section);
    addInterface(kind);
    return;
  }
  // Classic pcap has one link type for the whole file. Storing it here as interface 0 lets
  // writeDatagram look up the kind the same way for both formats.
  interfaces_.push_back(kind);
  put32(bytes_, format_ == CaptureFormat::PcapNano ? 0xA1B23C4D : format_ == CaptureFormat::PcapModified ? 0xA1B2CD34
                                                                                                          : 0xA1B2C3D4);
  // File format version 2.4 and the snapshot length, then the link type, all in the chosen byte
  // order.
  put16(bytes_, 2);
  put16(bytes_, 4);
  put32(bytes_, 0);  // time zone
  put32(bytes_, 0);  // accuracy
  put32(bytes_, kSnapLength);
  put32(bytes_, storedLinkType(kind));
}

uint32_t CaptureBytes::addInterface(LinkKind kind, int64_t offsetSec)
{
  // Classic pcap cannot hold more interfaces, so every frame uses index 0.
  if (!isPcapng(format_)) return 0;
  std::vector<uint8_t> body;
  put16(body, static_cast<uint16_t>(storedLinkType(kind)));
  put16(body, 0);
  put32(body, kSnapLength);
  if (format_ == CaptureFormat::PcapngNano)
  {
    // The if_tsresol option, of length 1, holds the value 9 followed by three padding bytes.
    // pcapng reads this as timestamps in units of 10^-9 seconds, which matches the nanosecond
    // units writeFrame writes.
    put16(body, kOptionTsResolution);
    put16(body, 1);
    body.insert(body.end(), {9, 0, 0, 0});
  }
  if (offsetSec != 0)
  {
    // A 64-bit value in the file's byte order.
    const uint64_t v = static_cast<uint64_t>(offsetSec);
    put16(body, kOptionTsOffset);
    put16(body, 8);
    put32(body, static_cast<uint32_t>(big_ ? v >> 32 : v));
    put32(body, static_cast<uint32_t>(big_ ? v : v >> 32));
  }
  put16(body, 0);  // end of options
  put16(body, 0);
  block(kInterfaceBlock, body);
  interfaces_.push_back(kind);
  // The index returned is the interface's position in interfaces_, which is also the order of the
  // interface blocks in the file. The constructor's block is index 0.
  return static_cast<uint32_t>(interfaces_.size() - 1);
}

void CaptureBytes::writeFrame(const std::vector<uint8_t>& frame, const CaptureTime& time, uint32_t interface)
{
  const uint32_t length = static_cast<uint32_t>(frame.size());
  if (isPcapng(format_))
  {
    const uint64_t perSecond = format_ == CaptureFormat::PcapngNano ? 1000000000u : 1000000u;
    // For example, in microsecond units sec 2 and nsec 1,500,000 give 2,000,000 + 1,500 =
    // 2,001,500.
    const uint64_t units = static_cast<uint64_t>(time.sec) * perSecond + time.nsec / (1000000000u / perSecond);
    std::vector<uint8_t> body;
    put32(body, interface);
    put32(body, static_cast<uint32_t>(units >> 32));
    put32(body, static_cast<uint32_t>(units));
    put32(body, length);
    put32(body, length);
    body.insert(body.end(), frame.begin(), frame.end());
    block(kEnhancedPacketBlock, body);
    return;
  }
  put32(bytes_, static_cast<uint32_t>(time.sec));
  // Classic pcap stores the sub-second part as nanoseconds for the nano format and as microseconds
  // otherwise.
  put32(bytes_, format_ == CaptureFormat::PcapNano ? time.nsec : time.nsec / 1000);
  put32(bytes_, length);
  put32(bytes_, length);
  if (format_ == CaptureFormat::PcapModified)
  {
    // The modified format adds 8 bytes to each record header: an interface index, the protocol
    // 0x0800, a packet type and one more zero byte.
    put32(bytes_, 1);  // interface index
    put16(bytes_, 0x0800);
    bytes_.push_back(0);  // packet type: to us
    bytes_.push_back(0);
  }
  bytes_.insert(bytes_.end(), frame.begin(), frame.end());
}

void CaptureBytes::writeDatagram(const std::vector<uint8_t>& datagram, const CaptureTime& time,
                                 const UdpEndpoints& endpoints, uint32_t interface)
{
  // interfaces_ always has an entry 0, filled in by the constructor. An out-of-range index
  // therefore borrows interface 0's link kind but is still written unchanged into the record.
  const LinkKind kind = interface < interfaces_.size() ? interfaces_[interface] : interfaces_[0];
  writeFrame(wrapDatagram(kind, endpoints, datagram), time, interface);
}

bool CaptureBytes::save(const std::string& path) const
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  out.close();
  // The stream's state after close is false if opening, writing or closing failed.
  return static_cast<bool>(out);
}

}  // namespace radar_driver
