#include "radar_driver/capture_file_source.h"

#include <pcap/pcap.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "radar_driver/link_layer.h"

namespace radar_driver
{

CaptureFileSource::~CaptureFileSource()
{
  if (handle_ != nullptr) pcap_close(handle_);
}

int CaptureFileSource::open()
{
  char error[PCAP_ERRBUF_SIZE] = {0};
  handle_ = pcap_open_offline(path_.c_str(), error);
  if (handle_ == nullptr)
  {
    printf("RD_%s cannot read capture file %s: %s\n", radarNum_.c_str(), path_.c_str(), error);
    return -1;
  }
  linkType_ = pcap_datalink(handle_);
  const char* linkName = pcap_datalink_val_to_name(linkType_);
  if (!linkTypeSupported(linkType_))
  {
    printf("RD_%s capture file %s has link type %d (%s), which the driver cannot read\n", radarNum_.c_str(),
           path_.c_str(), linkType_, linkName != nullptr ? linkName : "unknown");
    return -1;
  }
  if (!filter_.empty())
  {
    bpf_program program;
    if (pcap_compile(handle_, &program, filter_.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0 ||
        pcap_setfilter(handle_, &program) != 0)
    {
      printf("RD_%s replay filter \"%s\" not usable: %s\n", radarNum_.c_str(), filter_.c_str(), pcap_geterr(handle_));
      return -1;
    }
    pcap_freecode(&program);
  }
  printf("RD_%s replaying capture file %s (link type %s)%s%s%s, %s\n", radarNum_.c_str(), path_.c_str(),
         linkName != nullptr ? linkName : "?", filter_.empty() ? "" : " with filter \"", filter_.c_str(),
         filter_.empty() ? "" : "\"", paced_ ? "paced by its time stamps" : "as fast as possible");
  fflush(stdout);
  return 0;
}

void CaptureFileSource::pace(double captureTime)
{
  const auto now = std::chrono::steady_clock::now();
  if (!started_)
  {
    started_ = true;
    firstCaptureTime_ = captureTime;
    firstWallTime_ = now;
    return;
  }
  const double offset = captureTime - firstCaptureTime_;
  if (offset <= 0) return;
  const auto due = firstWallTime_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(offset));
  if (due > now) std::this_thread::sleep_until(due);
}

PacketSource::Read CaptureFileSource::next(uint8_t* out, size_t capacity, size_t& length)
{
  pcap_pkthdr* header = nullptr;
  const u_char* bytes = nullptr;
  const int r = pcap_next_ex(handle_, &header, &bytes);
  if (r == PCAP_ERROR_BREAK) return Read::End;
  if (r < 0)
  {
    printf("RD_%s error reading capture file %s: %s\n", radarNum_.c_str(), path_.c_str(), pcap_geterr(handle_));
    return Read::End;
  }
  if (r == 0) return Read::Skipped;
  if (paced_) pace(static_cast<double>(header->ts.tv_sec) + static_cast<double>(header->ts.tv_usec) * 1e-6);

  const uint8_t* payload = nullptr;
  size_t payloadLength = 0;
  switch (findUdpPayload(linkType_, bytes, header->caplen, payload, payloadLength))
  {
    case LinkParse::Udp:
      break;
    case LinkParse::Truncated:
      ++skipped_;
      throttle_.report("file-truncated", "capture file record of %u bytes is cut short; skipped", header->caplen);
      return Read::Skipped;
    default:
      ++skipped_;
      return Read::Skipped;
  }
  if (payloadLength > capacity)
  {
    ++skipped_;
    throttle_.report("file-oversized", "datagram of %zu bytes in the capture file exceeds the %zu-byte limit; skipped",
                     payloadLength, capacity);
    return Read::Skipped;
  }
  std::memcpy(out, payload, payloadLength);
  length = payloadLength;
  ++datagrams_;
  return Read::Datagram;
}

void CaptureFileSource::finish(uint64_t framesDecoded)
{
  printf("RD_%s end of capture file %s: %llu datagrams, %llu frames read (%llu other records skipped)\n",
         radarNum_.c_str(), path_.c_str(), static_cast<unsigned long long>(datagrams_),
         static_cast<unsigned long long>(framesDecoded), static_cast<unsigned long long>(skipped_));
  fflush(stdout);
}

}  // namespace radar_driver
