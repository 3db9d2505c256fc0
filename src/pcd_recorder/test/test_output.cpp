// The recorder's output folder and its warnings about missing radars.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pcd_recorder/absence_reports.h"
#include "pcd_recorder/output_folder.h"

namespace
{

// mkdtemp fills in the XXXXXX of the local pattern, which is copied out before returning; on
// failure the test fails and /tmp is used instead.
std::string tempDir()
{
  char pattern[] = "/tmp/pcd_output_XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  EXPECT_NE(dir, nullptr);
  return dir ? dir : "/tmp";
}

bool isDirectory(const std::string& path)
{
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(OutputFolder, HomeExpansion)
{
  // root's home comes from the password database, so the ~root cases hold on any machine.
  const passwd* root = ::getpwuid(0);
  ASSERT_NE(root, nullptr);
  const std::string rootHome = root->pw_dir;
  const struct
  {
    const char* path;
    const char* home;
    std::string expanded;
  } cases[] = {
      {"~/data", "/home/ann", "/home/ann/data"},
      {"~", "/home/ann", "/home/ann"},
      {"~/", "/home/ann", "/home/ann/"},
      {"~/rec/run", "/tmp/h", "/tmp/h/rec/run"},
      {"/data/rec", "/home/ann", "/data/rec"},
      {"rec/~/x", "/home/ann", "rec/~/x"},
      {"~/data", nullptr, "~/data"},
      {"~/data", "", "~/data"},
      {"~root/data", "/home/ann", rootHome + "/data"},
      {"~root", "/home/ann", rootHome},
      {"~no_such_user_here/data", "/home/ann", "~no_such_user_here/data"},
      {"", "/home/ann", ""},
  };
  // By these cases, expandHome replaces a leading ~ or ~/ with home and ~name with that user's
  // home. It leaves the path as it is when home is null or empty, the user is unknown, or the ~ is
  // not first.
  for (const auto& c : cases) EXPECT_EQ(expandHome(c.path, c.home), c.expanded) << c.path;
}

TEST(OutputFolder, CreatedWithItsParentsAndChecked)
{
  const std::string dir = tempDir();
  // A plain file for the not-a-directory cases.
  std::ofstream(dir + "/a_file") << "x";
  const struct
  {
    std::string path;
    bool ok;
    std::string error;  // start of the reason
  } cases[] = {
      {dir + "/rec/run/today", true, ""},
      {dir + "/rec/run/today", true, ""},  // already there
      {dir + "/trailing/", true, ""},
      {dir, true, ""},
      {dir + "/a_file", false, dir + "/a_file is not a directory"},
      {dir + "/a_file/below", false, "cannot create " + dir + "/a_file/below: Not a directory"},
      {"", false, "the path is empty"},
  };
  for (const auto& c : cases)
  {
    std::string error;
    EXPECT_EQ(prepareOutputFolder(c.path, error), c.ok) << c.path << ": " << error;
    // Only the start of the message is compared, so an empty expected text matches any message.
    EXPECT_EQ(error.compare(0, c.error.size(), c.error), 0) << c.path << ": " << error;
    if (c.ok)
    {
      EXPECT_TRUE(isDirectory(c.path)) << c.path;
    }
  }
  // The check leaves nothing behind.
  EXPECT_EQ(std::system(("test -z \"$(ls -A " + dir + "/rec/run/today)\"").c_str()), 0);
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// With a 10 s interval, radar 2 is reported every ten seconds to the end and radar 1 until it
// delivers at 25. The lost-frames warning comes at 0, 10, 20 and 30.
TEST(AbsenceReports, AbsentRadarsAreThrottledMissingOnesAreNot)
{
  // Radar 0 delivers from the start, radar 1 from 25 s on, radar 2 never;
  // radar 0 misses the cycle at 30 s. Cycles every second.
  AbsenceReports reports(10.0);
  std::vector<double> lostAt, noData1At, noData2At, noData0At;
  for (int t = 0; t < 40; ++t)
  {
    const bool delivered[AbsenceReports::kRadarCount] = {t != 30, t >= 25, false, true, true, true};
    reports.noteDelivered(delivered);
    if (reports.reportLostFrames(delivered, t)) lostAt.push_back(t);
    if (!delivered[0] && reports.reportNoData(0, t)) noData0At.push_back(t);
    if (!delivered[1] && reports.reportNoData(1, t)) noData1At.push_back(t);
    if (reports.reportNoData(2, t)) noData2At.push_back(t);
  }
  EXPECT_EQ(noData2At, (std::vector<double>{0, 10, 20, 30}));
  EXPECT_EQ(noData1At, (std::vector<double>{0, 10, 20}));
  EXPECT_EQ(noData0At, (std::vector<double>{30})) << "a radar that delivered before is reported at once";
  EXPECT_EQ(lostAt, (std::vector<double>{0, 10, 20, 30}));
}

// Radar 1 delivered once, so its absence is reported every cycle, at 1, 2 and 3 s, and is not held
// back by the 10 s interval.
TEST(AbsenceReports, LostFramesOfASeenRadarEveryCycle)
{
  AbsenceReports reports(10.0);
  const bool both[AbsenceReports::kRadarCount] = {true, true, false, false, false, false};
  const bool onlyFirst[AbsenceReports::kRadarCount] = {true, false, false, false, false, false};
  reports.noteDelivered(both);
  for (int t = 1; t < 4; ++t)
  {
    reports.noteDelivered(onlyFirst);
    EXPECT_TRUE(reports.reportLostFrames(onlyFirst, t)) << t;
    EXPECT_TRUE(reports.reportNoData(1, t)) << t;
  }
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
