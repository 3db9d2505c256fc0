// Directory listing, playback order and pause state of the player.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <radar_common/file_output.h>
#include <radar_test_support/processes.h>

#include "pcd_player/pcd_listing.h"
#include "pcd_player/playback.h"

namespace
{
// Each test gets a fresh temporary directory, which TearDown removes again; the status of rm -rf
// is checked, so a directory that cannot be removed fails the test.
class PlaybackDirectory : public ::testing::Test
{
protected:
  void SetUp() override { dir = radar_test_support::makeTempDir("pcd_listing"); }
  void TearDown() override { EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0); }

  // Creates or truncates a one-line file; only its name matters to the listing.
  void touch(const std::string& name) { std::ofstream(dir + "/" + name) << "x\n"; }

  // Lists the fixture directory and returns what was found. A false return fails the test with the
  // reported error, but the vector is still returned so the caller's size check reports too.
  std::vector<PcdFile> list()
  {
    std::vector<PcdFile> files;
    std::string error;
    EXPECT_TRUE(listPcdFiles(dir, files, error)) << error;
    return files;
  }

  std::string dir;
};
}  // namespace

TEST_F(PlaybackDirectory, OnlyLowerCasePcdNamesInByteOrder)
{
  // Only the three names ending in exactly ".pcd" are expected. "x.PCD", "pcd", ".pc" and
  // "b.pcd.bak" show that the suffix match is exact and case-sensitive.
  for (const char* name : {"3.pcd", "1.pcd", "2.pcd", "notes.txt", "x.PCD", "pcd", "a", ".pc", "b.pcd.bak"}) touch(name);
  const std::vector<PcdFile> files = list();
  ASSERT_EQ(files.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k)
  {
    // For k = 0 the stamp is "1", the name "1.pcd" and wholeName dir + "/1.pcd": the stamp is the
    // name without ".pcd", and the list comes out sorted.
    const std::string stamp = std::to_string(k + 1);
    EXPECT_EQ(files[k].name, stamp + ".pcd");
    EXPECT_EQ(files[k].stamp, stamp);
    EXPECT_EQ(files[k].wholeName, dir + "/" + stamp + ".pcd");
  }
}

TEST_F(PlaybackDirectory, EachStampStaysWithItsFile)
{
  // Sorted on their own, the stamps ("1" < "1.5") and the names ("1.5.pcd" <
  // "1.pcd") come out in different orders.
  for (const char* name : {"1.pcd", "1.5.pcd", "10.250000.pcd", "10.pcd"}) touch(name);
  const std::vector<PcdFile> files = list();
  ASSERT_EQ(files.size(), 4u);
  // Byte order: "1.5.pcd" precedes "1.pcd" because '5' is below 'p'. "1.pcd" precedes
  // "10.250000.pcd" because '.' is below '0'. "10.250000.pcd" precedes "10.pcd" because '2' is
  // below 'p'.
  const std::vector<std::string> names{"1.5.pcd", "1.pcd", "10.250000.pcd", "10.pcd"};
  for (std::size_t k = 0; k < files.size(); ++k)
  {
    EXPECT_EQ(files[k].name, names[k]);
    // The stamp must be its own file's name minus ".pcd", so the sort moved stamps and names
    // together rather than ordering each list on its own.
    EXPECT_EQ(files[k].stamp + ".pcd", files[k].name);
    EXPECT_EQ(files[k].wholeName, dir + "/" + files[k].name);
  }
}

// The recorder and the converter write each file under a temporary name and
// rename it when complete: a player listing the folder meanwhile sees no
// file half written.
TEST_F(PlaybackDirectory, AFileBeingWrittenIsNotListed)
{
  touch("1.pcd");
  // Between open/write and commit, 2.pcd must not appear in the listing. After commit it is listed
  // and sorts after 1.pcd.
  radar_common::AtomicFile file;
  ASSERT_TRUE(file.open(dir + "/2.pcd"));
  ASSERT_TRUE(file.write("# .PCD v0.7", 11));
  std::vector<PcdFile> files = list();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "1.pcd");
  ASSERT_TRUE(file.commit()) << file.error();
  files = list();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].name, "2.pcd");
}

TEST_F(PlaybackDirectory, UnreadableDirectoryIsAnError)
{
  // The vector starts with a stale entry, so the test also proves that a failed listing empties
  // the output.
  std::vector<PcdFile> files{{"a.pcd", "a", "x/a.pcd"}};
  std::string error;
  EXPECT_FALSE(listPcdFiles(dir + "/missing", files, error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(files.empty());

  // A regular file given as the directory must fail with a message as well.
  touch("file.pcd");
  error.clear();
  EXPECT_FALSE(listPcdFiles(dir + "/file.pcd", files, error));
  EXPECT_FALSE(error.empty());
}

TEST(PlaybackOrder, EveryFileIncludingTheLastThenFromTheStart)
{
  // Each case gives a file count and the first indices expected. The loop stops when nextPlayIndex
  // returns an index not below count, or when enough indices are collected.
  struct Case
  {
    std::size_t count;
    std::vector<std::size_t> order;  // indices played, starting at 0
  };
  const std::vector<Case> cases{
      {1, {0}},
      {2, {0, 1, 0, 1, 0}},
      {3, {0, 1, 2, 0, 1, 2, 0}},
  };
  for (const Case& c : cases)
  {
    std::vector<std::size_t> played;
    // The end of playback shows only through `i < c.count`. With 2 files, index 1 is followed by 0
    // again; with 1 file, the next index is 1, which ends the loop after a single entry.
    for (std::size_t i = 0; i < c.count && played.size() < c.order.size(); i = nextPlayIndex(i, c.count))
      played.push_back(i);
    EXPECT_EQ(played, c.order) << c.count << " files";
  }
  EXPECT_EQ(nextPlayIndex(0, 1), 1u);  // a single file ends playback
}

TEST(PauseState, LogsOnlyOnChange)
{
  // A key sent, the value kk must have afterwards, and the text expected back, or nullptr when
  // nothing is logged.
  struct Step
  {
    const char* key;
    int kk;
    const char* logged;
  };
  // "continue" while not paused and the unknown keys "" and "x" change nothing and log nothing. A
  // repeated "pause" or "continue" logs nothing the second time.
  const std::vector<Step> steps{
      {"continue", 0, nullptr}, {"", 0, nullptr},    {"pause", 1, "pause"}, {"pause", 1, nullptr},
      {"x", 1, nullptr},        {"continue", 0, "continue"}, {"continue", 0, nullptr}, {"pause", 1, "pause"},
  };
  int kk = 0, preKk = 0;
  for (std::size_t k = 0; k < steps.size(); ++k)
  {
    // applyKeyCommand updates kk and preKk in place and returns the text to log, or nullptr. After
    // every call preKk must equal kk.
    const char* logged = applyKeyCommand(steps[k].key, kk, preKk);
    EXPECT_EQ(kk, steps[k].kk) << "step " << k;
    EXPECT_EQ(preKk, kk) << "step " << k;
    EXPECT_STREQ(logged, steps[k].logged) << "step " << k;
  }
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
