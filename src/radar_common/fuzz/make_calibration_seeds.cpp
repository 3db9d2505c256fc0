// Writes seed inputs for the calibration fuzz target into the directory given
// as the only argument (default: the current one): well-formed calibration
// files and broken variants of their lines.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{
struct Entry
{
  int radar;
  float values[6];  // x, y, z in metres; yaw, pitch, roll in degrees
};

// Six mountings, one per radar number 0 to 5. Each is printed through %g, so the roll 1e-3f
// becomes "0.001" and 3.6f stays "3.6".
const std::vector<Entry> kVehicle = {
    {0, {3.8f, 0.0f, 0.6f, 0.0f, 0.0f, 0.0f}},      {1, {3.6f, 0.8f, 0.6f, 45.0f, 0.0f, 0.0f}},
    {2, {3.6f, -0.8f, 0.6f, -45.0f, 0.0f, 0.0f}},   {3, {-1.0f, 0.0f, 0.6f, 180.0f, 0.0f, 0.0f}},
    {4, {-0.8f, 0.8f, 0.6f, 135.0f, 2.5f, -1.0f}},  {5, {-0.8f, -0.8f, 0.6f, -135.0f, -3.0f, 1e-3f}},
};

std::string line(const Entry& e)
{
  char text[160];
  // %g keeps six significant digits, so kVehicle[1] prints as "Radar4D_1=3.6,0.8,0.6,45,0,0"
  // rather than the floats' full double expansions.
  std::snprintf(text, sizeof text, "Radar4D_%d=%g,%g,%g,%g,%g,%g", e.radar, e.values[0], e.values[1],
                e.values[2], e.values[3], e.values[4], e.values[5]);
  return text;
}

std::string lines(const std::vector<Entry>& entries, const std::string& end)
{
  std::string text;
  // Every line, the last one included, is followed by `end`.
  for (const Entry& e : entries) text += line(e) + end;
  return text;
}

std::string replaced(std::string text, const std::string& what, const std::string& with)
{
  // Only the first match changes, e.g. "," in "=3.6,0.8" gives "=3.6, 0.8" with the later commas
  // left as they are; text without a match is returned unchanged.
  const std::size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}
}  // namespace

int main(int argc, char** argv)
{
  const std::string dir = argc > 1 ? argv[1] : ".";
  // The broken variants below all edit this one line, so each pattern they replace ("=3.6", ",45",
  // "_1=") must occur in it.
  const std::string one = line(kVehicle[1]);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"six_radars", "# Radar4D_<number>=x,y,z,yaw,pitch,roll\n" + lines(kVehicle, "\n")},
      {"crlf", lines(kVehicle, "\r\n")},
      {"no_final_newline", one},
      {"comment_after_values", one + " # front left\n"},
      {"blanks_after_commas", replaced(one, ",", ", ") + "\n"},
      {"repeated_radar", one + "\n" + replaced(one, "=3.6", "=1e3") + "\n"},
      {"missing_equals", replaced(one, "=", " ") + "\n"},
      {"five_values", one.substr(0, one.rfind(',')) + "\n"},
      {"radar_six", replaced(one, "_1=", "_6=") + "\n"},
      {"negative_radar", replaced(one, "_1=", "_-1=") + "\n"},
      {"huge_radar", replaced(one, "_1=", "_99999999999999999999=") + "\n"},
      {"not_finite", replaced(replaced(one, "=3.6", "=nan"), ",45", ",inf") + "\n"},
      {"long_line", one + std::string(5000, ',') + "\n"},
      {"empty", ""},
  };
  for (const auto& f : files)
  {
    // Binary mode writes "\r\n" exactly as given on every platform.
    std::ofstream out(dir + "/" + f.first + ".conf", std::ios::binary);
    out << f.second;
    // Checked after the write, so a file that failed to open and one that failed to write both
    // stop the run, with the files before it left in place.
    if (!out)
    {
      std::cerr << "cannot write " << f.first << " into " << dir << std::endl;
      return 1;
    }
  }
  return 0;
}
