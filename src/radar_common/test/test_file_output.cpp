// Output files on a disk that fills up: whole or absent, whole records in a
// log, one report per run of failures.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#include "radar_common/file_output.h"
#include "radar_test_support/small_disk.h"

using radar_common::AppendFile;
using radar_common::AtomicFile;
using radar_common::AtomicFileBuf;
using radar_common::FailureLatch;

namespace
{

// Reads the whole file as bytes. A missing file gives "".
std::string contents(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process may write files of at most `bytes` bytes (EFBIG beyond, with
// SIGXFSZ ignored) while the object lives.
class FileSizeLimit
{
public:
  // Only the soft limit is lowered, and the hard limit stays. With SIGXFSZ ignored, a write past
  // the limit fails with EFBIG instead of ending the process.
  explicit FileSizeLimit(rlim_t bytes)
  {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit and then the signal handler are restored in the reverse of the order they were
  // changed.
  ~FileSizeLimit()
  {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }

private:
  rlimit saved_{};
  sighandler_t previous_;
};

// The ways a disk runs out of room, each with the reason a write gives.
struct Fault
{
  const char* name;
  const char* reason;
};
// The reasons are the strerror texts of ENOSPC and EFBIG as AtomicFile::error() prints them.
const Fault kFaults[] = {{"full tmpfs", "No space left on device"}, {"file size limit", "File too large"}};

// A directory where files of more than about 64 KiB cannot be written, by
// the fault's means; empty when the fault cannot be made here.
class FaultyDir
{
public:
  // The small disk object is created for both faults. dir_ stays empty when the tmpfs cannot be
  // mounted, which forEachFault reports as a skip.
  explicit FaultyDir(const Fault& fault) : disk_(256 * 1024, "file_output")
  {
    if (std::string(fault.name) == "full tmpfs")
    {
      if (!disk_.mounted()) return;
      disk_.fill(64 * 1024);
      dir_ = disk_.dir();
    }
    else
    {
      dir_ = radar_test_support::makeTempDir("file_output");
      plainDir_ = dir_;
      // The limit lives as long as the FaultyDir, so the test body runs under it.
      limit_.reset(new FileSizeLimit(64 * 1024));
    }
  }
  ~FaultyDir()
  {
    // The limit is lifted before the rm command runs, so the child process does not inherit it.
    limit_.reset();
    if (!plainDir_.empty()) std::system(("rm -rf " + plainDir_).c_str());
  }
  const std::string& dir() const { return dir_; }
  std::string why() const { return disk_.why(); }
  // The entries a writer left, the filler aside.
  std::vector<std::string> left() const
  {
    std::vector<std::string> names = radar_test_support::directoryEntries(dir_);
    names.erase(std::remove(names.begin(), names.end(), "filler"), names.end());
    return names;
  }

private:
  radar_test_support::SmallDisk disk_;
  std::string dir_, plainDir_;
  std::unique_ptr<FileSizeLimit> limit_;
};

// Runs `test` in a faulty directory of every kind that can be made here.
void forEachFault(const std::function<void(const Fault&, const FaultyDir&)>& test)
{
  for (const Fault& fault : kFaults)
  {
    SCOPED_TRACE(fault.name);
    FaultyDir dir(fault);
    // A fault that cannot be made here is printed in gtest's skip format and the loop goes on to
    // the next one.
    if (dir.dir().empty())
      std::cout << "[  SKIPPED ] " << fault.name << ": " << dir.why() << std::endl;
    else
      test(fault, dir);
  }
}

}  // namespace

TEST(AtomicFile, AppearsOnlyWhenCommitted)
{
  const std::string dir = radar_test_support::makeTempDir("file_output");
  const std::string path = dir + "/out.txt";
  std::ofstream(path) << "old content\n";
  {
    AtomicFile file;
    ASSERT_TRUE(file.open(path)) << file.error();
    // The temporary sits beside the target, named with a leading dot.
    EXPECT_EQ(file.tempPath().find(dir + "/.out.txt."), 0u) << file.tempPath();
    ASSERT_TRUE(file.write("new ", 4));
    ASSERT_TRUE(file.write("content\n", 8));
    // The target keeps its old content while the new one is being written.
    EXPECT_EQ(contents(path), "old content\n") << "replaced before it was complete";
    ASSERT_TRUE(file.commit()) << file.error();
    EXPECT_EQ(file.size(), 12u);
  }
  EXPECT_EQ(contents(path), "new content\n");
  // After commit only the target remains and the temporary is gone.
  EXPECT_EQ(radar_test_support::directoryEntries(dir), std::vector<std::string>{"out.txt"});
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The umask is read by setting it and putting it back right away.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // A umask of 022 expects 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  {
    AtomicFile abandoned;
    ASSERT_TRUE(abandoned.open(dir + "/abandoned.txt"));
    abandoned.write("x", 1);
  }
  EXPECT_EQ(radar_test_support::directoryEntries(dir), std::vector<std::string>{"out.txt"});
  std::system(("rm -rf " + dir).c_str());
}

TEST(AtomicFile, RefusesWhatIsNoRegularFile)
{
  struct Case
  {
    const char* path;
    const char* error;
  };
  // /dev/full exists but is a character device, and /tmp is a directory. The missing directory
  // makes mkostemp fail with ENOENT.
  for (const Case& c : {Case{"/dev/full", "cannot write /dev/full: it exists and is not a regular file"},
                        Case{"/tmp", "cannot write /tmp: it is a directory"},
                        Case{"/nonexistent_dir_for_file_output/a.txt",
                             "cannot write /nonexistent_dir_for_file_output/a.txt: No such file or directory"}})
  {
    AtomicFile file;
    EXPECT_FALSE(file.open(c.path)) << c.path;
    EXPECT_EQ(file.error(), c.error);
    // commit after a failed open returns false because no descriptor is open.
    EXPECT_FALSE(file.commit());
  }
  struct stat st{};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  // Checks that the refused open did not replace /dev/full.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(AtomicFile, NothingIsLeftWhenTheDiskFills)
{
  // The small file takes 10000 bytes, which fits. The big file tries 20 times 10000 = 200000
  // bytes, far beyond the roughly 64 KiB of room.
  const std::string block(10000, 'b');
  forEachFault([&](const Fault& fault, const FaultyDir& dir) {
    {
      AtomicFile small;
      ASSERT_TRUE(small.open(dir.dir() + "/small.txt"));
      ASSERT_TRUE(small.write(block.data(), block.size()));
      ASSERT_TRUE(small.commit()) << small.error();
    }
    AtomicFile big;
    ASSERT_TRUE(big.open(dir.dir() + "/big.txt"));
    std::ostream out(new AtomicFileBuf(big));
    // The loop stops as soon as the stream goes bad after a refused write.
    for (int k = 0; k < 20 && out; ++k) out << block;
    EXPECT_FALSE(out.good());
    // The ostream does not own its buffer, so the buffer is deleted by hand.
    delete out.rdbuf();
    EXPECT_TRUE(big.failed());
    EXPECT_FALSE(big.commit());
    EXPECT_EQ(big.error(), "cannot write " + dir.dir() + "/big.txt: " + fault.reason);
    // The failed big file leaves nothing behind, and small.txt keeps its whole content.
    EXPECT_EQ(dir.left(), std::vector<std::string>{"small.txt"});
    EXPECT_EQ(contents(dir.dir() + "/small.txt"), block);
  });
}

TEST(AtomicFile, ReservedRoomStaysWritable)
{
  radar_test_support::SmallDisk disk(256 * 1024, "file_output");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  AtomicFile file;
  ASSERT_TRUE(file.open(disk.dir() + "/reserved.bin"));
  // 1 MiB cannot fit on a 256 KiB disk, so the reservation is refused with ENOSPC.
  EXPECT_FALSE(file.reserve(1024 * 1024)) << "more than the disk holds";
  EXPECT_EQ(errno, ENOSPC);
  ASSERT_TRUE(file.reserve(100 * 1024));
  // Once the disk is full, the 100 KiB written below can only land in the reserved blocks.
  disk.fill();
  const std::string block(50 * 1024, 'r');
  EXPECT_TRUE(file.write(block.data(), block.size()));
  EXPECT_TRUE(file.write(block.data(), block.size()));
  ASSERT_TRUE(file.commit()) << file.error();
  EXPECT_EQ(contents(disk.dir() + "/reserved.bin").size(), 2 * block.size());
  // The free bytes are checked after unfill against 256 KiB minus 2 times 50 KiB written minus 16
  // KiB, which is 140 KiB.
  disk.unfill();
  // The room reserved beyond what was written went back to the disk.
  EXPECT_GT(disk.freeBytes(), 256u * 1024 - 2 * block.size() - 16 * 1024);
}

TEST(AtomicFile, ReserveStopsAtTheFileSizeLimit)
{
  const std::string dir = radar_test_support::makeTempDir("file_output");
  AtomicFile file;
  ASSERT_TRUE(file.open(dir + "/limited.bin"));
  {
    FileSizeLimit limit(64 * 1024);
    // 65 KiB is above the 64 KiB limit and gives EFBIG before fallocate is tried, while 60 KiB
    // fits.
    EXPECT_FALSE(file.reserve(65 * 1024));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_TRUE(file.reserve(60 * 1024));
  }
  // discard removes the temporary, so the directory is empty afterwards.
  file.discard();
  EXPECT_TRUE(radar_test_support::directoryEntries(dir).empty());
  std::system(("rm -rf " + dir).c_str());
}

TEST(AppendFile, HoldsWholeRecordsThroughAFullDisk)
{
  // Each record is 1000 bytes, so 200 records are 200000 bytes. That is more than the roughly 64
  // KiB of room, so some appends must be refused.
  const std::string record = std::string(999, 'r') + "\n";
  forEachFault([&](const Fault&, const FaultyDir& dir) {
    const std::string path = dir.dir() + "/log.csv";
    AppendFile log;
    ASSERT_TRUE(log.open(path));
    size_t written = 0, refused = 0;
    for (int k = 0; k < 200; ++k)
    {
      if (log.append(record))
        ++written;
      else
        ++refused;
    }
    EXPECT_GT(written, 10u);
    EXPECT_GT(refused, 0u);
    // The file length is an exact multiple of the record size, so no partial record was left.
    EXPECT_EQ(contents(path).size(), written * record.size());
  });
}

TEST(AppendFile, GoesOnWhenRoomReturns)
{
  radar_test_support::SmallDisk disk(256 * 1024, "file_output");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  AppendFile log;
  ASSERT_TRUE(log.open(disk.dir() + "/log.csv"));
  ASSERT_TRUE(log.append("1,first\n"));
  disk.fill();
  const std::string big(8192, 'x');
  // On the full disk the 8193-byte record is refused. After unfill, the next record follows
  // "1,first\n" directly, with none of the refused bytes between.
  EXPECT_FALSE(log.append(big + "\n"));
  EXPECT_EQ(errno, ENOSPC);
  disk.unfill();
  ASSERT_TRUE(log.append("2,second\n"));
  EXPECT_EQ(contents(disk.dir() + "/log.csv"), "1,first\n2,second\n");
}

TEST(FailureLatch, ReportsTheFirstFailureAndTheRecovery)
{
  struct Step
  {
    bool ok;
    bool report;
    uint64_t run;
  };
  // Each step is an outcome, whether it should be reported, and the run count after it. A success
  // at the start reports nothing, and the first failure reports with run 1. Further failures count
  // 2 and 3, and the recovery reports while run stays 3. A new failure restarts at 1.
  const Step steps[] = {{true, false, 0}, {false, true, 1}, {false, false, 2}, {false, false, 3},
                        {true, true, 3},  {true, false, 3}, {false, true, 1},  {true, true, 1}};
  FailureLatch latch;
  int n = 0;
  for (const Step& s : steps)
  {
    SCOPED_TRACE("step " + std::to_string(n++));
    EXPECT_EQ(s.ok ? latch.succeeded() : latch.failed(), s.report);
    EXPECT_EQ(latch.failing(), !s.ok);
    EXPECT_EQ(latch.failuresInRun(), s.run);
  }
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
