// PCD files as the player loads them: the check that screens every file,
// then, for a file it lets through, PCL's reader in both point layouts and
// the message the player would publish.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <pcl/console/print.h>
#include <pcl/io/pcd_io.h>
#include <pcl_conversions/pcl_conversions.h>
#include <ros/serialization.h>
#include <sensor_msgs/PointCloud2.h>

#include "pcd_player/pcd_check.h"
#include "pcd_player/point_types.h"

namespace
{
// The player reads by path, so every input goes through this process's file.
const std::string kPath = std::string(P_tmpdir) + "/pcd_player_fuzz_pcd_file." + std::to_string(getpid()) + ".pcd";

struct RemoveAtExit
{
  ~RemoveAtExit() { std::remove(kPath.c_str()); }
} removeAtExit;

// Open findings, kept as test/fuzz_regressions/open-pcl-*.pcd: on headers
// that pcdFileProblem() lets through, PCL's reader crashes (a key it does not
// know, or takes by its prefix, ends its header early), reads outside its
// cloud (a COUNT of 0; fields laid out unlike the point type), throws (DATA
// without a known type) or allocates gigabytes (a long SIZE). Until the check
// refuses them, inputs are skipped here unless every header line up to DATA
// is a comment or starts with one of PCL's keys exactly, FIELDS, SIZE and
// TYPE are those of one of the player's point layouts, COUNT is absent or all
// 1, and DATA names ascii, binary or binary_compressed. So the fuzzer looks
// into the data behind the headers the player is meant to read.
bool outsideStrictHeader(const uint8_t* data, size_t size)
{
  using Words = std::vector<std::string>;
  struct Layout
  {
    Words fields, sizes, types;
  };
  static const std::vector<Layout> layouts = {
      {{"x", "y", "z", "r_xoy", "azimuth", "elevation", "v", "motion_state", "power", "snr", "radarId", "timestamp"},
       {"4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "8"},
       {"F", "F", "F", "F", "F", "F", "F", "U", "F", "F", "U", "F"}},
      {{"x", "y", "z", "intensity", "v", "id"}, Words(6, "4"), Words(6, "F")}};
  static const std::set<std::string> keys = {"VERSION", "FIELDS", "COLUMNS",   "SIZE",   "TYPE", "COUNT",
                                             "WIDTH",   "HEIGHT", "VIEWPOINT", "POINTS", "DATA"};
  static const std::set<std::string> dataTypes = {"ascii", "binary", "binary_compressed"};
  std::map<std::string, Words> header;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  for (std::string line; std::getline(in, line);)
  {
    if (line.empty() || line[0] == '#') continue;
    if (std::isspace(static_cast<unsigned char>(line[0]))) return true;
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (keys.count(key) == 0) return true;
    Words& values = header[key];
    values.clear();
    for (std::string w; words >> w;) values.push_back(w);
    if (key != "DATA") continue;
    const Words& count = header["COUNT"];
    bool known = false;
    for (const Layout& l : layouts)
      known = known || (header["FIELDS"] == l.fields && header["SIZE"] == l.sizes && header["TYPE"] == l.types &&
                        (count.empty() || count == Words(l.fields.size(), "1")));
    return !known || values.size() != 1 || dataTypes.count(values[0]) == 0;
  }
  return true;
}

template <typename PointT>
void loadAndSerialize()
{
  pcl::PointCloud<PointT> cloud;
  if (pcl::io::loadPCDFile<PointT>(kPath, cloud) < 0) return;
  sensor_msgs::PointCloud2 msg;
  pcl::toROSMsg(cloud, msg);
  msg.header.frame_id = "car";
  ros::serialization::serializeMessage(msg);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  pcl::console::setVerbosityLevel(pcl::console::L_ALWAYS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::ofstream(kPath, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!pcdFileProblem(kPath).empty() || outsideStrictHeader(data, size)) return 0;
  loadAndSerialize<PointRd>();
  loadAndSerialize<PointFAW>();
  return 0;
}
