/*
 * Turns a configured output path into a usable folder. expandHome only rewrites a leading "~"
 * form, using the given home or the password database. prepareOutputFolder creates each missing
 * parent, confirms the result is a directory, then proves it can create a file by making and
 * deleting a probe.
 */
#include "pcd_recorder/output_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

std::string expandHome(const std::string& path, const char* home)
{
  if (path.empty() || path[0] != '~') return path;
  const size_t slash = path.find('/');
  // "~" or "~/x" give an empty user; "~bob/x" gives user "bob" and rest "/x".
  const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const std::string rest = slash == std::string::npos ? "" : path.substr(slash);
  if (user.empty()) return home != nullptr && home[0] != '\0' ? home + rest : path;

  // A fixed 16 KiB buffer; any lookup error, including a buffer too small, returns the path
  // unchanged.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr)
    return path;
  return found->pw_dir + rest;
}

bool prepareOutputFolder(const std::string& dir, std::string& error)
{
  if (dir.empty())
  {
    error = "the path is empty";
    return false;
  }
  // Each parent in turn, as mkdir -p does.
  for (size_t end = dir.find('/', 1); ; end = dir.find('/', end + 1))
  {
    const std::string part = dir.substr(0, end);
    if (!part.empty() && ::mkdir(part.c_str(), 0775) != 0 && errno != EEXIST)
    {
      error = "cannot create " + part + ": " + std::strerror(errno);
      return false;
    }
    if (end == std::string::npos) break;
  }
  struct stat info{};
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
  {
    error = dir + " is not a directory";
    return false;
  }
  // mkstemp replaces the six X's in place; the probe is closed and removed at once.
  std::string probe = dir + "/.pcd_recorder_XXXXXX";
  const int fd = ::mkstemp(&probe[0]);
  if (fd < 0)
  {
    error = "cannot create files in " + dir + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}
