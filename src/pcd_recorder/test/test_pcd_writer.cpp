// ASCII PCD writer: header, number formatting, and files that PCL's reader
// and command-line tools accept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <pcl/io/pcd_io.h>
#include <pcd_player/point_types.h>
#include <radar_test_support/processes.h>
#include <radar_test_support/small_disk.h>

#include "pcd_recorder/pcd_writer.h"

namespace
{
// Members are set in declaration order, so snr comes before power here, while the file writes
// power first.
RD_DATA point(float x, float y, float z, float r, float az, float el, float v, float snr, float power, uint32_t motion,
              uint32_t radarId, double stamp)
{
  return RD_DATA{x, y, z, r, az, el, v, snr, power, motion, radarId, stamp};
}

// A final newline ends the last line without adding an empty one.
std::vector<std::string> lines(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Writes to memory only, so no file or AtomicFile is involved.
std::string written(const std::vector<RD_DATA>& points)
{
  std::ostringstream out;
  writePcdAscii(out, points);
  return out.str();
}

// The text the writer has always produced: one iostream carries the whole
// file and stays in fixed notation after the first timestamp.
std::string iostreamText(const std::vector<RD_DATA>& points)
{
  std::ostringstream out;
  if (points.empty()) return out.str();
  // The classic locale keeps digit grouping and any decimal point other than a dot out of the
  // reference text.
  out.imbue(std::locale::classic());
  // With no floatfield set, floats print in general notation with six significant digits until
  // std::fixed is set.
  out.unsetf(std::ios::floatfield);
  out.precision(6);
  out << "# .PCD v0.7 - Point Cloud Data file format\n"
         "VERSION 0.7\n"
         "FIELDS x y z r_xoy azimuth elevation v motion_state power snr radarId timestamp\n"
         "SIZE 4 4 4 4 4 4 4 4 4 4 4 8\n"
         "TYPE F F F F F F F U F F U F\n"
         "COUNT 1 1 1 1 1 1 1 1 1 1 1 1\n"
         "WIDTH "
      << points.size() << "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " << points.size() << "\nDATA ascii\n";
  // std::fixed and the precision stick to the stream, so every float after the first timestamp
  // prints with six decimals.
  for (const RD_DATA& p : points)
  {
    out << p.x << ' ' << p.y << ' ' << p.z << ' ' << p.r_xoy << ' ' << p.azimuth << ' ' << p.elevation << ' '
        << p.v << ' ' << p.motion_state << ' ' << p.power << ' ' << p.snr << ' ' << p.radarId << ' '
        << std::fixed << std::setprecision(6) << p.timestamp << '\n';
  }
  return out.str();
}

// Where the first differing line is, for a readable failure.
std::string firstDifference(const std::string& got, const std::string& want)
{
  const std::vector<std::string> a = lines(got), b = lines(want);
  for (std::size_t k = 0; k < std::max(a.size(), b.size()); ++k)
  {
    const std::string x = k < a.size() ? a[k] : "<none>", y = k < b.size() ? b[k] : "<none>";
    if (x != y) return "line " + std::to_string(k + 1) + "\n  got:  " + x + "\n  want: " + y;
  }
  // Reached when the lines match but the sizes differ, such as a missing final newline.
  return got.size() == want.size() ? "" : "same lines, different end";
}

// memcpy yields a float with exactly these bits, NaN payloads and denormals included.
float floatFromBits(uint32_t bits)
{
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

double doubleFromBits(uint64_t bits)
{
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Values on the edges of both notations: signed zeros, not-a-number and
// infinities, denormals, the switch to scientific notation, roundings that
// carry into the next digit, ties that round to even, and the largest floats.
const std::vector<float> kTrickyFloats{
    0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(), 1e-39f, FLT_MIN,
    1e-5f, -1e-5f, 0.0001f, 0.00009999999f, 4.9999997e-7f, 5e-7f, 5.0000006e-7f, -5e-7f,
    0.0078125f /* 1/128: a tie at the sixth decimal */, 0.0234375f, -0.0078125f, 0.1f, 0.5f, 1.5f, -2.5f,
    9.9999995f, 99999.95f, 999999.5f, 123456.0f, -123456.0f, 1234567.0f, 16777216.0f, 12.345678f, -53.130104f,
    8.99999e12f, 9.0e12f, 9.1e12f, 1e20f, FLT_MAX, -FLT_MAX};

const std::vector<double> kTrickyStamps{0.0, -0.0, 12.25, 1700000000.123456, 1700000000.0000005, 1e9 + 0.5e-6,
                                        5e-7, 4.999999e-7, 1e-7, -1e-7, 0.0078125, 0.9999995, 9.9999996,
                                        8.999999999999e12, 9e12, 9.5e12, 1e15, 1e300, DBL_MAX, -DBL_MAX,
                                        std::numeric_limits<double>::denorm_min(), -1.5,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        -std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity()};

// 4294967295 is the largest uint32_t, giving the longest unsigned column.
const std::vector<uint32_t> kTrickyUnsigned{0, 1, 9, 10, 255, 4294967295u};

// Row k: every column takes a value from its table, shifted by the column so
// that each value appears in each column.
RD_DATA trickyRow(std::size_t k)
{
  // The float table has 40 entries, so in row 39 column 1 wraps to entry 0. motion_state and
  // radarId read the unsigned table three places apart.
  auto f = [k](std::size_t column) { return kTrickyFloats[(k + column) % kTrickyFloats.size()]; };
  return point(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), f(8), kTrickyUnsigned[k % kTrickyUnsigned.size()],
               kTrickyUnsigned[(k + 3) % kTrickyUnsigned.size()], kTrickyStamps[k % kTrickyStamps.size()]);
}

// Its general-notation line shows rounding to six digits: elevation 9.462322 prints as 9.46232 and
// snr 12.345678 as 12.3457.
const RD_DATA kFirst = point(1.5f, 0.0f, 0.25f, 1.5f, 0.0f, 9.462322f, -2.5f, 12.345678f, 30.25f, 1, 3, 12.25);
// In fixed notation, -0.00001 prints as -0.000010 and 1234567 as 1234567.000000, where general
// notation would give 1.23457e+06.
const RD_DATA kSecond = point(1.5f, -0.00001f, 1234567.0f, 2.0f, -45.0f, 0.5f, 0.0f, 7.0f, 8.125f, 0, 5,
                              1700000000.123456);
}  // namespace

TEST(PcdWriter, HeaderLinesWithWidthEqualToPoints)
{
  for (std::size_t n : {1u, 2u, 7u})
  {
    const std::vector<std::string> text = lines(written(std::vector<RD_DATA>(n, kFirst)));
    // Eleven header lines, then one line per point.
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
  // power 30.25 comes before snr 12.3457, as in FIELDS; the timestamp is fixed even on this
  // general-notation line.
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
  // General notation turns scientific when the exponent is below -4 or at least 6. So 0.00001
  // gives 1e-05 and 1234567 gives 1.23457e+06, while 0.0001 and 100000 stay plain.
  const RD_DATA tiny = point(0.00001f, 1234567.0f, 0.0001f, 100000.0f, 0, 0, 0, 0, 0, 0, 0, 1.0);
  const std::vector<std::string> all = lines(written({tiny}));
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all[11], "1e-05 1.23457e+06 0.0001 100000 0 0 0 0 0 0 0 1.000000");
}

TEST(PcdWriter, SameTextAsOneIostreamForTrickyValues)
{
  // rows is 40, the size of the float table, which is the larger of the two.
  const std::size_t rows = std::max(kTrickyFloats.size(), kTrickyStamps.size());
  // Each row first (general notation) and after another row (fixed notation).
  for (std::size_t k = 0; k < rows; ++k)
  {
    // Row k is written in general notation in first place, and in fixed notation in third place,
    // after a fixed row.
    const std::vector<RD_DATA> points{trickyRow(k), trickyRow(k + 1), trickyRow(k)};
    const std::string want = iostreamText(points);
    EXPECT_EQ(written(points), want) << "row " << k << ": " << firstDifference(written(points), want);
  }
  // Lists of every length up to all rows, the empty one included.
  std::vector<RD_DATA> points;
  // The loop runs up to rows inclusive, since trickyRow wraps its indices; the first pass checks
  // the empty list.
  for (std::size_t k = 0; k <= rows; ++k)
  {
    const std::string want = iostreamText(points);
    EXPECT_EQ(written(points), want) << points.size() << " points: " << firstDifference(written(points), want);
    points.push_back(trickyRow(k));
  }
}

TEST(PcdWriter, SameTextAsOneIostreamForRandomValues)
{
  // A fixed seed keeps every run on the same values.
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<float> metres(-300.0f, 300.0f), small(-0.001f, 0.001f);
  std::uniform_real_distribution<double> seconds(0.0, 2e9);
  std::vector<RD_DATA> points;
  for (int k = 0; k < 20000; ++k)
  {
    // Every other point is any bit pattern at all, the rest in a radar's ranges.
    auto real = [&](int column) {
      // Odd points take raw bit patterns, so NaNs, infinities and denormals turn up often.
      if (k % 2) return floatFromBits(static_cast<uint32_t>(random()));
      // Columns 2, 5 and 8 (z, elevation and power) get values near zero, where six decimals round
      // to 0.000000 or -0.000000.
      return column % 3 == 2 ? small(random) : metres(random);
    };
    // Every fourth point, starting at 1, gets a raw-bit timestamp.
    const double stamp = k % 4 == 1 ? doubleFromBits(random()) : seconds(random);
    points.push_back(point(real(0), real(1), real(2), real(3), real(4), real(5), real(6), real(7), real(8),
                           static_cast<uint32_t>(random()), static_cast<uint32_t>(random() % 6), stamp));
  }
  const std::string want = iostreamText(points);
  const std::string got = written(points);
  EXPECT_EQ(got.size(), want.size());
  // EXPECT_TRUE rather than EXPECT_EQ keeps megabytes of text out of the failure message;
  // firstDifference names the first differing line instead.
  EXPECT_TRUE(got == want) << firstDifference(got, want);
}

TEST(PcdWriter, FileSpanningManyBlocksHasEveryLine)
{
  const std::string dir = radar_test_support::makeTempDir("pcd_writer");
  const std::string path = dir + "/1700000000.250000.pcd";
  std::vector<RD_DATA> points;
  // 30000 points make more than twenty 64 KiB blocks, as asserted below, so the block writer
  // flushes many times.
  for (std::size_t k = 0; k < 30000; ++k)
    points.push_back(point(0.01f * k, -5.0f + 0.003f * k, 0.5f, 1.0f, 2.0f, -3.0f, -1.25f, 18.5f, 60.0f, k % 2,
                           k % 6, 1700000000.25 + 1e-6 * k));
  // Captured only to keep the ">>> pcd_path" line off the test output.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(savePcdFile(points, path));
  testing::internal::GetCapturedStdout();

  const std::string want = iostreamText(points);
  ASSERT_GT(want.size(), 20u * 65536u);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The size is checked on its own, so a short file shows up as such before the content
  // comparison.
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), want.size());
  std::ifstream in(path, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(got == want) << firstDifference(got, want);
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

TEST(PcdWriter, EmptyListGivesEmptyFile)
{
  const std::string dir = radar_test_support::makeTempDir("pcd_writer");
  const std::string path = dir + "/12.250000.pcd";
  {
    // The stale content shows that an empty list replaces the file with a zero-length one rather
    // than leaving the old text.
    std::ofstream old(path);
    old << "stale content\n";
  }
  testing::internal::CaptureStdout();
  EXPECT_TRUE(savePcdFile({}, path));
  // The path is printed even though nothing is written.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ">>> pcd_path: " + path + "\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

TEST(PcdWriter, FailedWriteIsReportedWithItsCause)
{
  struct Case
  {
    std::string path;
    int error;
    std::string message;
  };
  // A file that cannot be created, a device that is no file to replace, and
  // a file on a full disk, which takes part of the bytes.
  radar_test_support::SmallDisk disk(64 * 1024, "pcd_writer");
  std::vector<Case> cases{
      {"/nonexistent_dir_for_pcd_test/1.000000.pcd", ENOENT,
       "cannot write /nonexistent_dir_for_pcd_test/1.000000.pcd: No such file or directory"},
      {"/dev/full", EEXIST, "cannot write /dev/full: it exists and is not a regular file"}};
  // 2000 points make far more text than the 64 KiB disk holds; only the first of them is in
  // general notation.
  std::vector<RD_DATA> many(2000, kSecond);
  many.front() = kFirst;
  // Without a mounted small disk, the out-of-space case is skipped and the reason is printed.
  if (disk.mounted())
  {
    disk.fill(8192);
    cases.push_back({disk.dir() + "/1.000000.pcd", ENOSPC,
                     "cannot write " + disk.dir() + "/1.000000.pcd: No space left on device"});
  }
  else
  {
    std::cout << "[  SKIPPED ] the full disk case: " << disk.why() << std::endl;
  }
  for (const Case& c : cases)
  {
    // errno is cleared so that a stale value cannot satisfy the check.
    errno = 0;
    std::string message;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(savePcdFile(many, c.path, &message)) << c.path;
    const int error = errno;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ">>> pcd_path: " + c.path + "\n");
    EXPECT_EQ(error, c.error) << c.path << ": " << std::strerror(error);
    EXPECT_EQ(message, c.message);
  }
  struct stat st{};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  // /dev/full is still a character device, so the failed write did not replace it.
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device stays";
  if (disk.mounted())
  {
    disk.unfill();
    // After unfill, the disk's folder must be empty.
    EXPECT_EQ(radar_test_support::directoryEntries(disk.dir()), std::vector<std::string>{})
        << "no partial file, no temporary file";
  }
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
        // The first line has six significant digits, so its tolerance is relative: 12.345678 reads
        // back as 12.3457, off by 2.2e-5 against a bound near 1.25e-4. Later lines are off by at
        // most 5e-7, which is inside 1e-6.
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
      // Six decimals put the timestamp within 5e-7 of its value.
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
  // loadPCDFile returns 0 on success and maps the file's columns to the PointRd fields by name.
  ASSERT_EQ(pcl::io::loadPCDFile<PointRd>(path, cloud), 0);
  expectSame(cloud, points);
}

TEST_F(PcdFileFromWriter, CommandLineToolConvertsItToBinaryForms)
{
  // 1: binary, 2: binary_compressed.
  for (const char* form : {"1", "2"})
  {
    const std::string converted = dir + "/converted_" + form + ".pcd";
    // The converter's own output is discarded; only its exit status and the reloaded cloud count.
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
