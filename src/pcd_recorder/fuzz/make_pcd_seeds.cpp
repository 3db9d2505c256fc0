// Writes seed inputs for the PCD player's fuzz target into the directory
// given as the only argument (default: the current one): files of the
// recorder's writer and of the player's second point layout, the same clouds
// as PCL writes them in binary and compressed form, and broken variants.
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <pcl/PCLPointCloud2.h>
#include <pcl/io/pcd_io.h>
#include <radar_common/units.h>

#include "pcd_recorder/pcd_writer.h"

namespace
{
std::vector<RD_DATA> frame(int count)
{
  std::vector<RD_DATA> points;
  for (int i = 0; i < count; ++i)
  {
    const float x = 0.5f + 3.25f * i, y = (i % 2 ? -1.0f : 1.0f) * 0.75f * i, z = 0.1f * i;
    const float azimuth = std::atan2(y, x) * radar_common::kDegreesPerRadianF;
    const float elevation = std::atan2(z, x) * radar_common::kDegreesPerRadianF;
    points.push_back(RD_DATA{x, y, z, std::hypot(x, y), azimuth, elevation,
                             -2.5f + i, 12.5f + i, 30.25f - i, static_cast<uint32_t>(i % 2),
                             static_cast<uint32_t>(i % 6), 1700000000.125 + 0.1 * i});
  }
  return points;
}

std::string ascii(const std::vector<RD_DATA>& points)
{
  std::ostringstream out;
  writePcdAscii(out, points);
  return out.str();
}

std::string readFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, const std::string& content)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

std::string replaced(std::string text, const std::string& what, const std::string& with)
{
  const std::size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// x y z intensity v id points, the player's second layout.
std::string fawAscii(int count)
{
  std::ostringstream out;
  out << "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS x y z intensity v id\nSIZE 4 4 4 4 4 4\n"
         "TYPE F F F F F F\nCOUNT 1 1 1 1 1 1\nWIDTH "
      << count << "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " << count << "\nDATA ascii\n";
  for (int i = 0; i < count; ++i)
    out << 1.5f * i << ' ' << -0.5f * i << " 0.25 " << 40 + i << " -1.25 " << i << '\n';
  return out.str();
}

// The cloud of the ASCII file `stem`.pcd as PCL writes it in binary and in
// compressed form, `stem`_binary.pcd and `stem`_binary_compressed.pcd.
bool writePclForms(const std::string& dir, const std::string& stem)
{
  pcl::PCLPointCloud2 cloud;
  pcl::PCDWriter writer;
  return pcl::PCDReader().read(dir + "/" + stem + ".pcd", cloud) == 0 &&
         writer.writeBinary(dir + "/" + stem + "_binary.pcd", cloud) == 0 &&
         writer.writeBinaryCompressed(dir + "/" + stem + "_binary_compressed.pcd", cloud) == 0;
}

std::string headerOnly(const std::string& text)
{
  const std::size_t data = text.find("DATA ");
  return text.substr(0, text.find('\n', data) + 1);
}
}  // namespace

int main(int argc, char** argv)
{
  const std::string dir = argc > 1 ? argv[1] : ".";
  const std::string one = ascii(frame(1));
  const std::string many = ascii(frame(12));
  bool ok = writeFile(dir + "/recorder_one.pcd", one) && writeFile(dir + "/recorder_frame.pcd", many) &&
            writeFile(dir + "/faw_frame.pcd", fawAscii(12));

  // The same frames through PCL's writer in its binary forms.
  ok = ok && writePclForms(dir, "recorder_frame") && writePclForms(dir, "faw_frame");
  const std::string binary = readFile(dir + "/recorder_frame_binary.pcd");
  const std::string compressed = readFile(dir + "/recorder_frame_binary_compressed.pcd");

  const std::vector<std::pair<std::string, std::string>> broken = {
      {"ascii_cut", many.substr(0, many.size() * 2 / 3)},
      {"ascii_header_only", headerOnly(many)},
      {"ascii_points_overstated", replaced(replaced(many, "WIDTH 12", "WIDTH 1200"), "POINTS 12", "POINTS 1200")},
      {"ascii_size_short", replaced(one, "SIZE 4 4 4 ", "SIZE 4 4 ")},
      {"ascii_no_count", replaced(one, "COUNT 1 1 1 1 1 1 1 1 1 1 1 1\n", "")},
      // PCL's writer pads both forms to a whole page: these cut into the data.
      {"binary_cut", binary.substr(0, headerOnly(binary).size() + 300)},
      {"compressed_cut", compressed.substr(0, headerOnly(compressed).size() + 100)},
      {"compressed_header_only", headerOnly(compressed)},
  };
  for (const auto& f : broken) ok = ok && writeFile(dir + "/" + f.first + ".pcd", f.second);
  if (!ok)
  {
    std::cerr << "cannot write the seed files into " << dir << std::endl;
    return 1;
  }
  return 0;
}
