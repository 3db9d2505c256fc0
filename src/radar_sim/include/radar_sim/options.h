// Command line of the simulated radar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "radar_sim/scene.h"

namespace radar_sim
{

enum class Layout
{
  Old,
  New
};

struct Options
{
  std::string address = "127.0.0.1";
  uint16_t port = 9504;
  uint16_t sourcePort = 0;  // 0: any
  std::string source;       // local address to send from; empty: the kernel's choice
  double rate = 10.0;       // frames per second
  Layout layout = Layout::New;
  uint64_t frames = 0;      // 0: until interrupted
  double duration = 0.0;    // s; 0: until interrupted

  Mounting mounting;        // radians after parsing
  bool mountingGiven = false;
  std::string calibFile;
  int radar = -1;           // entry of calibFile

  uint32_t startId = 1;
  uint32_t restartEvery = 0;

  double loss = 0.0, reorder = 0.0, duplicate = 0.0;  // per packet
  double truncate = 0.0, foreign = 0.0;               // per packet
  uint32_t cleanEdges = 0;  // frames at the start and the end sent without faults
  std::string ledger;       // file that records every frame sent
  std::string pcap;         // capture file of every datagram sent
  bool noSend = false;      // only write the capture file, as fast as possible
  size_t mtu = 0;           // the capture holds what a link of this MTU carries; 0: whole datagrams
  uint32_t seed = 1;
  size_t payload = 1400;    // payload bytes per datagram

  float egoSpeed = 8.0f;
  uint32_t clutter = 120;
  uint32_t heatMapWidth = 64, heatMapHeight = 32;
  bool timeSync = true;     // new layout: radar time synchronised
  bool maximal = false;     // the largest frame instead of the scene
  bool help = false;

  // Drive scenes and the ego-motion checks.
  DriveProfile drive = DriveProfile::Road;
  double yawRateDeg = 10.0;     // deg/s, curve
  double movingFraction = 0.0;  // share of detections on moving objects
  double dopplerNoise = 0.05;   // m/s
  double yawErrorDeg = 0.0;     // the radar sits turned by this much more than its mounting says
  std::string truth;            // file that records the true ego motion of every frame
};

// AF_INET or AF_INET6 for a numeric address (an IPv6 one may name its scope,
// "fe80::1%eth0"), AF_UNSPEC for anything else.
int addressFamily(const std::string& text);

// Largest payload a datagram may carry (1600-byte datagram less its header).
constexpr size_t kMaxPayload = 1576;

std::string helpText(const std::string& program);

// Parses the arguments after the program name. Arguments of the form
// "__name:=value" (added by roslaunch) are ignored. False with a message in
// `error` on a bad option.
bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& error);

// Fills `out.mounting` from the calibration file when one was named.
bool resolveMounting(Options& out, std::string& error);

}  // namespace radar_sim
