/*
 * Turns the command line into Options. A table maps each option that takes a value to a setter
 * that checks its range and stores it, and a callback takes the flags without a value. After
 * parsing, a series of cross-checks rejects combinations that cannot work, with one message in
 * `error`. A default mounting is filled in when neither --mount nor --calib is given; with
 * --calib, resolveMounting must run after parseOptions to load the mounting from the file.
 * addressFamily classifies numeric addresses for these checks, and helpText holds the usage text.
 */
#include "radar_sim/options.h"

#include <netdb.h>
#include <sys/socket.h>

#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "radar_common/command_line.h"
#include <radar_common/units.h>
#include "radar_common/radar_calibration.h"

namespace radar_sim
{
namespace
{

using radar_common::kRadiansPerDegreeF;

bool toDouble(const std::string& text, double lo, double hi, double& out)
{
  return radar_common::parseReal(text, lo, hi, out);
}

bool toUnsigned(const std::string& text, uint64_t hi, uint64_t& out)
{
  return radar_common::parseUnsigned(text, hi, out);
}

// Reads six comma-separated numbers, each within plus or minus 10,000: x, y, z in metres, then
// yaw, pitch, roll in degrees. `m` is written only once all six are valid, so a bad value leaves
// it untouched.
bool parseMount(const std::string& text, Mounting& m)
{
  std::vector<double> values;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ','))
  {
    double v;
    if (!toDouble(item, -1e4, 1e4, v)) return false;
    values.push_back(v);
  }
  // More or fewer than six values fail, e.g. "1,2,3".
  if (values.size() != 6) return false;
  m.x = static_cast<float>(values[0]);
  m.y = static_cast<float>(values[1]);
  m.z = static_cast<float>(values[2]);
  // Angles are stored in radians: 90 degrees becomes about 1.5708.
  m.yaw = static_cast<float>(values[3]) * kRadiansPerDegreeF;
  m.pitch = static_cast<float>(values[4]) * kRadiansPerDegreeF;
  m.roll = static_cast<float>(values[5]) * kRadiansPerDegreeF;
  return true;
}

// Parses "WxH", e.g. "64x32", each side at most 4096, and rejects maps over 65,536 cells. 64 x 32
// x 4 = 8,192 bytes passes, 256 x 256 x 4 = 262,144 just passes, and 512 x 256 x 4 = 524,288
// fails. Neither output is written on failure.
bool parseSize(const std::string& text, uint32_t& w, uint32_t& h)
{
  // The text is split at the first 'x'; without one the size is rejected.
  const size_t x = text.find('x');
  uint64_t a, b;
  // Both sides are at most 4096, so a * b * 4 is at most 67,108,864 and cannot overflow.
  if (x == std::string::npos || !toUnsigned(text.substr(0, x), 4096, a) || !toUnsigned(text.substr(x + 1), 4096, b))
    return false;
  // The driver stages at most 262,144 bytes of map.
  if (a * b * 4 > 262144) return false;
  w = static_cast<uint32_t>(a);
  h = static_cast<uint32_t>(b);
  return true;
}

}  // namespace

// Returns AF_INET or AF_INET6 for a numeric address and AF_UNSPEC for anything else.
// AI_NUMERICHOST keeps host names from being looked up, so "localhost" also gives AF_UNSPEC.
int addressFamily(const std::string& text)
{
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return AF_UNSPEC;
  const int family = found->ai_family;
  freeaddrinfo(found);
  return family;
}

// The ranges printed here mirror the bounds checked in parseOptions, so both change together.
std::string helpText(const std::string& program)
{
  return "Usage: " + program + " [options]\n"
         "Simulated 4D imaging radar: sends frames of a moving road scene as UDP\n"
         "datagrams, the way a radar does, until interrupted (Ctrl-C).\n"
         "\n"
         "Destination and pace:\n"
         "  --address ADDR        destination IPv4 or IPv6 address (default 127.0.0.1)\n"
         "  --port PORT           destination UDP port (default 9504)\n"
         "  --source ADDR         local address to send from, of this machine and of\n"
         "                        the family of --address, e.g. 127.0.0.11 to tell\n"
         "                        radars on one port apart (default: the kernel's\n"
         "                        choice)\n"
         "  --source-port PORT    local port to send from (default: any)\n"
         "  --rate HZ             frames per second, 0.1 to 1000 (default 10)\n"
         "  --frames N            stop after N frames (default: run until interrupted)\n"
         "  --duration SECONDS    stop after this time (default: run until interrupted)\n"
         "\n"
         "Radar:\n"
         "  --layout old|new      frame layout: old (protocol 1.0) or new (1.2) (default new)\n"
         "  --mount X,Y,Z,YAW,PITCH,ROLL\n"
         "                        mounting in the vehicle frame, m and degrees\n"
         "                        (default 3.8,0,0.6,0,0,0: front bumper, looking ahead)\n"
         "  --calib FILE          take the mounting from a calibration file ...\n"
         "  --radar N             ... entry Radar4D_N, N from 0 to 5\n"
         "  --start-id N          first frame ID, 0 to 65535 (default 1)\n"
         "  --restart-every N     restart the frame ID at 0 every N frames, as after a\n"
         "                        radar reset (default: never)\n"
         "  --no-time-sync        new layout: radar time not synchronised (the driver\n"
         "                        then stamps frames with its receive time)\n"
         "  --maximal             send the largest frame a radar sends instead of the\n"
         "                        scene: 8192 points, 256 objects, a full grid, a\n"
         "                        256x256 heat map and every status section (load tests)\n"
         "\n"
         "Scene:\n"
         "  --ego-speed M/S       speed of the ego vehicle, 0 to 40 (default 8)\n"
         "  --clutter N           ground returns per frame, 0 to 4000 (default 120)\n"
         "  --heatmap WxH         range x Doppler bins of the heat map, at most 65536\n"
         "                        cells (default 64x32)\n"
         "  --seed N              seed of the scene noise and packet faults (default 1)\n"
         "\n"
         "Drive (ego-motion checks):\n"
         "  --drive PROFILE       instead of the road scene, drive through a world of\n"
         "                        fixed scatterers: straight, curve or stop-and-go, at\n"
         "                        --ego-speed (stop-and-go: stand 3 s, speed up at\n"
         "                        1.5 m/s^2, cruise 4 s, brake at 2 m/s^2, again)\n"
         "  --yaw-rate DEG/S      yaw rate of the curve, -90 to 90 (default 10)\n"
         "  --moving F            share of the detections on moving objects, 0 to 0.9\n"
         "                        (default 0)\n"
         "  --doppler-noise M/S   standard deviation of the radial velocity, 0 to 5\n"
         "                        (default 0.05)\n"
         "  --yaw-error DEG       the radar sits turned by this much more than its\n"
         "                        mounting says, -30 to 30 (default 0)\n"
         "  --truth FILE          write one line per frame: frame ID, radar time, scene\n"
         "                        time, true speed (m/s) and yaw rate (rad/s)\n"
         "\n"
         "Network faults (probabilities per datagram, 0 to 1, default 0):\n"
         "  --loss P              drop a datagram\n"
         "  --reorder P           swap a datagram with the next one\n"
         "  --duplicate P         send a datagram twice\n"
         "  --truncate P          cut a datagram short at a random length, possibly\n"
         "                        inside its 24-byte header\n"
         "  --foreign P           send a stranger's datagram before a datagram: random\n"
         "                        bytes, or a packet of another frame number, or one\n"
         "                        whose header announces a payload it does not carry\n"
         "                        or that lies outside the driver's frame buffer\n"
         "  --clean-edges N       send the first N frames, and with --frames also the\n"
         "                        last N, without faults (default 0)\n"
         "  --payload BYTES       payload bytes per datagram, 64 to 1576 (default 1400)\n"
         "\n"
         "Checking:\n"
         "  --ledger FILE         write one line per frame: its frame ID, whether all\n"
         "                        its datagrams went out intact and in order, its radar\n"
         "                        time and its point records (hex)\n"
         "  --pcap FILE           also write every datagram sent into a capture file\n"
         "                        (pcap, Ethernet, IPv4 or IPv6 with checksums), as a\n"
         "                        capture on the wire would show it\n"
         "  --mtu BYTES           with --pcap: write what a link of this MTU carries,\n"
         "                        68 to 65535 (IPv6: 1280 or more): datagrams too long\n"
         "                        for it as IP fragments, every datagram with an IP\n"
         "                        identification of its own and \"don't fragment\"\n"
         "                        clear (default: whole datagrams, \"don't fragment\" set)\n"
         "  --no-send             with --pcap: send nothing, only write the capture, as\n"
         "                        fast as possible, with the time stamps sending at the\n"
         "                        rate would give; needs --frames or --duration\n"
         "\n"
         "  -h, --help            show this text\n";
}

// Fills `out` from `args`, which exclude the program name; on false, `error` holds the message.
// Options not given keep the values `out` already has. Values are checked while parsing and
// combinations afterwards, in a fixed order, so the first rule that fails decides the message.
bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& error)
{
  // Scratch values shared by the setters below: each parses into u or d, then copies to its field
  // only when the checks pass.
  uint64_t u = 0;
  double d = 0;
  // Each setter returns false for an unacceptable value. The form `check && (out.field = u, true)`
  // assigns only after every check has passed, so e.g. --port 0 fails without touching out.port.
  // --address, --calib, --ledger, --pcap and --truth store first and then reject only an empty
  // value. --source must be a numeric IPv4 or IPv6 address.
  const std::map<std::string, radar_common::OptionSetter> withValue = {
      {"--address", [&](const std::string& v) { out.address = v; return !v.empty(); }},
      {"--port", [&](const std::string& v) { return toUnsigned(v, 65535, u) && u > 0 && (out.port = u, true); }},
      {"--source", [&](const std::string& v) { out.source = v; return addressFamily(v) != AF_UNSPEC; }},
      {"--source-port", [&](const std::string& v) { return toUnsigned(v, 65535, u) && (out.sourcePort = u, true); }},
      {"--rate", [&](const std::string& v) { return toDouble(v, 0.1, 1000.0, d) && (out.rate = d, true); }},
      {"--frames", [&](const std::string& v) { return toUnsigned(v, std::numeric_limits<uint64_t>::max(), u) && (out.frames = u, true); }},
      {"--duration", [&](const std::string& v) { return toDouble(v, 0.0, 1e7, d) && (out.duration = d, true); }},
      {"--layout",
       [&](const std::string& v) {
         // A layout other than old or new is rejected and leaves out.layout unchanged.
         if (v == "old") out.layout = Layout::Old;
         else if (v == "new") out.layout = Layout::New;
         else return false;
         return true;
       }},
      {"--mount", [&](const std::string& v) { return parseMount(v, out.mounting) && (out.mountingGiven = true); }},
      {"--calib", [&](const std::string& v) { out.calibFile = v; return !v.empty(); }},
      {"--radar", [&](const std::string& v) { return toUnsigned(v, 5, u) && (out.radar = static_cast<int>(u), true); }},
      {"--start-id", [&](const std::string& v) { return toUnsigned(v, 65535, u) && (out.startId = u, true); }},
      {"--restart-every", [&](const std::string& v) { return toUnsigned(v, 0xFFFFFFFFu, u) && (out.restartEvery = u, true); }},
      {"--ego-speed", [&](const std::string& v) { return toDouble(v, 0.0, 40.0, d) && (out.egoSpeed = d, true); }},
      {"--clutter", [&](const std::string& v) { return toUnsigned(v, 4000, u) && (out.clutter = u, true); }},
      {"--heatmap", [&](const std::string& v) { return parseSize(v, out.heatMapWidth, out.heatMapHeight); }},
      {"--seed", [&](const std::string& v) { return toUnsigned(v, 0xFFFFFFFFu, u) && (out.seed = u, true); }},
      {"--loss", [&](const std::string& v) { return toDouble(v, 0.0, 1.0, d) && (out.loss = d, true); }},
      {"--reorder", [&](const std::string& v) { return toDouble(v, 0.0, 1.0, d) && (out.reorder = d, true); }},
      {"--duplicate", [&](const std::string& v) { return toDouble(v, 0.0, 1.0, d) && (out.duplicate = d, true); }},
      {"--truncate", [&](const std::string& v) { return toDouble(v, 0.0, 1.0, d) && (out.truncate = d, true); }},
      {"--foreign", [&](const std::string& v) { return toDouble(v, 0.0, 1.0, d) && (out.foreign = d, true); }},
      {"--clean-edges",
       [&](const std::string& v) { return toUnsigned(v, 0xFFFFFFFFu, u) && (out.cleanEdges = u, true); }},
      {"--ledger", [&](const std::string& v) { out.ledger = v; return !v.empty(); }},
      {"--pcap", [&](const std::string& v) { out.pcap = v; return !v.empty(); }},
      {"--mtu", [&](const std::string& v) { return toUnsigned(v, 65535, u) && u >= 68 && (out.mtu = u, true); }},
      {"--payload", [&](const std::string& v) { return toUnsigned(v, kMaxPayload, u) && u >= 64 && (out.payload = u, true); }},
      {"--drive", [&](const std::string& v) { return parseDriveProfile(v, out.drive); }},
      {"--yaw-rate", [&](const std::string& v) { return toDouble(v, -90.0, 90.0, d) && (out.yawRateDeg = d, true); }},
      {"--moving", [&](const std::string& v) { return toDouble(v, 0.0, 0.9, d) && (out.movingFraction = d, true); }},
      {"--doppler-noise", [&](const std::string& v) { return toDouble(v, 0.0, 5.0, d) && (out.dopplerNoise = d, true); }},
      {"--yaw-error", [&](const std::string& v) { return toDouble(v, -30.0, 30.0, d) && (out.yawErrorDeg = d, true); }},
      {"--truth", [&](const std::string& v) { out.truth = v; return !v.empty(); }},
  };
  // Handles the options that take no value; returning false leaves the argument unaccepted. The
  // error string is not used here.
  const radar_common::OtherArgument other = [&](const std::string& arg, std::string&) {
    // roslaunch adds arguments of the form __name:=value.
    if (arg.compare(0, 2, "__") == 0 && arg.find(":=") != std::string::npos) return true;
    if (arg == "-h" || arg == "--help")
      out.help = true;
    else if (arg == "--no-time-sync")
      out.timeSync = false;
    else if (arg == "--maximal")
      out.maximal = true;
    else if (arg == "--no-send")
      out.noSend = true;
    else
      return false;
    return true;
  };
  // Receives the options actually given, because a value equal to its default, such as --moving 0,
  // cannot otherwise be told from no option at all.
  std::set<std::string> given;
  if (!radar_common::parseCommandLine(args, withValue, other, error, &given)) return false;

  // Options that only a drive scene uses.
  std::string driveOptionGiven;
  // If several are given, the last in this list is named: --yaw-rate together with --doppler-noise
  // reports --doppler-noise.
  for (const char* option : {"--yaw-rate", "--moving", "--doppler-noise"})
    if (given.count(option) != 0) driveOptionGiven = option;
  if (!driveOptionGiven.empty() && out.drive == DriveProfile::Road)
  {
    error = driveOptionGiven + " needs --drive straight, curve or stop-and-go";
    return false;
  }
  // A maximal frame replaces the scene, so a drive profile or truth output would have nothing to
  // describe.
  if (out.maximal && (!out.truth.empty() || out.drive != DriveProfile::Road))
  {
    error = "--maximal sends no scene: it takes neither --drive nor --truth";
    return false;
  }

  // --radar only ever stores 0 to 5, so a negative value here means it was not given.
  if (!out.calibFile.empty() && out.radar < 0)
  {
    error = "--calib needs --radar N to pick the entry";
    return false;
  }
  if (!out.calibFile.empty() && out.mountingGiven)
  {
    error = "give either --mount or --calib, not both";
    return false;
  }
  if (out.noSend && out.pcap.empty())
  {
    error = "--no-send needs --pcap FILE";
    return false;
  }
  if (out.mtu != 0 && out.pcap.empty())
  {
    error = "--mtu needs --pcap FILE";
    return false;
  }
  if (out.mtu != 0 && out.mtu < 1280 && out.address.find(':') != std::string::npos)
  {
    error = "--mtu must be 1280 or more for IPv6";
    return false;
  }
  // A destination that is not a numeric address gives AF_UNSPEC and skips the family comparison.
  const int destinationFamily = addressFamily(out.address);
  if (!out.source.empty() && destinationFamily != AF_UNSPEC && addressFamily(out.source) != destinationFamily)
  {
    // Any family other than IPv6 is named IPv4; --source has already passed addressFamily, so it
    // is one of the two.
    const auto name = [](int family) { return family == AF_INET6 ? "IPv6" : "IPv4"; };
    error = "--source " + out.source + " is an " + name(addressFamily(out.source)) + " address but --address " +
            out.address + " is " + name(destinationFamily);
    return false;
  }
  // A --no-send run never waits between frames, so without a limit it would write the capture
  // without end.
  if (out.noSend && out.frames == 0 && out.duration == 0)
  {
    error = "--no-send needs --frames N or --duration SECONDS";
    return false;
  }
  // Only when no mounting is given and none will come from a calibration file. The literal always
  // parses, and mountingGiven stays false.
  if (!out.mountingGiven && out.calibFile.empty())
  {
    parseMount("3.8,0,0.6,0,0,0", out.mounting);
  }
  return true;
}

// Call after parseOptions. Loads the mounting from the calibration file when --calib was given,
// and otherwise leaves it as parsed. On false, `error` holds the message and out.mounting is
// unchanged.
bool resolveMounting(Options& out, std::string& error)
{
  if (out.calibFile.empty()) return true;
  RadarCalibConfigSet_ set;
  if (readRadarCalibrationConfig(out.calibFile.c_str(), &set) != 0)
  {
    error = "cannot read calibration file " + out.calibFile;
    return false;
  }
  // parseOptions allows --calib only together with --radar, whose 0 to 5 range is the index into
  // set.entries.
  const RadarCalibConfig_& e = set.entries[out.radar];
  if (!e.valid)
  {
    error = "calibration file " + out.calibFile + " has no valid Radar4D_" + std::to_string(out.radar) + " line";
    return false;
  }
  // Values are copied as they stand, without the degree-to-radian conversion that parseMount
  // applies.
  out.mounting.x = e.x;
  out.mounting.y = e.y;
  out.mounting.z = e.z;
  out.mounting.yaw = e.yaw;
  out.mounting.pitch = e.pitch;
  out.mounting.roll = e.roll;
  return true;
}

}  // namespace radar_sim
