// Files that would stop PCL's reader are refused before it sees them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <radar_test_support/processes.h>

#include "pcd_player/pcd_check.h"

namespace
{
// The header lines of the recorder's layout up to COUNT, with 12 values a point. SIZE and TYPE
// match what isPlayerLayout derives from PointRd, so each case built on it differs only in the
// lines that follow.
const std::string kFields =
    "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\n"
    "FIELDS x y z r_xoy azimuth elevation v motion_state power snr radarId timestamp\n"
    "SIZE 4 4 4 4 4 4 4 4 4 4 4 8\nTYPE F F F F F F F U F F U F\nCOUNT 1 1 1 1 1 1 1 1 1 1 1 1\n";

// WIDTH and POINTS are both `points` and DATA is ascii. header("1") needs one line of 12 values
// after it, and header("0") needs none.
std::string header(const std::string& points)
{
  return kFields + "WIDTH " + points + "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + points + "\nDATA ascii\n";
}
}  // namespace

// Each case is written to its own file and screened, and ok says whether pcdFileProblem must come
// back empty. Most refused cases break one header rule each, such as a key before SIZE, a key
// given twice or a word joined by a vertical tab.
TEST(PcdFileCheck, RefusesWhatPclCannotReadSafely)
{
  const std::string dir = radar_test_support::makeTempDir("pcd_check");
  struct Case
  {
    std::string name;
    std::string content;
    bool ok;
  };
  // Replacing the 7 characters "COUNT 1" at their first match sets only the first count to 0.
  // toCount accepts that as a number, but the c != 1 test refuses it.
  std::string countZero = header("1");
  countZero.replace(countZero.find("COUNT 1"), 7, "COUNT 0");
  // huge.pcd announces 4000000000 points of 12 values, far beyond what a file of a few hundred
  // bytes holds at one byte a value. huge_width does the same through WIDTH while POINTS stays 1.
  // no_count passes because a missing COUNT makes the values per point the number of fields, 6.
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
      {"no_count.pcd", "FIELDS x y z intensity v id\nSIZE 4 4 4 4 4 4\nTYPE F F F F F F\nWIDTH 1\nHEIGHT 1\n"
                       "POINTS 1\nDATA ascii\n1 2 3 4 5 6\n", true},
      {"other_layout.pcd", "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nWIDTH 1\nHEIGHT 1\nPOINTS 1\nDATA ascii\n1 2 3\n",
       false},
      {"wide_x.pcd", "FIELDS x y z intensity v id\nSIZE 8 4 4 4 4 4\nTYPE F F F F F F\nWIDTH 1\nHEIGHT 1\n"
                     "POINTS 1\nDATA ascii\n1 2 3 4 5 6\n", false},
      {"count_zero.pcd", countZero + "1 2 3 4 5 6 7 1 2 3 4 5\n", false},
      {"unknown_key.pcd", kFields + "WIDTHS 1\nHEIGHT 1\nPOINTS 1\nDATA ascii\n1 2 3 4 5 6 7 1 2 3 4 5\n", false},
      {"indented_key.pcd", kFields + " WIDTH 1\nHEIGHT 1\nPOINTS 1\nDATA ascii\n1 2 3 4 5 6 7 1 2 3 4 5\n", false},
      {"data_kind.pcd", kFields + "WIDTH 1\nHEIGHT 1\nPOINTS 1\nDATA 7\n1 2 3 4 5 6 7 1 2 3 4 5\n", false},
      {"key_after_data.pcd", header("1") + "# note\n\nCOLUMNS\n1 2 3 4 5 6 7 1 2 3 4 5\n", false},
      {"data_no_kind.pcd", kFields + "WIDTH 1\nHEIGHT 1\nPOINTS 1\nDATA\n1 2 3 4 5 6 7 1 2 3 4 5\n", false},
      {"vertical_tab.pcd", kFields + "WIDTH 1\nHEIGHT 1\nPOINTS 1\nDATA\vascii\n1 2 3 4 5 6 7 1 2 3 4 5\n", false},
      {"blank_line.pcd", kFields + "WIDTH 1\n \nHEIGHT 1\nPOINTS 1\nDATA ascii\n1 2 3 4 5 6 7 1 2 3 4 5\n", false},
      {"empty_line.pcd", kFields + "WIDTH 1\n\nHEIGHT 1\nPOINTS 1\nDATA ascii\n1 2 3 4 5 6 7 1 2 3 4 5\n", true},
      {"key_after_data_vertical_tab.pcd", header("1") + "\vCOLUMNS\n1 2 3 4 5 6 7 1 2 3 4 5\n", false},
      // PCL sizes the cloud at POINTS and its rows at WIDTH, from the point
      // size known by then: 4 bytes a field before SIZE, 48 instead of 52.
      {"points_before_size.pcd", "FIELDS x y z r_xoy azimuth elevation v motion_state power snr radarId timestamp\n"
                                 "POINTS 1\nSIZE 4 4 4 4 4 4 4 4 4 4 4 8\nTYPE F F F F F F F U F F U F\nWIDTH 1\n"
                                 "HEIGHT 1\nDATA ascii\n1 2 3 4 5 6 7 1 2 3 4 5\n", false},
      {"width_before_size.pcd", "FIELDS x y z r_xoy azimuth elevation v motion_state power snr radarId timestamp\n"
                                "WIDTH 1\nSIZE 4 4 4 4 4 4 4 4 4 4 4 8\nTYPE F F F F F F F U F F U F\nHEIGHT 1\n"
                                "POINTS 1\nDATA ascii\n1 2 3 4 5 6 7 1 2 3 4 5\n", false},
      {"size_twice.pcd", kFields + "WIDTH 1\nHEIGHT 1\nPOINTS 1\nSIZE 4 4 4 4 4 4 4 4 4 4 4 8\nDATA ascii\n"
                                   "1 2 3 4 5 6 7 1 2 3 4 5\n", false},
      {"columns_after_fields.pcd", kFields + "COLUMNS x y z r_xoy azimuth elevation v motion_state power snr radarId "
                                             "timestamp\nWIDTH 1\nHEIGHT 1\nPOINTS 1\nDATA ascii\n"
                                             "1 2 3 4 5 6 7 1 2 3 4 5\n", false},
      {"type_and_count_last.pcd", "FIELDS x y z r_xoy azimuth elevation v motion_state power snr radarId timestamp\n"
                                  "SIZE 4 4 4 4 4 4 4 4 4 4 4 8\nWIDTH 1\nHEIGHT 1\nPOINTS 1\n"
                                  "TYPE F F F F F F F U F F U F\nCOUNT 1 1 1 1 1 1 1 1 1 1 1 1\nDATA ascii\n"
                                  "1 2 3 4 5 6 7 1 2 3 4 5\n", true},
  };
  for (const Case& c : cases)
  {
    // The temporary stream closes the file at the end of the statement, before it is screened.
    std::ofstream(dir + "/" + c.name) << c.content;
    // gtest streams the message only on failure, so the screen runs a second time just to print
    // its reason.
    EXPECT_EQ(pcdFileProblem(dir + "/" + c.name).empty(), c.ok) << c.name << ": " << pcdFileProblem(dir + "/" + c.name);
  }
  // A directory named like a PCD file must be refused by its file type alone.
  ASSERT_EQ(::mkdir((dir + "/sub.pcd").c_str(), 0755), 0);
  EXPECT_EQ(pcdFileProblem(dir + "/sub.pcd"), "not a regular file");
  // A missing path fails stat, so the reason is the system's text for errno.
  EXPECT_FALSE(pcdFileProblem(dir + "/missing.pcd").empty());
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

namespace
{
// n zero bytes packed as LZF: one literal zero, then back references to the
// byte before, at most 264 bytes each.
std::string zerosLzf(uint32_t n)
{
  // A control byte 0 means one literal byte, and that literal zero follows it. Every later zero is
  // copied from it.
  std::string out("\x00\x00", 2);
  for (--n; n > 0;)
  {
    const uint32_t run = n > 264 ? 264 : n;
    // A back reference keeps its length less 2 in the top three bits, and an offset byte 0 means
    // the previous byte. Longer runs set those bits to 7 and add a length byte of run - 9, so 264
    // is 0xE0 0xFF 0x00.
    if (run < 9)
      out += std::string{static_cast<char>((run - 2) << 5), '\0'};
    else
      out += std::string{static_cast<char>(0xE0), static_cast<char>(run - 9), '\0'};
    n -= run;
  }
  return out;
}

// The player's six-float layout, 24 bytes per point.
std::string fawHeader(const std::string& points, const std::string& data)
{
  // The SIZE words make 24 bytes a point, which pcdFileProblem multiplies POINTS by. PointFAW in
  // memory takes 32.
  return "VERSION 0.7\nFIELDS x y z intensity v id\nSIZE 4 4 4 4 4 4\nTYPE F F F F F F\nCOUNT 1 1 1 1 1 1\nWIDTH " +
         points +
         "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + points + "\nDATA " + data + "\n";
}

// The two little-endian size words that start compressed data.
std::string sizeWords(uint32_t packed, uint32_t unpacked)
{
  std::string out;
  // Least significant byte first, the order loadU32 reads back.
  for (uint32_t word : {packed, unpacked})
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((word >> shift) & 0xFF);
  return out;
}

// Compressed body: packed size, unpacked size, packed bytes.
std::string compressedBody(uint32_t unpackedBytes)
{
  // For 24000 bytes, one literal leaves 23999, which is 90 runs of 264 and one of 239, three bytes
  // each. The packed data is 2 + 91 * 3 = 275 bytes and the body is 283.
  const std::string packed = zerosLzf(unpackedBytes);
  return sizeWords(static_cast<uint32_t>(packed.size()), unpackedBytes) + packed;
}
}  // namespace

// Compressed data may be far smaller than the points it unpacks to.
TEST(PcdFileCheck, CompressedFilesAreMeasuredByWhatTheyUnpackTo)
{
  const std::string dir = radar_test_support::makeTempDir("pcd_check_lzf");
  struct Case
  {
    std::string name;
    std::string content;
    bool ok;
  };
  // packed_past_end announces 276 packed bytes where 275 follow. unpacked_short and unpacked_long
  // are off by one 24-byte point. packed_zero claims 24000 bytes from no packed data, beyond 88
  // times zero. no_points passes because 0 unpacked bytes match 0 points and fit in 0 packed.
  const std::vector<Case> cases{
      // 1000 zero points: 24000 bytes packed into well under 3000.
      {"zeros.pcd", fawHeader("1000", "binary_compressed") + compressedBody(24000), true},
      {"one.pcd", fawHeader("1", "binary_compressed") + compressedBody(24), true},
      {"huge.pcd", fawHeader("4000000000", "binary_compressed") + compressedBody(24000), false},
      // Uncompressed binary data holds every byte it announces.
      {"short_binary.pcd", fawHeader("1000", "binary") + std::string(200, '\0'), false},
      {"binary.pcd", fawHeader("10", "binary") + std::string(240, '\0'), true},
      // PCL reads header lines after DATA of every kind; a second DATA line
      // moves the data it reads.
      {"binary_data_twice.pcd", fawHeader("10", "binary") + "DATA binary\n" + std::string(240, '\0'), false},
      // The size words must agree with the header's points (1000 of 24
      // bytes) and with the file.
      {"unpacked_zero.pcd", fawHeader("1000", "binary_compressed") + sizeWords(zerosLzf(24000).size(), 0) +
                                zerosLzf(24000), false},
      {"unpacked_short.pcd", fawHeader("1000", "binary_compressed") + compressedBody(23976), false},
      {"unpacked_long.pcd", fawHeader("1000", "binary_compressed") + compressedBody(24024), false},
      {"packed_past_end.pcd", fawHeader("1000", "binary_compressed") + sizeWords(zerosLzf(24000).size() + 1, 24000) +
                                  zerosLzf(24000), false},
      {"packed_zero.pcd", fawHeader("1000", "binary_compressed") + sizeWords(0, 24000) + zerosLzf(24000), false},
      {"one_size_word.pcd", fawHeader("1000", "binary_compressed") + sizeWords(200, 24000).substr(0, 4), false},
      {"no_points.pcd", fawHeader("0", "binary_compressed") + sizeWords(0, 0), true},
  };
  for (const Case& c : cases)
  {
    // Binary mode keeps the NUL and high bytes of the size words and packed data as they are.
    std::ofstream(dir + "/" + c.name, std::ios::binary) << c.content;
    EXPECT_EQ(pcdFileProblem(dir + "/" + c.name).empty(), c.ok) << c.name << ": " << pcdFileProblem(dir + "/" + c.name);
  }
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// InitGoogleTest first takes gtest's own flags out of argc and argv.
int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
