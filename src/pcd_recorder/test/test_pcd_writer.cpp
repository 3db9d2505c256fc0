// ASCII PCD writer: header, number formatting, and files that PCL's reader
// and command-line tools accept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <pcl/io/pcd_io.h>
#include <pcd_player/point_types.h>
#include <radar_test_support/processes.h>

#include "pcd_recorder/pcd_writer.h"

namespace
{
RD_DATA point(float x, float y, float z, float r, float az, float el, float v, float snr, float power, uint32_t motion,
              uint32_t radarId, double stamp)
{
  return RD_DATA{x, y, z, r, az, el, v, snr, power, motion, radarId, stamp};
}

std::vector<std::string> lines(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string written(const std::vector<RD_DATA>& points)
{
  std::ostringstream out;
  writePcdAscii(out, points);
  return out.str();
}

const RD_DATA kFirst = point(1.5f, 0.0f, 0.25f, 1.5f, 0.0f, 9.462322f, -2.5f, 12.345678f, 30.25f, 1, 3, 12.25);
const RD_DATA kSecond = point(1.5f, -0.00001f, 1234567.0f, 2.0f, -45.0f, 0.5f, 0.0f, 7.0f, 8.125f, 0, 5,
                              1700000000.123456);
}  // namespace

TEST(PcdWriter, HeaderLinesWithWidthEqualToPoints)
{
  for (std::size_t n : {1u, 2u, 7u})
  {
    const std::vector<std::string> text = lines(written(std::vector<RD_DATA>(n, kFirst)));
    ASSERT_EQ(text.size(), 11 + n);
    const std::vector<std::string> header{
        "# .PCD v0.7 - Point Cloud Data file format",
        "VERSION 0.7",
        "FIELDS x y z r_xoy azimuth elevation v motion_state power snr radarId timestamp",
        "SIZE 4 4 4 4 4 4 4 4 4 4 4 8",
        "TYPE F F F F F F F U F F U F",
        "COUNT 1 1 1 1 1 1 1 1 1 1 1 1",
        "WIDTH " + std::to_string(n),
        "HEIGHT 1",
        "VIEWPOINT 0 0 0 1 0 0 0",
        "POINTS " + std::to_string(n),
        "DATA ascii"};
    EXPECT_EQ(std::vector<std::string>(text.begin(), text.begin() + 11), header) << n << " points";
  }
}

TEST(PcdWriter, FirstLineGeneralNotationLaterLinesFixed)
{
  const std::string text = written({kFirst, kSecond, kFirst});
  const std::vector<std::string> all = lines(text);
  ASSERT_EQ(all.size(), 14u);
  EXPECT_EQ(all[11], "1.5 0 0.25 1.5 0 9.46232 -2.5 1 30.25 12.3457 3 12.250000");
  EXPECT_EQ(all[12],
            "1.500000 -0.000010 1234567.000000 2.000000 -45.000000 0.500000 0.000000 0 8.125000 7.000000 5 "
            "1700000000.123456");
  EXPECT_EQ(all[13], "1.500000 0.000000 0.250000 1.500000 0.000000 9.462322 -2.500000 1 30.250000 12.345678 3 "
                     "12.250000");
  // Every line ends with a single "\n", no blank before it.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find(" \n"), std::string::npos);
}

TEST(PcdWriter, GeneralNotationSwitchesToScientific)
{
  const RD_DATA tiny = point(0.00001f, 1234567.0f, 0.0001f, 100000.0f, 0, 0, 0, 0, 0, 0, 0, 1.0);
  const std::vector<std::string> all = lines(written({tiny}));
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all[11], "1e-05 1.23457e+06 0.0001 100000 0 0 0 0 0 0 0 1.000000");
}

TEST(PcdWriter, EmptyListGivesEmptyFile)
{
  const std::string dir = radar_test_support::makeTempDir("pcd_writer");
  const std::string path = dir + "/12.250000.pcd";
  {
    std::ofstream old(path);
    old << "stale content\n";
  }
  testing::internal::CaptureStdout();
  EXPECT_TRUE(savePcdFile({}, path));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ">>> pcd_path: " + path + "\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

TEST(PcdWriter, MissingDirectoryIsReported)
{
  testing::internal::CaptureStdout();
  EXPECT_FALSE(savePcdFile({kFirst}, "/nonexistent_dir_for_pcd_test/1.000000.pcd"));
  testing::internal::GetCapturedStdout();
}

class PcdFileFromWriter : public ::testing::Test
{
protected:
  void SetUp() override
  {
    dir = radar_test_support::makeTempDir("pcd_writer");
    // A point at x 0, y 0 has not-a-number angles; the later lines are fixed notation.
    points = {kFirst, kSecond, point(0.0f, 0.0f, -1.25f, 0.0f, NAN, -NAN, 3.5f, 20.0f, -4.75f, 255, 0, 12.5),
              point(-3.0f, 4.0f, 0.5f, 5.0f, -53.130104f, -9.462322f, -0.125f, 1.0f, 2.0f, 1, 4, 99.000001)};
    path = dir + "/cycle.pcd";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(savePcdFile(points, path));
    testing::internal::GetCapturedStdout();
  }
  void TearDown() override { EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0); }

  static void expectSame(const pcl::PointCloud<PointRd>& cloud, const std::vector<RD_DATA>& expected)
  {
    ASSERT_EQ(cloud.size(), expected.size());
    EXPECT_EQ(cloud.width, expected.size());
    EXPECT_EQ(cloud.height, 1u);
    for (std::size_t k = 0; k < expected.size(); ++k)
    {
      SCOPED_TRACE("point " + std::to_string(k));
      const PointRd& p = cloud[k];
      const RD_DATA& e = expected[k];
      // The first line carries six significant digits, the others six decimals.
      auto near = [k](float got, float want) {
        if (std::isnan(want)) return std::isnan(got);
        const float tol = k == 0 ? std::fabs(want) * 1e-5f + 1e-6f : 1e-6f + std::fabs(want) * 1e-7f;
        return std::fabs(got - want) <= tol;
      };
      EXPECT_PRED2(near, p.x, e.x);
      EXPECT_PRED2(near, p.y, e.y);
      EXPECT_PRED2(near, p.z, e.z);
      EXPECT_PRED2(near, p.r_xoy, e.r_xoy);
      EXPECT_PRED2(near, p.azimuth, e.azimuth);
      EXPECT_PRED2(near, p.elevation, e.elevation);
      EXPECT_PRED2(near, p.v, e.v);
      EXPECT_PRED2(near, p.snr, e.snr);
      EXPECT_PRED2(near, p.power, e.power);
      EXPECT_EQ(p.motion_state, e.motion_state);
      EXPECT_EQ(p.radarId, e.radarId);
      EXPECT_NEAR(p.timestamp, e.timestamp, 5e-7);
    }
  }

  std::string dir;
  std::string path;
  std::vector<RD_DATA> points;
};

TEST_F(PcdFileFromWriter, LoadsIntoPointRdWithEveryValue)
{
  pcl::PointCloud<PointRd> cloud;
  ASSERT_EQ(pcl::io::loadPCDFile<PointRd>(path, cloud), 0);
  expectSame(cloud, points);
}

TEST_F(PcdFileFromWriter, CommandLineToolConvertsItToBinaryForms)
{
  // 1: binary, 2: binary_compressed.
  for (const char* form : {"1", "2"})
  {
    const std::string converted = dir + "/converted_" + form + ".pcd";
    const std::string command =
        std::string(PCL_CONVERT_TOOL) + " " + path + " " + converted + " " + form + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    pcl::PointCloud<PointRd> cloud;
    ASSERT_EQ(pcl::io::loadPCDFile<PointRd>(converted, cloud), 0) << converted;
    expectSame(cloud, points);
  }
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
