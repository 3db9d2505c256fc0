// Files that would stop PCL's reader are refused before it sees them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <radar_test_support/processes.h>

#include "pcd_player/pcd_check.h"

namespace
{
const std::string kFields =
    "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\n"
    "FIELDS x y z r_xoy azimuth elevation v motion_state power snr radarId timestamp\n"
    "SIZE 4 4 4 4 4 4 4 4 4 4 4 8\nTYPE F F F F F F F U F F U F\nCOUNT 1 1 1 1 1 1 1 1 1 1 1 1\n";

std::string header(const std::string& points)
{
  return kFields + "WIDTH " + points + "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + points + "\nDATA ascii\n";
}
}  // namespace

TEST(PcdFileCheck, RefusesWhatPclCannotReadSafely)
{
  const std::string dir = radar_test_support::makeTempDir("pcd_check");
  struct Case
  {
    std::string name;
    std::string content;
    bool ok;
  };
  const std::vector<Case> cases{
      {"good.pcd", header("1") + "1.5 0 0.25 1.5 0 9.46232 -2.5 1 30.25 12.3457 3 12.250000\n", true},
      {"no_points.pcd", header("0"), true},
      {"garbage.pcd", "garbage\n", false},
      {"empty.pcd", "", false},
      {"huge.pcd", header("4000000000") + "1 2 3 4 5 6 7 1 2 3 4 5.0\n", false},
      {"huge_width.pcd", kFields + "WIDTH 4000000000\nHEIGHT 1\nPOINTS 1\nDATA ascii\n1 2 3 4 5 6 7 1 2 3 4 5\n", false},
      {"no_data.pcd", kFields + "WIDTH 1\nHEIGHT 1\nPOINTS 1\n", false},
      {"short_size.pcd",
       "FIELDS x y z\nSIZE 4 4\nTYPE F F F\nWIDTH 1\nHEIGHT 1\nPOINTS 1\nDATA ascii\n1 2 3\n", false},
      {"no_count.pcd", "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nWIDTH 1\nHEIGHT 1\nPOINTS 1\nDATA ascii\n1 2 3\n",
       true},
  };
  for (const Case& c : cases)
  {
    std::ofstream(dir + "/" + c.name) << c.content;
    EXPECT_EQ(pcdFileProblem(dir + "/" + c.name).empty(), c.ok) << c.name << ": " << pcdFileProblem(dir + "/" + c.name);
  }
  ASSERT_EQ(::mkdir((dir + "/sub.pcd").c_str(), 0755), 0);
  EXPECT_EQ(pcdFileProblem(dir + "/sub.pcd"), "not a regular file");
  EXPECT_FALSE(pcdFileProblem(dir + "/missing.pcd").empty());
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
