/*
 * Writes and reads a ground-truth log: one whitespace-separated line per frame under a '#' header
 * naming the six columns.
 */
#include "radar_sim/truth.h"

#include <iomanip>
#include <sstream>
#include <string>

namespace radar_sim
{

void writeTruthHeader(std::ostream& out)
{
  out << "# frame_id radar_time_s radar_time_ns scene_time_s speed_m_s yaw_rate_rad_s\n";
}

void writeTruthEntry(std::ostream& out, const TruthEntry& e)
{
  std::ostringstream line;
  // Precision is set just before sceneTime, so it applies to that field and the ones after it.
  line << e.frameId << ' ' << e.radarTimeS << ' ' << e.radarTimeNs << ' ' << std::setprecision(9) << e.sceneTime
       << ' ' << e.speed << ' ' << e.yawRate << '\n';
  out << line.str();
  // Flushing each line lets a reader follow the log while it is written.
  out.flush();
}

bool readTruth(std::istream& in, std::vector<TruthEntry>& entries)
{
  std::string line;
  while (std::getline(in, line))
  {
    // Blank lines and '#' lines, the header among them, are skipped.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    TruthEntry e;
    // A malformed line stops reading with false. Entries parsed before it stay, since the vector
    // is appended to and never cleared.
    if (!(fields >> e.frameId >> e.radarTimeS >> e.radarTimeNs >> e.sceneTime >> e.speed >> e.yawRate)) return false;
    entries.push_back(e);
  }
  return true;
}

}  // namespace radar_sim
