/*
 * Writes output files so that a full disk or a size limit leaves no half-written result.
 * AtomicFile writes to a hidden temporary beside the target and buffers small writes. Its commit
 * flushes, trims blocks reserved ahead, closes and renames over the target; on any failure the
 * temporary is unlinked, so the target holds its old content or the whole new one. The call order
 * is open, then write and reserve, then commit or discard, and the destructor discards. AppendFile
 * writes each record at a tracked end offset and truncates back after a partial write, so its log
 * holds only whole records. FailureLatch turns a run of failures into one report at its start and
 * one at recovery.
 */
#include "radar_common/file_output.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace radar_common
{
namespace
{

// Writes that would overflow this 64 KiB buffer flush it first, and writes of at least this size
// go straight to the file.
constexpr size_t kBufferBytes = 1 << 16;

// Writes all of `size` bytes at `offset` (or at the file position when
// `offset` is negative). False with errno set otherwise.
bool writeAll(int fd, const char* data, size_t size, off_t offset)
{
  while (size > 0)
  {
    const ssize_t n = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
    // write and pwrite may take fewer bytes than asked or be interrupted, so the loop retries on
    // EINTR and continues from where the last call stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
    {
      // A call that writes zero bytes makes no progress; it is reported as ENOSPC so the caller
      // still gets a reason.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    // pwrite does not move the file position, so the offset is advanced by hand: at offset 100
    // with 30 of 100 bytes written, the remaining 70 go to offset 130.
    if (offset >= 0) offset += n;
  }
  return true;
}

// Whether the file size limit of the process (RLIMIT_FSIZE) allows `end` bytes.
bool withinFileSizeLimit(uint64_t end)
{
  rlimit limit{};
  // If getrlimit fails or there is no limit, the write is allowed. Under a 64 KiB limit an end of
  // 66560 bytes (65 KiB) is refused and an end of 61440 bytes is allowed.
  return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || end <= limit.rlim_cur;
}

// The process's umask, read without changing it (umask() sets it, which
// would race with other threads creating files).
mode_t processUmask()
{
  std::ifstream status("/proc/self/status");
  // The status line is octal text, so "Umask:\t0022" gives 022. strtoul skips the tab before the
  // digits.
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, 6, "Umask:") == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  // Used only when /proc gives no Umask line. umask returns the previous mask, which is put back
  // at once.
  const mode_t current = ::umask(022);
  ::umask(current);
  return current;
}

std::string directoryOf(const std::string& path)
{
  // The trailing slash is kept so the result can be concatenated directly: "a/b.txt" gives "a/",
  // and "b.txt" gives "".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string writeErrorText(const std::string& path, int errorNumber)
{
  return "cannot write " + path + ": " + std::strerror(errorNumber);
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(const std::string& path)
{
  // Any earlier temporary is removed and all state is reset, so one AtomicFile can be opened again
  // after a commit or failure.
  discard();
  path_ = path;
  errorNumber_ = 0;
  size_ = 0;
  reserved_ = 0;
  reason_.clear();
  // A rename would replace a device or a directory by a plain file.
  struct stat existing{};
  // A failed stat, as when the target does not exist yet, is allowed. Only an existing non-regular
  // entry is refused, and reason_ holds the text that error() shows for it.
  if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
  {
    reason_ = S_ISDIR(existing.st_mode) ? "it is a directory" : "it exists and is not a regular file";
    return fail(EEXIST, false);
  }
  // "/data/out.txt" gets "/data/.out.txt.XXXXXX" in the same directory, so the later rename does
  // not cross file systems. mkostemp replaces the X characters with a unique suffix, and O_CLOEXEC
  // keeps the descriptor out of child processes.
  std::string temp = directoryOf(path) + "." + nameOf(path) + ".XXXXXX";
  fd_ = ::mkostemp(&temp[0], O_CLOEXEC);
  // keepFile false discards at once. A missing directory fails here with ENOENT.
  if (fd_ < 0) return fail(errno, false);
  tempPath_ = temp;
  // mkstemp makes the file private; give it the mode a plain creation gives.
  ::fchmod(fd_, 0666 & ~processUmask());
  buffer_.clear();
  buffer_.reserve(kBufferBytes);
  return true;
}

bool AtomicFile::write(const void* data, size_t size)
{
  // The first failure latches, so every later write returns false without touching the file.
  if (fd_ < 0 || failed()) return false;
  const char* bytes = static_cast<const char*>(data);
  // Flushing first keeps the bytes in order. With 60 KiB buffered and 10 KiB arriving, the 60 KiB
  // are written and the 10 KiB are buffered. A block of 64 KiB or more goes out after the flush.
  if (buffer_.size() + size > kBufferBytes && !flushBuffer()) return false;
  if (size >= kBufferBytes)
  {
    // keepFile true leaves the temporary in place until commit or discard removes it.
    if (!writeAll(fd_, bytes, size, -1)) return fail(errno, true);
  }
  else
  {
    buffer_.insert(buffer_.end(), bytes, bytes + size);
  }
  // size_ counts every accepted byte, whether buffered or written. In the test, "new " and
  // "content\n" give 12.
  size_ += size;
  return true;
}

bool AtomicFile::flushBuffer()
{
  if (buffer_.empty()) return true;
  const bool written = writeAll(fd_, buffer_.data(), buffer_.size(), -1);
  // The buffer is emptied even after a failed write. `written || fail(...)` either returns true or
  // records errno and returns false.
  buffer_.clear();
  return written || fail(errno, true);
}

bool AtomicFile::reserve(uint64_t end)
{
  if (fd_ < 0) return false;
  // reserved_ only grows, so a request at or below it costs nothing.
  if (end <= reserved_) return true;
  if (!withinFileSizeLimit(end))
  {
    // The refusal is not passed to fail, so the file stays usable and the caller may still write
    // to it.
    errno = EFBIG;
    return false;
  }
  // FALLOC_FL_KEEP_SIZE allocates blocks from offset 0 up to end without changing the visible
  // size. Later writes into that room cannot run out of space.
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(end)) == 0)
  {
    reserved_ = end;
    return true;
  }
  // Other errors, such as ENOSPC, return false with fallocate's errno. Only "not supported" falls
  // through to a free-space check.
  if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
  // No allocation ahead on this file system: the free space has to do.
  struct statvfs fs{};
  struct stat st{};
  // If the file system cannot be queried, the reservation is let through.
  if (::fstatvfs(fd_, &fs) != 0 || ::fstat(fd_, &st) != 0) return true;
  const uint64_t now = static_cast<uint64_t>(st.st_size);
  // Only the growth beyond the current size is compared with the free space, which is f_bavail
  // times f_frsize. Reserving 1 MiB for an empty file with 200 KiB free gives ENOSPC. reserved_ is
  // not raised on this path.
  if (end > now && end - now > static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize)
  {
    errno = ENOSPC;
    return false;
  }
  return true;
}

// Records the error but keeps the temporary file.
void AtomicFile::fail(int errorNumber) { fail(errorNumber, true); }

bool AtomicFile::fail(int errorNumber, bool keepFile)
{
  // Only the first error number is kept, and a zero is stored as EIO, so a recorded failure always
  // has a nonzero number.
  if (errorNumber_ == 0) errorNumber_ = errorNumber != 0 ? errorNumber : EIO;
  if (!keepFile) discard();
  return false;
}

std::string AtomicFile::error() const
{
  if (!failed()) return std::string();
  // reason_ is set only by open's check of an existing entry. Otherwise the text comes from
  // strerror, as in "cannot write /x/big.txt: No space left on device".
  return reason_.empty() ? writeErrorText(path_, errorNumber_) : "cannot write " + path_ + ": " + reason_;
}

bool AtomicFile::commit()
{
  if (fd_ < 0) return false;
  // A failed flush records its error, which the checks below then see.
  if (!failed()) flushBuffer();
  if (!failed() && reserved_ > 0)
  {
    // Blocks allocated ahead and not written go back to the disk.
    struct stat st{};
    // Truncating to the current size returns the blocks fallocate placed beyond the written end.
    if (::fstat(fd_, &st) == 0) ::ftruncate(fd_, st.st_size);
  }
  const int fd = fd_;
  // fd_ is cleared before close, so the descriptor is not closed again by discard whether close
  // succeeds or not.
  fd_ = -1;
  // close can report a delayed write error, which must stop the rename.
  if (::close(fd) != 0) fail(errno, true);
  // rename replaces the target in one step, so readers see either the old file or the whole new
  // one.
  if (!failed() && ::rename(tempPath_.c_str(), path_.c_str()) != 0) fail(errno, true);
  if (failed())
  {
    ::unlink(tempPath_.c_str());
    // Clearing the path means a later discard, including the destructor's, has nothing left to
    // unlink.
    tempPath_.clear();
    return false;
  }
  tempPath_.clear();
  return true;
}

void AtomicFile::discard()
{
  // Each resource is reset after release, so discard can run any number of times.
  if (fd_ >= 0)
  {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
  buffer_.clear();
}

AtomicFileBuf::int_type AtomicFileBuf::overflow(int_type c)
{
  // An eof argument asks only for a flush, so nothing is written and a non-eof value is returned.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  // Each byte goes through write and is buffered there. A refusal returns eof, which makes the
  // ostream set badbit.
  return file_.write(&byte, 1) ? c : traits_type::eof();
}

std::streamsize AtomicFileBuf::xsputn(const char* s, std::streamsize n)
{
  // A refusal returns 0, so the stream treats nothing as taken and goes bad.
  return file_.write(s, static_cast<size_t>(n)) ? n : 0;
}

AppendFile::~AppendFile()
{
  if (fd_ >= 0) ::close(fd_);
}

bool AppendFile::open(const std::string& path)
{
  // Reopening closes the previous descriptor. O_TRUNC empties the file, so an end_ of 0 matches
  // it, and 0666 is narrowed by the umask.
  if (fd_ >= 0) ::close(fd_);
  path_ = path;
  end_ = 0;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

bool AppendFile::append(const std::string& text)
{
  if (fd_ < 0)
  {
    errno = EBADF;
    return false;
  }
  // Each record is written at end_ rather than at the file position, so after a truncate the next
  // record starts right after the last whole one.
  if (!writeAll(fd_, text.data(), text.size(), end_))
  {
    const int reason = errno;
    // Take back the part that went in.
    while (::ftruncate(fd_, end_) != 0 && errno == EINTR) {}
    errno = reason;
    return false;
  }
  // end_ moves only after the whole record went in.
  end_ += static_cast<off_t>(text.size());
  return true;
}

// Returns true only for the first failure of a run, where it also restarts the counter. Three
// failures in a row return true, false and false, with counts 1, 2 and 3.
bool FailureLatch::failed()
{
  const bool first = !failing_;
  if (first) run_ = 0;
  failing_ = true;
  ++run_;
  return first;
}

bool FailureLatch::succeeded()
{
  // Returns true only for the first success after failures. run_ is left alone, so the length of
  // the last run can still be read.
  const bool recovered = failing_;
  failing_ = false;
  return recovered;
}

}  // namespace radar_common
