/*
 * Writes radar points as an ASCII PCD file. writePcdAscii puts the header and one line per point
 * into a BlockWriter, whose buffer goes to the stream each time more than kBlockBytes have been
 * filled. The first point line formats its floats with writeGeneral6 and every later line with
 * writeFixed6. writePcdFile streams that text into an AtomicFile and commits it. savePcdFile
 * prints the path first, then hands back the error text with errno kept.
 */
#include "pcd_recorder/pcd_writer.h"

#include <cerrno>
#include <iostream>
#include <vector>

#include <radar_common/file_output.h>

#include "pcd_recorder/decimal_text.h"

namespace
{
// Lines are built in one block that goes to the stream whenever it is nearly full.
constexpr std::size_t kBlockBytes = 1 << 16;
// Twelve columns of at most kLongestDecimalText characters, blanks and "\n".
constexpr std::size_t kLongestLine = 12 * (kLongestDecimalText + 1);

class BlockWriter
{
public:
  // The kLongestLine bytes past kBlockBytes let a point line that starts with up to kBlockBytes in
  // use be written without a bounds check.
  explicit BlockWriter(std::ostream& out) : out_(out), block_(kBlockBytes + kLongestLine), used_(0) {}

  // Room for one more line.
  char* lineStart()
  {
    // Flushes only after the mark is passed: with 65530 bytes used, the next line still goes into
    // the spare room at the end of block_.
    if (used_ > kBlockBytes) flush();
    return block_.data() + used_;
  }
  // end must point into block_, just past the text written from lineStart(); its offset becomes
  // the new fill.
  void lineEnd(char* end) { used_ = static_cast<std::size_t>(end - block_.data()); }

  void flush()
  {
    out_.write(block_.data(), static_cast<std::streamsize>(used_));
    used_ = 0;
  }

private:
  std::ostream& out_;
  std::vector<char> block_;
  std::size_t used_;
};

char* writeText(char* out, const char* text)
{
  while (*text) *out++ = *text++;
  return out;
}

// Floats before the timestamp go through Real (general notation on the first
// line, fixed on every later one); the timestamp is always fixed.
template <char* (*Real)(char*, double)>
char* writePointLine(char* out, const RD_DATA& p)
{
  // The column order follows the FIELDS line: after v come motion_state, power, snr, radarId and
  // timestamp.
  for (float value : {p.x, p.y, p.z, p.r_xoy, p.azimuth, p.elevation, p.v})
  {
    out = Real(out, value);
    *out++ = ' ';
  }
  out = writeUnsigned(out, p.motion_state);
  *out++ = ' ';
  out = Real(out, p.power);
  *out++ = ' ';
  out = Real(out, p.snr);
  *out++ = ' ';
  out = writeUnsigned(out, p.radarId);
  *out++ = ' ';
  out = writeFixed6(out, p.timestamp);
  *out++ = '\n';
  return out;
}

char* writeHeader(char* out, std::size_t pointCount)
{
  out = writeText(out,
                  "# .PCD v0.7 - Point Cloud Data file format\n"
                  "VERSION 0.7\n"
                  "FIELDS x y z r_xoy azimuth elevation v motion_state power snr radarId timestamp\n"
                  "SIZE 4 4 4 4 4 4 4 4 4 4 4 8\n"
                  "TYPE F F F F F F F U F F U F\n"
                  "COUNT 1 1 1 1 1 1 1 1 1 1 1 1\n"
                  "WIDTH ");
  out = writeUnsigned(out, pointCount);
  out = writeText(out,
                  "\n"
                  "HEIGHT 1\n"
                  "VIEWPOINT 0 0 0 1 0 0 0\n"
                  "POINTS ");
  out = writeUnsigned(out, pointCount);
  return writeText(out, "\nDATA ascii\n");
}
}  // namespace

void writePcdAscii(std::ostream& out, const std::vector<RD_DATA>& points)
{
  // An empty list writes nothing at all, not even a header, so the file stays empty.
  if (points.empty()) return;

  BlockWriter block(out);
  block.lineEnd(writeHeader(block.lineStart(), points.size()));
  block.lineEnd(writePointLine<writeGeneral6>(block.lineStart(), points.front()));
  for (std::size_t k = 1; k < points.size(); ++k)
    block.lineEnd(writePointLine<writeFixed6>(block.lineStart(), points[k]));
  block.flush();
  out.flush();
}

bool writePcdFile(const std::vector<RD_DATA>& points, const std::string& path, std::string& error, uint64_t* bytes)
{
  radar_common::AtomicFile file;
  if (file.open(path))
  {
    radar_common::AtomicFileBuf buffer(file);
    std::ostream out(&buffer);
    writePcdAscii(out, points);
    if (bytes != nullptr) *bytes = file.size();
    if (file.commit()) return true;
  }
  error = file.error();
  errno = file.errorNumber();
  return false;
}

bool savePcdFile(const std::vector<RD_DATA>& points, const std::string& path, std::string* error)
{
  std::cout << ">>> pcd_path: " << path << std::endl;
  std::string text;
  if (writePcdFile(points, path, text)) return true;
  // errno is read at once and set again after the copy, so the caller sees the cause writePcdFile
  // left even if the copy changes errno.
  const int reason = errno;
  if (error != nullptr) *error = text;
  errno = reason;
  return false;
}
