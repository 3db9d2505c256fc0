#include "pcd_player/pcd_check.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include <pcl/PCLPointField.h>
#include <pcl/common/io.h>

#include "pcd_player/point_types.h"

namespace
{
const int kMaxHeaderLines = 64;
// LZF, which packs the data of binary_compressed files, turns at most three
// bytes into 264, so such data unpacks to at most 88 times its file size.
const uint64_t kMaxUnpackRatio = 88;
// PCL sizes the data of a cloud in 32 bits.
const uint64_t kMaxPointBytes = UINT32_MAX;

// The words of a header line as PCL's reader splits them: at blanks, tabs
// and carriage returns only.
std::vector<std::string> tokens(const std::string& line)
{
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(" \t\r", at)) != std::string::npos)
  {
    const std::size_t end = line.find_first_of(" \t\r", at);
    out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

// The key PCL's reader sees on a line: its first word at any white space.
std::string firstWord(const std::string& line)
{
  std::istringstream in(line);
  std::string word;
  in >> word;
  return word;
}

// FIELDS, SIZE and TYPE words of a point type as a PCD header writes them.
struct Layout
{
  std::vector<std::string> fields, sizes, types;
};

template <typename PointT>
Layout layoutOf()
{
  Layout l;
  for (const pcl::PCLPointField& f : pcl::getFields<PointT>())
  {
    l.fields.push_back(f.name);
    l.sizes.push_back(std::to_string(pcl::getFieldSize(f.datatype)));
    l.types.push_back(std::string(1, pcl::getFieldType(f.datatype)));
  }
  return l;
}

// PCL's reader copies fields by their header description and ends the header
// early on a key it does not know; files of other layouts have been seen to
// make it read or write outside its cloud. Only the player's own point
// layouts get through.
bool isPlayerLayout(const std::vector<std::string>& fields, const std::vector<std::string>& sizes,
                    const std::vector<std::string>& types)
{
  static const std::vector<Layout> layouts{layoutOf<PointRd>(), layoutOf<PointFAW>()};
  for (const Layout& l : layouts)
    if (fields == l.fields && sizes == l.sizes && types == l.types) return true;
  return false;
}

const std::set<std::string> kHeaderKeys{"VERSION", "FIELDS", "COLUMNS",   "SIZE",   "TYPE", "COUNT",
                                        "WIDTH",   "HEIGHT", "VIEWPOINT", "POINTS", "DATA"};
const std::set<std::string> kDataKinds{"ascii", "binary", "binary_compressed"};

// PCL's reader takes lines after "DATA ascii" as header lines as long as they
// start with a header key (comments and empty lines between are passed over)
// and throws on such a key without values.
bool headerLineFollows(std::istream& in)
{
  for (std::string line; std::getline(in, line);)
  {
    const std::string word = firstWord(line);
    if (word.empty() || word[0] == '#') continue;
    for (const std::string& key : kHeaderKeys)
      if (word.compare(0, key.size(), key) == 0) return true;
    return false;
  }
  return false;
}

bool toCount(const std::string& text, uint64_t& value)
{
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18) return false;
  value = std::stoull(text);
  return true;
}

// Bytes per point of a layout that isPlayerLayout accepted (every COUNT 1).
uint64_t pointSize(const std::vector<std::string>& sizes)
{
  uint64_t bytes = 0;
  for (const std::string& s : sizes) bytes += std::stoull(s);
  return bytes;
}

uint32_t loadU32(const unsigned char* p)
{
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Compressed data starts with two little-endian 32-bit words, the packed and
// the unpacked size. PCL unpacks into a buffer of the unpacked size and then
// copies the points the header announces out of it, so the two must agree
// exactly; it maps the packed bytes only after checking that they lie within
// the file, but the check here names the fault.
std::string compressedDataProblem(std::istream& data, uint64_t dataBytes, uint64_t pointBytes)
{
  unsigned char words[8];
  if (dataBytes < sizeof(words) || !data.read(reinterpret_cast<char*>(words), sizeof(words)))
    return "the compressed PCD data has no size words";
  const uint64_t packed = loadU32(words), unpacked = loadU32(words + 4);
  if (unpacked != pointBytes)
    return "the unpacked size of the compressed PCD data is " + std::to_string(unpacked) +
           " bytes, the points of its header take " + std::to_string(pointBytes);
  if (packed > dataBytes - sizeof(words))
    return "the compressed PCD data (" + std::to_string(packed) + " bytes) runs past the end of the file";
  if (unpacked > packed * kMaxUnpackRatio)
    return "the compressed PCD data (" + std::to_string(packed) + " bytes) cannot unpack to " +
           std::to_string(unpacked);
  return "";
}
}  // namespace

std::string pcdFileProblem(const std::string& path)
{
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";

  std::ifstream in(path, std::ios::binary);
  if (!in) return std::strerror(errno);

  std::vector<std::string> fields, sizes, types;
  std::set<std::string> keysGiven;
  std::size_t counts = 0;
  uint64_t valuesPerPoint = 0, width = 0, height = 1, points = 0;
  bool havePoints = false, haveData = false, ascii = false, compressed = false;
  std::string line;
  for (int n = 0; n < kMaxHeaderLines && !haveData && std::getline(in, line); ++n)
  {
    const std::vector<std::string> t = tokens(line);
    // PCL passes over empty lines but ends the header at a line of blanks.
    if (t.empty() && !line.empty()) return "a line of blanks in the PCD header";
    if (t.empty() || t[0][0] == '#') continue;
    const std::string& key = t[0];
    // PCL takes the key at any white space but the values only at blanks,
    // tabs and carriage returns, and throws where the two disagree.
    if (std::isspace(static_cast<unsigned char>(line[0])) || kHeaderKeys.count(key) == 0 || firstWord(line) != key)
      return "unknown line \"" + line.substr(0, 40) + "\" in the PCD header";
    // PCL sizes its cloud when it reads POINTS and its rows when it reads
    // WIDTH, from the point size of the lines before: a key given again, or
    // either of these before SIZE, leaves them unlike the data.
    if (!keysGiven.insert(key == "COLUMNS" ? "FIELDS" : key).second) return key + " given twice in the PCD header";
    if ((key == "WIDTH" || key == "POINTS") && keysGiven.count("SIZE") == 0)
      return key + " before SIZE in the PCD header";
    const std::size_t values = t.size() - 1;
    if (key == "FIELDS" || key == "COLUMNS")
      fields.assign(t.begin() + 1, t.end());
    else if (key == "SIZE")
      sizes.assign(t.begin() + 1, t.end());
    else if (key == "TYPE")
      types.assign(t.begin() + 1, t.end());
    else if (key == "COUNT")
    {
      counts = values;
      valuesPerPoint = 0;
      for (std::size_t k = 1; k < t.size(); ++k)
      {
        uint64_t c = 0;
        if (!toCount(t[k], c) || c != 1) return "COUNT other than 1 in the PCD header";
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
      if (values != 1 || kDataKinds.count(t[1]) == 0)
        return "DATA of the PCD header is not ascii, binary or binary_compressed";
      haveData = true;
      ascii = t[1] == "ascii";
      compressed = t[1] == "binary_compressed";
    }
  }

  if (!haveData) return "no DATA line in the PCD header";
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  // A DATA line at the end of the file, without an end of line, leaves the
  // stream without a position.
  const std::streamoff at = in.tellg();
  const uint64_t dataOffset = at < 0 ? fileSize : static_cast<uint64_t>(at);
  // PCL goes on reading header lines after DATA of every kind, and a second
  // DATA line moves the data it reads.
  if (headerLineFollows(in)) return "a PCD header line follows DATA";
  if (fields.empty()) return "the PCD header names no fields";
  if (sizes.size() != fields.size() || types.size() != fields.size() || (counts != 0 && counts != fields.size()))
    return "SIZE, TYPE or COUNT of the PCD header do not match its FIELDS";
  if (!isPlayerLayout(fields, sizes, types))
    return "FIELDS, SIZE and TYPE are not those of a point layout the player reads";
  if (counts == 0) valuesPerPoint = fields.size();
  // Every value takes at least one byte, in ASCII and binary files alike, and
  // in the unpacked data of compressed files.
  const uint64_t dataBytes = compressed ? fileSize * kMaxUnpackRatio : fileSize;
  const uint64_t maxPoints = valuesPerPoint == 0 ? 0 : dataBytes / valuesPerPoint;
  const bool gridTooLarge = height != 0 && width > maxPoints / height;
  if (valuesPerPoint == 0 || gridTooLarge || (havePoints && points > maxPoints))
    return "the PCD header announces more points than the file holds";
  if (ascii) return "";

  // PCL takes the points of binary data from POINTS alone (none without it).
  const uint64_t pointBytes = (havePoints ? points : 0) * pointSize(sizes);
  if (pointBytes > kMaxPointBytes) return "the points of the PCD header take 4 GiB or more";
  in.clear();
  in.seekg(static_cast<std::streamoff>(dataOffset));
  return compressed ? compressedDataProblem(in, fileSize - dataOffset, pointBytes)
                    : (fileSize - dataOffset < pointBytes ? "the PCD header announces more points than the file holds"
                                                          : "");
}
