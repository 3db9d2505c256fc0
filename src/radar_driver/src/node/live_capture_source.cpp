/*
 * Reads radar datagrams from a live libpcap capture on the "any" device. open lists the devices,
 * sets up and activates the handle, installs the capture filter (widened to admit IP fragments
 * when it can) and switches to non-blocking mode. next returns at most one datagram per call: it
 * either strips the fixed header length that announce sets, or passes the capture to the record
 * reassembler. When idle, next polls the selectable descriptor for up to 100 ms so stop() is
 * noticed, and it samples the kernel drop count on the receive thread. lastSender_ holds the
 * source address of the last datagram returned.
 */
#include "radar_driver/live_capture_source.h"

#include <pcap/pcap.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "radar_driver/link_layer.h"

namespace radar_driver
{
namespace
{
// How long next() waits for packets before it returns to look for stop().
const int kWaitMs = 100;

int64_t steadyNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

// A blank filter already admits everything and is returned unchanged, as is the filter for any
// version other than 4 or 6.
std::string LiveCaptureSource::admittingFragments(const std::string& filter, int ipv)
{
  if (blank(filter)) return filter;
  // Any fragment but the first has no UDP header for a port to match.
  if (ipv == 4) return "(" + filter + ") or (ip[6:2] & 0x3fff != 0)";
  // Next header 44 is the IPv6 fragment header.
  if (ipv == 6) return "(" + filter + ") or (ip6[6] == 44)";
  return filter;
}

LiveCaptureSource::~LiveCaptureSource()
{
  if (handle_ != nullptr) pcap_close(handle_);
}

int LiveCaptureSource::open()
{
  char error[PCAP_ERRBUF_SIZE] = {0};
  pcap_if_t* devices = nullptr;
  if (pcap_findalldevs(&devices, error) == -1)
  {
    fprintf(stderr, "Error in pcap_findalldevs: %s\n", error);
    return -1;
  }
  int number = 0;
  for (pcap_if_t* d = devices; d != nullptr; d = d->next)
  {
    printf("%d. %s", ++number, d->name);
    if (d->description != nullptr)
      printf(" (%s)\n", d->description);
    else
      puts(" (No description available)");
  }
  pcap_freealldevs(devices);

  const char* const device = "any";
  printf("-----success: device: %s-----\n", device);
  handle_ = pcap_create(device, error);
  if (handle_ == nullptr)
  {
    printf("error: pcap_open_live(): %s\n", error);
    return -1;
  }
  // A 65535-byte snapshot captures whole datagrams.
  pcap_set_snaplen(handle_, 65535);
  pcap_set_promisc(handle_, 1);
  // The kernel hands captured packets over in blocks; a block is handed over
  // when full or after this many milliseconds. With no limit the last
  // datagrams of a frame would wait for later traffic to fill their block.
  pcap_set_timeout(handle_, 1);
  if (bufferSize_ > 0) pcap_set_buffer_size(handle_, bufferSize_);
  const int activated = pcap_activate(handle_);
  if (activated < 0)
  {
    printf("error: pcap_open_live(): %s\n", pcap_geterr(handle_));
    return -1;
  }
  if (bufferSize_ > 0)
    printf("capture buffer: %d bytes\n", bufferSize_);
  else
    puts("capture buffer: libpcap default");
  if (counters_)
  {
    // bufferAsked is 0 when the libpcap default is used.
    counters_->bufferAsked.store(bufferSize_ > 0 ? bufferSize_ : 0);
    counters_->kernelDropsCounted.store(true);
  }

  bpf_program program;
  // If the base filter does not compile, open fails.
  const int state = pcap_compile(handle_, &program, filter_.c_str(), 1, 0);
  if (state != 0)
  {
    std::cout << std::endl << "filtterRole: " << filter_ << "; filterState: " << state << std::endl;
    return -1;
  }
  std::cout << std::endl << "-----pcap filtterRole: " << filter_ << "; filterState: " << state << "-----" << std::endl;
  linkType_ = pcap_datalink(handle_);
  const std::string widened = admittingFragments(filter_, ipv_);
  std::string filterError;
  bpf_program wide;
  // The widened filter is used only when widening changed the filter and datagramFilter_, which is
  // passed to the reassembler, compiles for this link type. Otherwise the base filter stays and
  // fragmented datagrams are lost.
  const bool usable = widened != filter_ && datagramFilter_.compile(linkType_, filterError);
  if (usable && pcap_compile(handle_, &wide, widened.c_str(), 1, 0) == 0)
  {
    pcap_freecode(&program);
    program = wide;
  }
  else if (widened != filter_)
  {
    // If datagramFilter_ compiled, the failure came from compiling the widened filter, so its
    // error is read from the handle; otherwise filterError already holds datagramFilter_'s error.
    if (usable) filterError = pcap_geterr(handle_);
    std::cout << "RD_" << radarNum_ << " capture filter cannot admit IPv" << ipv_ << " fragments (" << filterError
              << "); fragmented datagrams are not received" << std::endl;
  }
  pcap_setfilter(handle_, &program);
  // The compiled code can be freed once pcap_setfilter has installed it.
  pcap_freecode(&program);
  if (counters_ != nullptr) counters_->reassemblyCounted.store(reassembles());
  // In non-blocking mode pcap_next_ex returns 0 when nothing is waiting, so next can poll with its
  // own timeout.
  if (pcap_setnonblock(handle_, 1, error) != 0) printf("error: pcap_setnonblock(): %s\n", error);
  selectableFd_ = pcap_get_selectable_fd(handle_);
  return 0;
}

// Expects counters_ to be non-null, as both callers check. The count since the last sample is
// reset on every call, but pcap_stats is read at most once every 200 ms; ps_drop is cumulative, so
// it is set, not added.
void LiveCaptureSource::readDropCount()
{
  sinceStats_ = 0;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastStats_ < std::chrono::milliseconds(200)) return;
  lastStats_ = now;
  pcap_stat stats{};
  if (pcap_stats(handle_, &stats) == 0) counters_->kernelDrops.set(stats.ps_drop);
}

void LiveCaptureSource::announce()
{
  skip_ = skipLengthFor(ipv_);
  std::cout << "-----Radar " << radarNum_ << ": IPV" << ipv_ << " -----" << std::endl;
}

PacketSource::Read LiveCaptureSource::next(uint8_t* out, size_t capacity, size_t& length)
{
  pcap_pkthdr* header = nullptr;
  const u_char* bytes = nullptr;
  if (stopping()) return Read::End;
  const int r = pcap_next_ex(handle_, &header, &bytes);
  // A negative result, from an error or the end of capture, ends reading.
  if (r < 0) return Read::End;
  // The drop count is read here, on the receive thread, as libpcap's handle
  // is not to be shared: when the capture idles, and every 512 datagrams.
  if (counters_ != nullptr && (r == 0 || ++sinceStats_ >= 512)) readDropCount();
  if (r == 0)
  {
    // While idle, fragments that have waited too long are expired and the reassembly counts are
    // stored.
    if (reassembles())
    {
      records_.reassembler().expire(steadyNs());
      if (counters_ != nullptr) counters_->storeReassembly(records_.counts());
    }
    pollfd ready{selectableFd_, POLLIN, 0};
    ::poll(&ready, 1, kWaitMs);
    return Read::Skipped;
  }
  // Zero-length captures are skipped.
  if (header->caplen == 0) return Read::Skipped;
  Read read = Read::Skipped;
  // takeFragment returns true when the reassembler took the record, whether or not it completed a
  // datagram; otherwise the fixed-skip path below handles it.
  if (reassembles() && takeFragment(*header, bytes, out, capacity, length, read)) return read;
  const size_t skip = static_cast<size_t>(skip_);
  size_t datagram = 0;
  // The datagram is what follows the skipped headers; a 100-byte capture with a skip of 44 gives
  // 56 bytes, if that fits capacity.
  switch (datagramAfterSkip(header->caplen, skip, capacity, datagram))
  {
    case SkipResult::ShorterThanSkip:
      throttle_.report("capture-short", "captured frame of %u bytes is shorter than the %zu header bytes to skip; "
                       "dropped", header->caplen, skip);
      return Read::Skipped;
    case SkipResult::TooLong:
      throttle_.report("capture-oversized", "captured datagram of %zu bytes exceeds the %zu-byte datagram limit; "
                       "dropped", static_cast<size_t>(header->caplen) - skip, capacity);
      return Read::Skipped;
    case SkipResult::Datagram:
      break;
  }
  std::memcpy(out, bytes + skip, datagram);
  length = datagram;
  size_t ipOffset = 0;
  int version = 0;
  // The sender is found by parsing the IP header, separately from the skip; when none is found it
  // is empty and sender() returns false.
  lastSender_ = findIpPacket(linkType_, bytes, header->caplen, ipOffset, version) == IpFound::Ip
                    ? SenderAddress::fromIpPacket(bytes + ipOffset, header->caplen - ipOffset)
                    : SenderAddress();
  return Read::Datagram;
}

bool LiveCaptureSource::sender(SenderAddress& address) const
{
  if (lastSender_.empty()) return false;
  address = lastSender_;
  return true;
}

// Builds a CaptureRecord for the reassembler, turning microseconds into nanoseconds (250 µs
// becomes 250000 ns). Returns false only when the reassembler did not take the record. A completed
// datagram is copied out, and its sender is read from the reassembled IP packet.
bool LiveCaptureSource::takeFragment(const pcap_pkthdr& header, const uint8_t* bytes, uint8_t* out, size_t capacity,
                                     size_t& length, Read& read)
{
  CaptureRecord record;
  record.linkType = linkType_;
  record.time.sec = header.ts.tv_sec;
  record.time.nsec = static_cast<uint32_t>(header.ts.tv_usec) * 1000u;
  record.originalLength = header.len;
  record.data = bytes;
  record.length = header.caplen;
  RecordContent content = RecordContent::NotUdp;
  const uint8_t* datagram = nullptr;
  size_t datagramLength = 0;
  std::string error;
  if (!records_.takeFragment(record, steadyNs(), datagramFilter_, capacity, content, datagram, datagramLength, error))
    return false;
  if (counters_ != nullptr) counters_->storeReassembly(records_.counts());
  read = Read::Skipped;
  if (content == RecordContent::CutShort)
    throttle_.report("capture-fragment-short", "captured IP fragment of %u bytes is cut short; dropped", header.caplen);
  // Records that were taken but did not finish a datagram read as Skipped.
  if (content != RecordContent::Datagram) return true;
  std::memcpy(out, datagram, datagramLength);
  length = datagramLength;
  const std::vector<uint8_t>& packet = records_.reassembler().packet();
  lastSender_ = SenderAddress::fromIpPacket(packet.data(), packet.size());
  read = Read::Datagram;
  return true;
}

}  // namespace radar_driver
