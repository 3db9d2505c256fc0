#include "pcd_player/pcd_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{
const int kMaxHeaderLines = 64;
// LZF, which packs the data of binary_compressed files, turns at most three
// bytes into 264, so such data unpacks to at most 88 times its file size.
const uint64_t kMaxUnpackRatio = 88;

std::vector<std::string> tokens(const std::string& line)
{
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

bool toCount(const std::string& text, uint64_t& value)
{
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18) return false;
  value = std::stoull(text);
  return true;
}
}  // namespace

std::string pcdFileProblem(const std::string& path)
{
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";

  std::ifstream in(path);
  if (!in) return std::strerror(errno);

  std::size_t fields = 0, sizes = 0, types = 0, counts = 0;
  uint64_t valuesPerPoint = 0, width = 0, height = 1, points = 0;
  bool havePoints = false, haveData = false, compressed = false;
  std::string line;
  for (int n = 0; n < kMaxHeaderLines && !haveData && std::getline(in, line); ++n)
  {
    const std::vector<std::string> t = tokens(line);
    if (t.empty() || t[0][0] == '#') continue;
    const std::string& key = t[0];
    const std::size_t values = t.size() - 1;
    if (key == "FIELDS")
      fields = values;
    else if (key == "SIZE")
      sizes = values;
    else if (key == "TYPE")
      types = values;
    else if (key == "COUNT")
    {
      counts = values;
      valuesPerPoint = 0;
      for (std::size_t k = 1; k < t.size(); ++k)
      {
        uint64_t c = 0;
        if (!toCount(t[k], c)) return "bad COUNT in the PCD header";
        valuesPerPoint += c;
      }
    }
    else if ((key == "WIDTH" || key == "HEIGHT" || key == "POINTS") && values >= 1)
    {
      uint64_t v = 0;
      if (!toCount(t[1], v)) return "bad " + key + " in the PCD header";
      (key == "WIDTH" ? width : key == "HEIGHT" ? height : points) = v;
      havePoints = havePoints || key == "POINTS";
    }
    else if (key == "DATA")
    {
      haveData = true;
      compressed = values >= 1 && t[1] == "binary_compressed";
    }
  }

  if (!haveData) return "no DATA line in the PCD header";
  if (fields == 0) return "the PCD header names no fields";
  if (sizes != fields || types != fields || (counts != 0 && counts != fields))
    return "SIZE, TYPE or COUNT of the PCD header do not match its FIELDS";
  if (counts == 0) valuesPerPoint = fields;
  // Every value takes at least one byte, in ASCII and binary files alike, and
  // in the unpacked data of compressed files.
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  const uint64_t dataBytes = compressed ? fileSize * kMaxUnpackRatio : fileSize;
  const uint64_t maxPoints = valuesPerPoint == 0 ? 0 : dataBytes / valuesPerPoint;
  const bool gridTooLarge = height != 0 && width > maxPoints / height;
  if (valuesPerPoint == 0 || gridTooLarge || (havePoints && points > maxPoints))
    return "the PCD header announces more points than the file holds";
  return "";
}
