#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "radar_driver/capture_filter.h"
#include "radar_driver/console_throttle.h"
#include "radar_driver/packet_source.h"
#include "radar_driver/record_datagram.h"

struct pcap;
struct pcap_pkthdr;

namespace radar_driver
{

// Live capture on the pseudo-device "any" with a capture filter. The radar's
// datagram follows a fixed number of leading bytes chosen by the IP version:
// the 16-byte cooked header, the IPv4 (20) or IPv6 (40) header and UDP (8).
// With IP version 4 or 6 the capture also admits that version's fragments,
// which no port filter matches: they are put back together first, and the
// filter then decides on the reassembled datagram.
// The capture buffer holds `bufferSize` bytes (0: libpcap's default); the
// packets the kernel dropped for a full buffer are counted (pcap_stats). The
// handle does not block, so that stop() is seen while no packet arrives.
class LiveCaptureSource : public PacketSource
{
public:
  LiveCaptureSource(const std::string& filter, int ipv, const std::string& radarNum, int bufferSize,
                    ConsoleThrottle& throttle)
    : filter_(filter),
      ipv_(ipv),
      radarNum_(radarNum),
      bufferSize_(bufferSize),
      throttle_(throttle),
      datagramFilter_(filter)
  {
  }
  ~LiveCaptureSource() override;

  int open() override;
  void announce() override;
  Read next(uint8_t* out, size_t capacity, size_t& length) override;
  bool sender(SenderAddress& address) const override;

  static int skipLengthFor(int ipv) { return ipv == 4 ? 44 : ipv == 6 ? 64 : 0; }
  // The capture filter that also admits the fragments of IP version `ipv`:
  // `filter` itself for other versions and for an empty filter.
  static std::string admittingFragments(const std::string& filter, int ipv);

private:
  void readDropCount();
  bool reassembles() const { return ipv_ == 4 || ipv_ == 6; }
  // A fragment through reassembly; false for any other packet.
  bool takeFragment(const pcap_pkthdr& header, const uint8_t* bytes, uint8_t* out, size_t capacity,
                    size_t& length, Read& read);

  std::string filter_;
  int ipv_;
  std::string radarNum_;
  int bufferSize_;
  ConsoleThrottle& throttle_;
  pcap* handle_ = nullptr;
  int selectableFd_ = -1;
  int skip_ = 0;
  unsigned sinceStats_ = 0;
  std::chrono::steady_clock::time_point lastStats_;
  int linkType_ = 0;
  CaptureFilter datagramFilter_;  // the user's filter, on reassembled datagrams
  RecordDatagrams records_;
  SenderAddress lastSender_;
};

}  // namespace radar_driver
