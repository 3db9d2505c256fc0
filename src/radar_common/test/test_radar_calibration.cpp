// Calibration file reader.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include <radar_test_support/processes.h>

#include "radar_common/radar_calibration.h"

namespace
{
// What the caller puts into every entry before reading; entries the file
// does not name must come back unchanged.
RadarCalibConfig_ sentinel()
{
  // Minus 99 differs from every value the cases expect, and valid is false while every written
  // entry comes back true, so any write to an entry shows up in at least one field.
  RadarCalibConfig_ c;
  c.valid = false;
  c.x = c.y = c.z = c.yaw = c.pitch = c.roll = -99.0f;
  return c;
}

// Callers pass angles already in radians, as degrees times kDeg, because the reader is expected to
// store radians.
RadarCalibConfig_ entry(float x, float y, float z, float yaw, float pitch, float roll)
{
  RadarCalibConfig_ c;
  c.valid = true;
  c.x = x;
  c.y = y;
  c.z = z;
  c.yaw = yaw;
  c.pitch = pitch;
  c.roll = roll;
  return c;
}

// EXPECT_FLOAT_EQ allows a few units in the last place, so 4 * kDeg here matches the reader's own
// degree conversion without exact equality; where names the case, the source and the entry on
// failure.
void expectEntry(const RadarCalibConfig_& want, const RadarCalibConfig_& got, const std::string& where)
{
  EXPECT_EQ(want.valid, got.valid) << where;
  EXPECT_FLOAT_EQ(want.x, got.x) << where;
  EXPECT_FLOAT_EQ(want.y, got.y) << where;
  EXPECT_FLOAT_EQ(want.z, got.z) << where;
  EXPECT_FLOAT_EQ(want.yaw, got.yaw) << where;
  EXPECT_FLOAT_EQ(want.pitch, got.pitch) << where;
  EXPECT_FLOAT_EQ(want.roll, got.roll) << where;
}

// Entries missing from written must still equal sentinel() after the read, so a case with an empty
// map asserts that nothing was written.
struct FileCase
{
  const char* name;
  std::string content;
  std::string console;                         // exact standard output
  std::map<int, RadarCalibConfig_> written;    // entries the file sets
};

// Radians per degree, pi over 180 as a float, so 90 * kDeg gives the 1.5707964 expected for "90
// degrees".
const float kDeg = 0.017453292f;
}  // namespace

TEST(RadarCalibration, LineCases)
{
  // The cases expect these rules. Indexes 0 to 5 are accepted, while 6, -1 and 9 are refused. A
  // missing number means entry 0. The '=' and six finite numbers are required. Text after '#' or
  // after the sixth number is ignored. Blanks may follow commas but not precede them. A refused
  // line prints its key with "parameter format abnormal", costs only that line and still returns
  // 0. A later line for the same index overwrites an earlier one.
  const FileCase cases[] = {
      {"comment after the values", "Radar4D_0=1,2,3,4,5,6 # front radar\n", "", {}},
      {"comment line", "# Radar4D_0=1,2,3,4,5,6\n", "", {}},
      {"line without the key", "Radar3D_1=1,2,3,4,5,6\n", "", {}},
      {"blanks after commas", "Radar4D_1=1, 2, 3, 4, 5, 6\n", "",
       {{1, entry(1, 2, 3, 4 * kDeg, 5 * kDeg, 6 * kDeg)}}},
      {"blank before a comma", "Radar4D_1=1 ,2,3,4,5,6\n", "Radar4D_1 parameter format abnormal\n", {}},
      {"radar 6", "Radar4D_6=0,0,0,0,0,0\n", "Radar4D_6 parameter format abnormal\n", {}},
      {"radar 5 is the last one", "Radar4D_5=0,0,0,0,0,1\n", "", {{5, entry(0, 0, 0, 0, 0, kDeg)}}},
      {"negative radar number", "Radar4D_-1=0,0,0,0,0,0\n", "Radar4D_-1 parameter format abnormal\n", {}},
      {"missing number is radar 0", "Radar4D_=0,0,1,0,0,0\n", "", {{0, entry(0, 0, 1, 0, 0, 0)}}},
      {"missing =", "Radar4D_3 0,0,0,0,0,0\n", "Radar4D_3 parameter format abnormal\n", {}},
      {"five numbers", "Radar4D_3=0,0,0,0,0\n", "Radar4D_3 parameter format abnormal\n", {}},
      {"not a finite number", "Radar4D_3=nan,0,0,0,0,0\n", "Radar4D_3 parameter format abnormal\n", {}},
      {"90 degrees", "Radar4D_4=0,0,0,90,0,0\n", "", {{4, entry(0, 0, 0, 1.5707964f, 0, 0)}}},
      {"last line without line end", "Radar4D_2=3.5,0,0.6,180,0,0", "",
       {{2, entry(3.5f, 0, 0.6f, 3.1415927f, 0, 0)}}},
      {"later line overwrites", "Radar4D_2=1,1,1,0,0,0\nRadar4D_2=2,2,2,0,0,0\n", "", {{2, entry(2, 2, 2, 0, 0, 0)}}},
      {"text after the sixth number", "  Radar4D_0 = -1.5,2,3,0,0,0 front\r\n", "", {{0, entry(-1.5f, 2, 3, 0, 0, 0)}}},
      {"bad line costs only that line", "Radar4D_9=0,0,0,0,0,0\nRadar4D_1=7,0,0,0,0,0\n",
       "Radar4D_9 parameter format abnormal\n", {{1, entry(7, 0, 0, 0, 0, 0)}}},
      {"empty file", "", "", {}},
  };

  // The directory stays until after the path cases, because one of them reads the directory
  // itself.
  const std::string dir = radar_test_support::makeTempDir("calib_test");
  // Every case read from a file by its path, and from a stream over the
  // same bytes in memory.
  for (const FileCase& c : cases)
  {
    const std::string path = dir + "/radar.conf";
    // Truncation keeps no tail of a longer earlier case in the shared file.
    std::ofstream(path, std::ios::trunc) << c.content;
    // fmemopen needs a writable buffer, so a mutable copy is kept alive for as long as the stream
    // is open.
    std::string bytes = c.content;

    for (const bool fromFile : {true, false})
    {
      const std::string where = std::string(c.name) + (fromFile ? ", file" : ", stream");
      RadarCalibConfigSet_ set;
      // Each of the two reads of a case starts from fresh sentinels, so the stream read cannot
      // pass on what the file read wrote.
      for (RadarCalibConfig_& e : set.entries) e = sentinel();
      testing::internal::CaptureStdout();
      // Minus 2 is neither 0 nor -1, so a failed fmemopen also fails the result check instead of
      // passing.
      int result = -2;
      if (fromFile)
      {
        result = readRadarCalibrationConfig(path.c_str(), &set);
      }
      else
      {
        FILE* stream = fmemopen(&bytes[0], bytes.size(), "r");
        EXPECT_NE(nullptr, stream) << where;
        if (stream)
        {
          result = readRadarCalibrationLines(stream, &set);
          fclose(stream);
        }
      }
      // Flushing moves any text still in stdout's buffer into the capture before it is taken.
      fflush(stdout);
      const std::string console = testing::internal::GetCapturedStdout();

      EXPECT_EQ(0, result) << where;
      EXPECT_EQ(c.console, console) << where;
      // All kRadarCalibCount entries are checked, not just the written ones, so a write to the
      // wrong index fails as well.
      for (int i = 0; i < static_cast<int>(kRadarCalibCount); ++i)
      {
        const auto it = c.written.find(i);
        expectEntry(it == c.written.end() ? sentinel() : it->second, set.entries[i],
                    where + ", entry " + std::to_string(i));
      }
    }
    std::remove(path.c_str());
  }

  struct PathCase
  {
    const char* name;
    std::string path;
    std::string console;
  };
  // Each unreadable path prints its own message, returns -1 and must leave every entry at its
  // sentinel.
  const PathCase pathCases[] = {
      {"directory", dir, "error mode\n"},
      {"missing file", dir + "/missing.conf", "can not access " + dir + "/missing.conf\n"},
  };
  for (const PathCase& c : pathCases)
  {
    RadarCalibConfigSet_ set;
    for (RadarCalibConfig_& e : set.entries) e = sentinel();
    testing::internal::CaptureStdout();
    const int result = readRadarCalibrationConfig(c.path.c_str(), &set);
    fflush(stdout);
    EXPECT_EQ(c.console, testing::internal::GetCapturedStdout()) << c.name;
    EXPECT_EQ(-1, result) << c.name;
    for (const RadarCalibConfig_& e : set.entries) expectEntry(sentinel(), e, c.name);
  }
  rmdir(dir.c_str());

  // Null arguments to either function return -1 with the same message.
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, readRadarCalibrationConfig(nullptr, nullptr));
  fflush(stdout);
  EXPECT_EQ("please pass correct parameters!\n", testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, readRadarCalibrationLines(nullptr, nullptr));
  fflush(stdout);
  EXPECT_EQ("please pass correct parameters!\n", testing::internal::GetCapturedStdout());
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
