/*
 * Turns radar UDP payloads into complete link-layer frames for capture files, and writes those
 * frames to a pcap file through libpcap. The path runs from udpAndPayload, which adds the UDP
 * header and checksum, through ipPacket, which adds an IPv4 or IPv6 header, to linkFrame, which
 * adds the link header chosen by LinkKind. wrapFragments cuts the IP packet into fragments first
 * when it is larger than the MTU. CaptureFileWriter opens its file at construction, writes each
 * frame with a microsecond timestamp, and on close either commits the file or discards it,
 * depending on whether any step failed.
 */
#include "radar_driver/capture_writer.h"

#include <pcap/pcap.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "radar_driver/byte_order.h"
#include "radar_driver/byte_writer.h"
#include "radar_driver/ip_checksum.h"

#ifndef DLT_LINUX_SLL2
#define DLT_LINUX_SLL2 276
#endif

namespace radar_driver
{
namespace
{

void be16(ByteWriter& w, uint16_t v) { w.u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
void be32(ByteWriter& w, uint32_t v)
{
  be16(w, static_cast<uint16_t>(v >> 16));
  be16(w, static_cast<uint16_t>(v));
}

std::vector<uint8_t> udpAndPayload(const UdpEndpoints& e, const std::vector<uint8_t>& datagram)
{
  ByteWriter w;
  be16(w, e.sourcePort);
  be16(w, e.destinationPort);
  // The UDP length covers the 8-byte header plus the payload. For example, a 100-byte datagram
  // gives 108.
  be16(w, static_cast<uint16_t>(8 + datagram.size()));
  be16(w, 0);  // checksum, filled in below
  w.raw(datagram);
  std::vector<uint8_t> udp = w.take();
  if (e.ipProtocol != 17) return udp;  // opaque bytes of another protocol

  // Pseudo header: addresses, protocol and UDP length, then the UDP bytes.
  uint32_t sum = 0;
  if (e.ipv6)
  {
    sum = checksumAdd(sum, e.source6.data(), 16);
    sum = checksumAdd(sum, e.destination6.data(), 16);
  }
  else
  {
    sum = checksumAdd(sum, e.source4.data(), 4);
    sum = checksumAdd(sum, e.destination4.data(), 4);
  }
  sum += 17;
  sum += static_cast<uint32_t>(udp.size() >> 16) + static_cast<uint32_t>(udp.size() & 0xFFFF);
  uint16_t checksum = checksumFinish(checksumAdd(sum, udp.data(), udp.size()));
  if (checksum == 0) checksum = 0xFFFF;  // 0 means "none", which IPv6 forbids
  udp[6] = static_cast<uint8_t>(checksum >> 8);
  udp[7] = static_cast<uint8_t>(checksum);
  return udp;
}

std::vector<uint8_t> ipPacket(const UdpEndpoints& e, const std::vector<uint8_t>& datagram)
{
  const std::vector<uint8_t> udp = udpAndPayload(e, datagram);
  ByteWriter w;
  if (e.ipv6)
  {
    // Version 6 with zero traffic class and flow label, then the payload length, the next header
    // from ipProtocol, and a hop limit of 64.
    be32(w, 0x60000000u);
    be16(w, static_cast<uint16_t>(udp.size()));
    w.u8(e.ipProtocol).u8(64);
    w.raw(e.source6.data(), 16).raw(e.destination6.data(), 16);
  }
  else
  {
    // IPv4 options are rounded up to whole 32-bit words. For example, 5 option bytes become 8,
    // giving a 28-byte header and an IHL of 7.
    const size_t options = (e.ipv4OptionBytes + 3) / 4 * 4;
    const size_t headerLength = 20 + options;
    ByteWriter h;
    h.u8(static_cast<uint8_t>(0x40 | (headerLength / 4))).u8(0);
    be16(h, static_cast<uint16_t>(headerLength + udp.size()));
    be16(h, static_cast<uint16_t>(e.ipId));
    be16(h, e.dontFragment ? 0x4000 : 0);
    h.u8(64).u8(e.ipProtocol);
    be16(h, 0);  // header checksum, filled in below
    h.raw(e.source4.data(), 4).raw(e.destination4.data(), 4);
    for (size_t i = 0; i < options; ++i) h.u8(i + 1 < options ? 1 : 0);  // no-ops, then end of list
    std::vector<uint8_t> header = h.take();
    // The header checksum is computed with its own field still zero, then written into bytes 10
    // and 11.
    const uint16_t checksum = checksumFinish(checksumAdd(0, header.data(), header.size()));
    header[10] = static_cast<uint8_t>(checksum >> 8);
    header[11] = static_cast<uint8_t>(checksum);
    w.raw(header);
  }
  w.raw(udp);
  return w.take();
}

std::vector<uint8_t> linkFrame(LinkKind kind, const UdpEndpoints& e, const std::vector<uint8_t>& ip)
{
  const uint16_t etherType = e.ipv6 ? 0x86DD : 0x0800;
  ByteWriter w;
  switch (kind)
  {
    case LinkKind::Ethernet:
      // Fixed destination and source MAC addresses. Each VLAN ID except the last gets an 0x88A8
      // tag and the last gets 0x8100, so two IDs produce 88A8 id0, 8100 id1, then the EtherType.
      w.raw(std::vector<uint8_t>{0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01});
      for (size_t i = 0; i < e.vlanIds.size(); ++i)
      {
        be16(w, i + 1 < e.vlanIds.size() ? 0x88A8 : 0x8100);
        be16(w, e.vlanIds[i]);
      }
      be16(w, etherType);
      break;
    // Linux cooked header: packet type, hardware type, address length 6, an 8-byte address field,
    // then the protocol, 16 bytes in all.
    case LinkKind::LinuxCooked:
      be16(w, 0);  // packet type: to us
      be16(w, 1);  // ARPHRD_ETHER
      be16(w, 6);
      w.raw(std::vector<uint8_t>{0x02, 0, 0, 0, 0, 0x01, 0, 0});
      be16(w, etherType);
      break;
    // The second Linux cooked form puts the protocol first and adds an interface index, making 20
    // bytes.
    case LinkKind::LinuxCooked2:
      be16(w, etherType);
      be16(w, 0);  // reserved
      be32(w, 1);  // interface index
      be16(w, 1);  // ARPHRD_ETHER
      w.u8(0).u8(6);
      w.raw(std::vector<uint8_t>{0x02, 0, 0, 0, 0, 0x01, 0, 0});
      break;
    case LinkKind::RawIp:
      break;
    // The address-family value depends on the IP version. Null stores it through ByteWriter::u32
    // and Loop stores it big-endian.
    case LinkKind::Null:
      w.u32(e.ipv6 ? 10u : 2u);  // little-endian host
      break;
    case LinkKind::Loop:
      be32(w, e.ipv6 ? 24u : 2u);
      break;
  }
  w.raw(ip);
  return w.take();
}

}  // namespace

int linkTypeFor(LinkKind kind)
{
  switch (kind)
  {
    case LinkKind::Ethernet: return DLT_EN10MB;
    case LinkKind::LinuxCooked: return DLT_LINUX_SLL;
    case LinkKind::LinuxCooked2: return DLT_LINUX_SLL2;
    case LinkKind::RawIp: return DLT_RAW;
    case LinkKind::Null: return DLT_NULL;
    case LinkKind::Loop: return DLT_LOOP;
  }
  // Reached only for a value outside the enum.
  return DLT_EN10MB;
}

std::vector<uint8_t> wrapDatagram(LinkKind kind, const UdpEndpoints& e, const std::vector<uint8_t>& datagram)
{
  return linkFrame(kind, e, ipPacket(e, datagram));
}

std::vector<std::vector<uint8_t>> wrapFragments(LinkKind kind, const UdpEndpoints& e,
                                                const std::vector<uint8_t>& datagram, size_t mtu)
{
  const std::vector<uint8_t> whole = ipPacket(e, datagram);
  // The MTU is compared with the IP packet alone, not with the link header, so a packet exactly
  // mtu bytes long stays whole.
  if (whole.size() <= mtu) return {linkFrame(kind, e, whole)};
  std::vector<std::vector<uint8_t>> frames;
  if (e.ipv6)
  {
    // The fixed header, then a fragment header in front of each piece of the rest.
    const size_t piece = mtu > 48 ? (mtu - 48) / 8 * 8 : 8;
    for (size_t offset = 0; 40 + offset < whole.size(); offset += piece)
    {
      const size_t length = std::min(piece, whole.size() - 40 - offset);
      const bool more = 40 + offset + length < whole.size();
      std::vector<uint8_t> ip(whole.begin(), whole.begin() + 40);
      storeU16BE(ip.data() + 4, static_cast<uint16_t>(8 + length));
      // The fixed header's next header becomes 44, the fragment header. The fragment header then
      // carries the real protocol, the offset with the more-fragments bit, and the 32-bit ipId.
      ip[6] = 44;
      ip.insert(ip.end(), {e.ipProtocol, 0, static_cast<uint8_t>(offset >> 8),
                           static_cast<uint8_t>((offset & 0xF8) | (more ? 1 : 0)),
                           static_cast<uint8_t>(e.ipId >> 24), static_cast<uint8_t>(e.ipId >> 16),
                           static_cast<uint8_t>(e.ipId >> 8), static_cast<uint8_t>(e.ipId)});
      ip.insert(ip.end(), whole.begin() + 40 + offset, whole.begin() + 40 + offset + length);
      frames.push_back(linkFrame(kind, e, ip));
    }
    return frames;
  }
  // The first fragment keeps the options; they are of no kind that later fragments copy.
  const size_t firstHeader = static_cast<size_t>(whole[0] & 0x0F) * 4;
  // Example with no options and mtu 576: each piece is (576 - 20) / 8 * 8 = 552 bytes. A 1028-byte
  // packet then gives fragments of 552 and 456 payload bytes, and the second has fragment offset
  // 552 / 8 = 69 and no more-fragments bit.
  for (size_t offset = 0; firstHeader + offset < whole.size();)
  {
    const size_t header = offset == 0 ? firstHeader : 20;
    const size_t piece = mtu > header + 8 ? (mtu - header) / 8 * 8 : 8;
    const size_t length = std::min(piece, whole.size() - firstHeader - offset);
    const bool more = firstHeader + offset + length < whole.size();
    // Later fragments copy only the first 20 header bytes, so the IHL and total length are
    // rewritten for each one.
    std::vector<uint8_t> ip(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(header));
    ip[0] = static_cast<uint8_t>(0x40 | header / 4);
    storeU16BE(ip.data() + 2, static_cast<uint16_t>(header + length));
    storeU16BE(ip.data() + 6, static_cast<uint16_t>((e.dontFragment ? 0x4000 : 0) | (more ? 0x2000 : 0) | offset / 8));
    // The checksum field is zeroed before the header is summed, so the old whole-packet checksum
    // does not enter the new one.
    storeU16BE(ip.data() + 10, 0);
    storeU16BE(ip.data() + 10, checksumFinish(checksumAdd(0, ip.data(), header)));
    ip.insert(ip.end(), whole.begin() + static_cast<std::ptrdiff_t>(firstHeader + offset),
              whole.begin() + static_cast<std::ptrdiff_t>(firstHeader + offset + length));
    frames.push_back(linkFrame(kind, e, ip));
    offset += length;
  }
  return frames;
}

CaptureFileWriter::CaptureFileWriter(const std::string& path, LinkKind kind) : kind_(kind)
{
  if (!file_.open(path)) return;
  handle_ = pcap_open_dead(linkTypeFor(kind), 65535);
  // The descriptor is duplicated because pcap_dump_close closes the stdio stream. file_ keeps its
  // own descriptor for the later commit or discard.
  const int fd = ::dup(file_.fd());
  FILE* stream = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (stream == nullptr)
  {
    file_.fail(errno);
    if (fd >= 0) ::close(fd);
    return;
  }
  // If pcap_open_dead failed, dumper_ stays null and the same failure path closes the stream and
  // marks the file failed with EIO.
  if (handle_ != nullptr) dumper_ = pcap_dump_fopen(handle_, stream);
  if (dumper_ == nullptr)
  {
    std::fclose(stream);
    file_.fail(EIO);
    return;
  }
  // pcap_dump_fopen has already written the file header, so a stream error here is caught before
  // any frame is written.
  checkStream();
}

CaptureFileWriter::~CaptureFileWriter() { close(); }

bool CaptureFileWriter::checkStream()
{
  if (std::ferror(pcap_dump_file(dumper_)) == 0) return true;
  file_.fail(errno);
  return false;
}

// The libpcap handles are nulled after they are closed, so a second call never closes them twice.
// Once file_ is no longer open, the call just returns the earlier result.
bool CaptureFileWriter::close()
{
  if (dumper_ != nullptr)
  {
    if (pcap_dump_flush(dumper_) != 0 || std::ferror(pcap_dump_file(dumper_)) != 0) file_.fail(errno);
    pcap_dump_close(dumper_);
  }
  if (handle_ != nullptr) pcap_close(handle_);
  dumper_ = nullptr;
  handle_ = nullptr;
  if (!file_.isOpen()) return closed_;
  // Any failure recorded while writing or flushing discards the file instead of committing it.
  if (file_.failed())
    file_.discard();
  else
    closed_ = file_.commit();
  return closed_;
}

bool CaptureFileWriter::writeFrame(const std::vector<uint8_t>& frame, double timestamp)
{
  if (!ok()) return false;
  pcap_pkthdr header{};
  // Rounding can reach a full second: 5.9999997 gives whole 5 and 999999.7 µs, which rounds to
  // 1,000,000 and is carried to 6 s and 0 µs. floor also handles negative times: -0.25 becomes -1
  // s and 750,000 µs.
  const double whole = std::floor(timestamp);
  header.ts.tv_sec = static_cast<time_t>(whole);
  header.ts.tv_usec = static_cast<suseconds_t>(std::lround((timestamp - whole) * 1e6));
  if (header.ts.tv_usec >= 1000000)
  {
    header.ts.tv_sec += 1;
    header.ts.tv_usec -= 1000000;
  }
  header.caplen = static_cast<bpf_u_int32>(frame.size());
  header.len = header.caplen;
  pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, frame.data());
  return checkStream();
}

bool CaptureFileWriter::writeDatagram(const std::vector<uint8_t>& datagram, double timestamp, const UdpEndpoints& endpoints)
{
  return writeFrame(wrapDatagram(kind_, endpoints, datagram), timestamp);
}

}  // namespace radar_driver
