#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "radar_driver/console_throttle.h"
#include "radar_driver/packet_source.h"

struct pcap;

namespace radar_driver
{

// Replays the UDP datagrams of a pcap or pcapng file, either as fast as
// possible or paced by the capture's time stamps.
class CaptureFileSource : public PacketSource
{
public:
  CaptureFileSource(const std::string& path, bool paced, const std::string& filter, const std::string& radarNum,
                    ConsoleThrottle& throttle)
    : path_(path), paced_(paced), filter_(filter), radarNum_(radarNum), throttle_(throttle)
  {
  }
  ~CaptureFileSource() override;

  int open() override;
  Read next(uint8_t* out, size_t capacity, size_t& length) override;
  void finish(uint64_t framesDecoded) override;

private:
  void pace(double captureTime);

  std::string path_;
  bool paced_;
  std::string filter_;
  std::string radarNum_;
  ConsoleThrottle& throttle_;
  pcap* handle_ = nullptr;
  int linkType_ = 0;
  uint64_t datagrams_ = 0;
  uint64_t skipped_ = 0;
  bool started_ = false;
  double firstCaptureTime_ = 0;
  std::chrono::steady_clock::time_point firstWallTime_;
};

}  // namespace radar_driver
