/*
 * Builds the named seeds of the converter fuzz target, each one a driver settings byte, a
 * converter settings byte and a capture file's bytes. Each datagram run becomes a capture, with
 * its format, link kind, second CaptureBytes flag, endpoints and converter settings chosen by its
 * position. Two captures of IP-fragmented 1600-byte datagrams follow, one over IPv4 and one over
 * IPv6. Last comes a maximal frame of each layout with every output on.
 */
#include "convert_seeds.h"

#include <string>

#include "convert_input.h"
#include "radar_driver/capture_bytes.h"
#include "radar_driver/fuzz/capture_seeds.h"
#include "radar_driver/fuzz/datagram_input.h"
#include "radar_driver/maximal_frame.h"

namespace radar_driver
{
namespace fuzz
{

std::vector<NamedInput> convertSeeds()
{
  std::vector<NamedInput> seeds;
  // Six combinations that together use each settings bit; the last one sets all of them.
  const uint8_t settings[] = {kBag,
                              kBag | kClouds,
                              kBag | kPcd | kNamespace,
                              kBag | kRawFrames | kStreamed,
                              kPcd | kFilter,
                              kBag | kClouds | kPcd | kRawFrames | kFilter | kStreamed | kNamespace};
  const size_t kSettings = sizeof(settings) / sizeof(settings[0]);
  // n drives every cycle. For run 5 that means kFormats[5 % kFormatCount], the flag set because 5
  // is odd, IPv6 because 5 % 3 is 2, and settings[5] with every bit.
  size_t n = 0;
  for (const DatagramRun& run : datagramRuns())
  {
    const CaptureFormat format = kFormats[n % kFormatCount];
    const LinkKind kind = kLinks[n % kLinkCount];
    CaptureBytes file(format, n % 2 == 1, kind);
    uint32_t step = 0;
    // Capture times rise by 10 steps per datagram, so they stay in order.
    for (const Datagram& d : run.datagrams) file.writeDatagram(d, at(step += 10), n % 3 == 2 ? ipv6() : UdpEndpoints());
    seeds.push_back({"convert_" + run.name, encodeConvertInput(run.settings, settings[n % kSettings], file.bytes())});
    ++n;
  }
  // Frames of 1600-byte datagrams over a 1500-byte link: every datagram in two IP fragments.
  for (const bool v6 : {false, true})
  {
    CaptureBytes file(CaptureFormat::Pcap, false, LinkKind::Ethernet);
    UdpEndpoints e = v6 ? ipv6() : UdpEndpoints();
    // Without the don't-fragment flag, wrapFragments may split each datagram to fit the 1500-byte
    // link.
    e.dontFragment = false;
    uint32_t step = 0;
    // Only frame 1 is encoded.
    for (uint32_t id = 1; id <= 1; ++id)
      for (const Datagram& d : encodeFrame(maximalFrame(id, FrameLayout::New), 1576))
      {
        // A new IP ID for each datagram keeps the fragments of different datagrams apart in
        // reassembly.
        ++e.ipId;
        for (const auto& f : wrapFragments(LinkKind::Ethernet, e, d, 1500)) file.writeFrame(f, at(step += 1));
      }
    seeds.push_back({std::string("convert_fragments_") + (v6 ? "ipv6" : "ipv4"),
                     encodeConvertInput(kHeatMap, kBag | kFilter, file.bytes())});
  }
  // A maximal frame of each layout, every output on.
  for (const FrameLayout layout : {FrameLayout::New, FrameLayout::Old})
  {
    CaptureBytes file(CaptureFormat::Pcap, false, LinkKind::Ethernet);
    uint32_t step = 0;
    for (const Datagram& d : encodeFrame(maximalFrame(1, layout), 1400)) file.writeDatagram(d, at(step += 1));
    // The old-objects bit is set only for the old layout; the heat map, rate check and mounting
    // bits are set for both.
    const uint8_t driver = (layout == FrameLayout::Old ? kOldObjects : 0) | kHeatMap | kRateCheck | kMounting;
    seeds.push_back({std::string("convert_maximal_") + (layout == FrameLayout::Old ? "old" : "new"),
                     encodeConvertInput(driver, kBag | kClouds | kPcd | kRawFrames, file.bytes())});
  }
  return seeds;
}

}  // namespace fuzz
}  // namespace radar_driver
