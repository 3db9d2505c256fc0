#include "pcd_recorder/pcd_writer.h"

#include <fstream>
#include <iomanip>
#include <iostream>
#include <locale>

void writePcdAscii(std::ostream& out, const std::vector<RD_DATA>& points)
{
  if (points.empty()) return;

  out.imbue(std::locale::classic());
  out.unsetf(std::ios::floatfield);
  out.precision(6);

  out << "# .PCD v0.7 - Point Cloud Data file format\n"
         "VERSION 0.7\n"
         "FIELDS x y z r_xoy azimuth elevation v motion_state power snr radarId timestamp\n"
         "SIZE 4 4 4 4 4 4 4 4 4 4 4 8\n"
         "TYPE F F F F F F F U F F U F\n"
         "COUNT 1 1 1 1 1 1 1 1 1 1 1 1\n"
         "WIDTH "
      << points.size()
      << "\n"
         "HEIGHT 1\n"
         "VIEWPOINT 0 0 0 1 0 0 0\n"
         "POINTS "
      << points.size()
      << "\n"
         "DATA ascii\n";

  for (const RD_DATA& p : points)
  {
    out << p.x << ' ' << p.y << ' ' << p.z << ' ' << p.r_xoy << ' ' << p.azimuth << ' ' << p.elevation << ' '
        << p.v << ' ' << p.motion_state << ' ' << p.power << ' ' << p.snr << ' ' << p.radarId << ' '
        << std::fixed << std::setprecision(6) << p.timestamp << '\n';
  }
  out.flush();
}

bool savePcdFile(const std::vector<RD_DATA>& points, const std::string& path)
{
  std::cout << ">>> pcd_path: " << path << std::endl;
  std::ofstream file(path, std::ios::out | std::ios::trunc);
  if (!file) return false;
  writePcdAscii(file, points);
  file.close();
  return !file.fail();
}
