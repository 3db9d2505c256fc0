/*
 * Turns radar_convert's arguments into ConvertOptions. Each option that takes a value has a setter
 * in a table, which parses the text into the driver parameters or the point-cloud settings; flags
 * and the capture path go through a second callback, and radar_common's parseCommandLine drives
 * both. Afterwards the result is checked as a whole: a capture file is required unless help was
 * asked, and a calibration entry must be found when the clouds or PCD files need one. toFloat,
 * toInt, onOff and list assign their output only on success.
 */
#include "convert_options.h"

#include <climits>
#include <cmath>
#include <map>
#include <sstream>

#include <radar_common/command_line.h>
#include <radar_common/radar_calibration.h>
#include <radar_common/radar_number.h>

namespace radar_driver
{
namespace
{

// Accepts any value parseReal takes between minus and plus HUGE_VAL; no narrower range applies
// here, so callers that need one check it afterwards, as --freq_check does.
bool toDouble(const std::string& text, double& out)
{
  return radar_common::parseReal(text, -HUGE_VAL, HUGE_VAL, out);
}

bool toFloat(const std::string& text, float& out)
{
  // Parsed as a double, then narrowed: "0.1" stores the float nearest to 0.1, and out keeps its
  // old value when parsing fails.
  double d;
  if (!toDouble(text, d)) return false;
  out = static_cast<float>(d);
  return true;
}

bool toInt(const std::string& text, int lo, int hi, int& out)
{
  // The bounds are ints, so a value parseInteger accepts within them fits in int before the cast.
  long long v;
  if (!radar_common::parseInteger(text, lo, hi, v)) return false;
  out = static_cast<int>(v);
  return true;
}

bool onOff(const std::string& text, std::string& out)
{
  // Only the exact lowercase words pass; "On" or "1" is rejected.
  if (text != "on" && text != "off") return false;
  out = text;
  return true;
}

// Splits on commas and parses each item; count 0 allows any number of items, otherwise the count
// must match exactly. out is replaced only when every item parses and the count fits, e.g. "10,0"
// with count 2 gives {10, 0}, while "10" fails and leaves out as it was.
template <typename T, typename Parse>
bool list(const std::string& text, size_t count, std::vector<T>& out, Parse parse)
{
  std::vector<T> values;
  std::stringstream ss(text);
  // getline yields no item for an empty text and none after a trailing comma, so "" gives an empty
  // list and "1,2," two items.
  for (std::string item; std::getline(ss, item, ',');)
  {
    T v;
    if (!parse(item, v)) return false;
    values.push_back(v);
  }
  if (count != 0 && values.size() != count) return false;
  out = values;
  return true;
}

}  // namespace

// Describes what parseConvertOptions accepts; the point-cloud defaults named here (360, 60, -60,
// off) are ConvertOptions' initial values, so a change on one side needs the other.
std::string convertHelpText(const std::string& program)
{
  return "Usage: " + program + " CAPTURE [--bag OUT.bag] [--pcd DIR] [options]\n"
         "Converts the radar datagrams of a capture file (pcap or pcapng, as tcpdump,\n"
         "dumpcap or radar_sim --pcap write them; - reads standard input) offline, as\n"
         "fast as the disk allows, with the driver's own decoding. Needs no ROS master.\n"
         "Without an output it only decodes and prints the summary.\n"
         "\n"
         "Output:\n"
         "  --bag FILE            ROS bag of every message the driver publishes, on the\n"
         "                        driver's topics, stamped as the driver stamps them\n"
         "                        (radar time where synchronised, else the capture time);\n"
         "                        with --calib also the point viewer's clouds\n"
         "  --pcd DIR             one PCD file per frame, in the PCD recorder's format and\n"
         "                        naming (created if missing)\n"
         "  --ns NAMESPACE        namespace of the bag topics (default: none)\n"
         "  --raw-frames          also write each complete frame's datagrams on\n"
         "                        radar_raw_N (parameter raw_frames 1)\n"
         "  -q, --quiet           no progress line\n"
         "\n"
         "Driver parameters (the driver's names and defaults):\n"
         "  --radar_num N         radar number string: topic suffix (default 1)\n"
         "  --od_sw old|new       objects as TrackingObj (old) or OdArray (new) (default new)\n"
         "  --hm_sw 0|1           heat map and CFAR list on heatMap_N (default 0)\n"
         "  --ego_x M, --ego_y M, --ego_z M\n"
         "  --ego_yaw DEG, --ego_pitch DEG, --ego_roll DEG\n"
         "                        ego transform applied to the points (default 0)\n"
         "  --freq_check WINDOW,HZ\n"
         "                        frame rate window and lowest rate (default 10,0)\n"
         "  --time_offset_s S, --time_offset_ns NS\n"
         "                        added to synchronised radar time (default 0)\n"
         "  --filter EXPRESSION   capture filter (tcpdump syntax) selecting the radar's\n"
         "                        datagrams, as replay_filter (default: every UDP datagram)\n"
         "\n"
         "Point clouds (the point viewer's and the recorder's parameters):\n"
         "  --calib FILE          calibration file (Radar4D_ lines): the bag gets the\n"
         "                        viewer's Target_Radar_N clouds, the PCD files points in\n"
         "                        the vehicle frame (default: identity, no clouds in the bag)\n"
         "  --calib-index N       calibration entry 0 to 5 (default: the radar number)\n"
         "  --calib-reversed FILE the recorder's reverse calibration (default: identity)\n"
         "  --elev_lim DEG, --z_p_lim M, --z_m_lim M\n"
         "                        the viewer's limits (default 360, 60, -60)\n"
         "  --radar_pcl_v_sw on|off, --filter_v M/S, --radar_pcl_vld_sw on|off,\n"
         "  --valid_flg_list A,B,..., --radar_pcl_extreme_sw on|off\n"
         "                        the viewer's filtered and extreme clouds (default off)\n"
         "\n"
         "  -h, --help            show this text\n"
         "\n"
         "Exit status: 0 when the whole file was converted; 1 when the input could not\n"
         "be read to its end (everything before the problem is converted) or an output\n"
         "could not be written; 2 for a bad command line; 130 when interrupted (the bag\n"
         "is closed properly).\n";
}

bool parseConvertOptions(const std::vector<std::string>& args, ConvertOptions& out, std::string& error)
{
  DriverParameters& d = out.driver;
  // Each setter stores the value and returns false to reject it; --bag, --pcd, --radar_num,
  // --calib and --calib-reversed reject an empty value, while --ns, --od_sw and --filter take any
  // text.
  const std::map<std::string, radar_common::OptionSetter> withValue = {
      {"--bag", [&](const std::string& v) { out.bagPath = v; return !v.empty(); }},
      {"--pcd", [&](const std::string& v) { out.pcdDir = v; return !v.empty(); }},
      {"--ns", [&](const std::string& v) { out.topicNamespace = v; return true; }},
      {"--radar_num", [&](const std::string& v) { d.radar_num = v; return !v.empty(); }},
      {"--od_sw", [&](const std::string& v) { d.od_sw = v; return true; }},
      {"--hm_sw", [&](const std::string& v) { return toInt(v, INT_MIN, INT_MAX, d.hm_sw); }},
      {"--ego_x", [&](const std::string& v) { return toFloat(v, d.ego_x); }},
      {"--ego_y", [&](const std::string& v) { return toFloat(v, d.ego_y); }},
      {"--ego_z", [&](const std::string& v) { return toFloat(v, d.ego_z); }},
      {"--ego_yaw", [&](const std::string& v) { return toFloat(v, d.ego_yaw); }},
      {"--ego_pitch", [&](const std::string& v) { return toFloat(v, d.ego_pitch); }},
      {"--ego_roll", [&](const std::string& v) { return toFloat(v, d.ego_roll); }},
      {"--freq_check",
       [&](const std::string& v) {
         std::vector<double> f;
         // Exactly two numbers, the first from 0 to 1e6: "10,0" sets {10, 0}; "10" or "-1,5" is
         // rejected and freq_check keeps its value.
         if (!list(v, 2, f, toDouble) || f[0] < 0 || f[0] > 1e6) return false;
         d.freq_check = f;
         return true;
       }},
      {"--time_offset_s", [&](const std::string& v) { return toInt(v, INT_MIN, INT_MAX, d.time_offset_s); }},
      {"--time_offset_ns", [&](const std::string& v) { return toInt(v, INT_MIN, INT_MAX, d.time_offset_ns); }},
      {"--filter", [&](const std::string& v) { d.replay_filter = v; return true; }},
      {"--calib", [&](const std::string& v) { out.calibFile = v; return !v.empty(); }},
      {"--calib-reversed", [&](const std::string& v) { out.calibReversedFile = v; return !v.empty(); }},
      {"--calib-index", [&](const std::string& v) { return toInt(v, 0, 5, out.calibIndex); }},
      {"--elev_lim", [&](const std::string& v) { return toFloat(v, out.elevLimit); }},
      {"--z_p_lim", [&](const std::string& v) { return toFloat(v, out.zMax); }},
      {"--z_m_lim", [&](const std::string& v) { return toFloat(v, out.zMin); }},
      {"--radar_pcl_v_sw", [&](const std::string& v) { return onOff(v, out.velocitySwitch); }},
      {"--radar_pcl_vld_sw", [&](const std::string& v) { return onOff(v, out.validitySwitch); }},
      {"--radar_pcl_extreme_sw", [&](const std::string& v) { return onOff(v, out.extremeSwitch); }},
      {"--filter_v", [&](const std::string& v) { return toFloat(v, out.filterV); }},
      {"--valid_flg_list",
       [&](const std::string& v) {
         // Any count of ints; an empty value gives an empty list.
         return list(v, 0, out.validFlgList, [](const std::string& t, int& i) { return toInt(t, INT_MIN, INT_MAX, i); });
       }},
  };

  // Handles what the table does not: the flags and the capture path. "-" and any argument not
  // starting with a dash, even an empty one, is the capture; any other dash argument returns
  // false.
  const radar_common::OtherArgument other = [&](const std::string& arg, std::string& error) {
    if (arg == "-h" || arg == "--help")
      out.help = true;
    else if (arg == "-q" || arg == "--quiet")
      out.quiet = true;
    else if (arg == "--raw-frames")
      d.raw_frames = 1;
    else if (arg == "-" || arg.empty() || arg[0] != '-')
    {
      // A second positional argument is rejected, naming both.
      if (!out.capture.empty())
      {
        error = "more than one capture file given ('" + out.capture + "' and '" + arg + "')";
        return false;
      }
      out.capture = arg;
    }
    else
      return false;
    return true;
  };
  if (!radar_common::parseCommandLine(args, withValue, other, error)) return false;

  // Help skips the remaining checks, so "--help" alone succeeds without a capture file.
  if (out.help) return true;
  if (out.capture.empty())
  {
    error = "no capture file given (see --help)";
    return false;
  }
  // The entry matters only for the viewer clouds (--calib) and the PCD files; without either, any
  // radar number passes.
  if ((!out.calibFile.empty() || !out.pcdDir.empty()) && calibrationIndex(out) < 0)
  {
    error = "radar number '" + d.radar_num + "' is no calibration entry 0 to 5: give --calib-index";
    return false;
  }
  return true;
}

int calibrationIndex(const ConvertOptions& options)
{
  // An explicit --calib-index wins; toInt already kept it within 0 to 5.
  if (options.calibIndex >= 0) return options.calibIndex;
  int index = -1;
  // index is -1 unless calibrationIndexOf writes it; the call's result is not used.
  radar_common::calibrationIndexOf(options.driver.radar_num, static_cast<int>(kRadarCalibCount), index);
  return index;
}

}  // namespace radar_driver
