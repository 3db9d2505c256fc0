// Output files that are whole or absent, and write errors told once with the
// path and the reason. No ROS.
//
// AtomicFile: a file that appears under its name only when it is complete.
// It is written under a hidden temporary name in the same directory
// (".NAME.XXXXXX", which no reader of NAME's kind lists) and renamed when
// committed; a failed or abandoned file is removed.
//
// AppendFile: a log that stays open; each append lands whole or not at all,
// so the file holds whole records only, also after a full disk.
//
// FailureLatch: the first failure of a run of failures is the one to report,
// and the first success after it the one to report as the recovery.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

namespace radar_common
{

// "cannot write PATH: REASON" (REASON from errno's text).
std::string writeErrorText(const std::string& path, int errorNumber);

class AtomicFile
{
public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file for `path`. False with error() otherwise,
  // also when `path` names something other than a regular file.
  bool open(const std::string& path);
  // Appends (buffered). False once any write has failed; nothing more is
  // written then.
  bool write(const void* data, size_t size);
  // Writes what is buffered, closes and renames the file to its name.
  // False with error() otherwise; the temporary file is then removed.
  bool commit();
  // Removes the temporary file (nothing when committed or never opened).
  void discard();

  // For a writer of its own: the temporary file's name (to open it by name,
  // as rosbag does) or descriptor (to write through a duplicate of it). The
  // writer's errors are recorded with fail().
  const std::string& tempPath() const { return tempPath_; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  void fail(int errorNumber);

  // Makes sure the disk blocks of the first `end` bytes are allocated,
  // without changing the file's size, so that writes up to there cannot run
  // out of space. False with errno set when there is no room (EFBIG when the
  // process's file size limit is below `end`). Where the file system cannot
  // allocate ahead, the free space is checked instead. commit() gives the
  // blocks past the end of the file back.
  bool reserve(uint64_t end);

  bool isOpen() const { return fd_ >= 0; }
  bool failed() const { return errorNumber_ != 0; }
  int errorNumber() const { return errorNumber_; }
  // "cannot write PATH: REASON", empty while nothing failed.
  std::string error() const;
  // Bytes handed to write() that were accepted.
  uint64_t size() const { return size_; }

private:
  bool flushBuffer();
  bool fail(int errorNumber, bool keepFile);

  std::string path_, tempPath_;
  int fd_ = -1;
  int errorNumber_ = 0;
  std::string reason_;  // instead of errno's text
  uint64_t size_ = 0;
  uint64_t reserved_ = 0;
  std::vector<char> buffer_;
};

// A std::streambuf over an AtomicFile, for writers of std::ostream. A failed
// write sets the stream's badbit.
class AtomicFileBuf : public std::streambuf
{
public:
  explicit AtomicFileBuf(AtomicFile& file) : file_(file) {}

protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
  AtomicFile& file_;
};

class AppendFile
{
public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Creates or truncates the file at `path`. False with errno set otherwise.
  bool open(const std::string& path);
  // Appends `text` whole. A write that fails part way is taken back, so the
  // file ends after the previous append. False with errno set otherwise.
  bool append(const std::string& text);
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

private:
  std::string path_;
  int fd_ = -1;
  off_t end_ = 0;
};

class FailureLatch
{
public:
  // A failure: true when it is the first since the last success (report it).
  bool failed();
  // A success: true when it ends a run of failures (report the recovery).
  bool succeeded();
  bool failing() const { return failing_; }
  // Failures in the current (or last) run.
  uint64_t failuresInRun() const { return run_; }

private:
  bool failing_ = false;
  uint64_t run_ = 0;
};

}  // namespace radar_common
