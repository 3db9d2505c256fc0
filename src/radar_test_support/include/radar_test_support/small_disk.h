// A disk that fills up: a tmpfs of a few hundred kilobytes or megabytes
// mounted on a fresh directory (root only), unmounted and removed again when
// the object goes. Without root, or where mounting fails, mounted() is false
// and why() says why; tests then skip with that reason.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "radar_test_support/processes.h"

namespace radar_test_support
{

// The names in a directory but "." and "..", sorted.
inline std::vector<std::string> directoryEntries(const std::string& dir)
{
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

class SmallDisk
{
public:
  explicit SmallDisk(uint64_t bytes, const std::string& stem = "small_disk") : dir_(makeTempDir(stem))
  {
    const std::string options = "size=" + std::to_string(bytes);
    if (::geteuid() != 0)
      why_ = "mounting a tmpfs needs root";
    else if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) != 0)
      why_ = std::string("mount -t tmpfs failed: ") + std::strerror(errno);
    else
      mounted_ = true;
  }
  ~SmallDisk()
  {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    ::rmdir(dir_.c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& dir() const { return dir_; }

  uint64_t freeBytes() const
  {
    struct statvfs fs{};
    return ::statvfs(dir_.c_str(), &fs) == 0 ? static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize : 0;
  }

  // Takes all the space left but `leave` bytes with the file "filler".
  void fill(uint64_t leave = 0)
  {
    const int fd = ::open(fillerPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'f');
    while (freeBytes() > leave)
    {
      const uint64_t room = freeBytes() - leave;
      if (::write(fd, block.data(), room < block.size() ? room : block.size()) <= 0) break;
    }
    ::close(fd);
  }
  // Gives the filler's space back.
  void unfill() { ::unlink(fillerPath().c_str()); }
  std::string fillerPath() const { return dir_ + "/filler"; }

private:
  std::string dir_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace radar_test_support
