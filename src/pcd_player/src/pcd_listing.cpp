/*
 * Reads a directory with opendir and readdir, keeps entries whose names end in ".pcd" with their
 * stamp and full path, and sorts them by name, so play order never depends on directory order.
 */
#include "pcd_player/pcd_listing.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{
const std::string kPcdSuffix = ".pcd";
}

bool isPcdName(const std::string& name)
{
  return name.size() >= kPcdSuffix.size() &&
         name.compare(name.size() - kPcdSuffix.size(), kPcdSuffix.size(), kPcdSuffix) == 0;
}

bool listPcdFiles(const std::string& dir, std::vector<PcdFile>& files, std::string& error)
{
  files.clear();
  DIR* d = ::opendir(dir.c_str());
  if (!d)
  {
    error = std::strerror(errno);
    return false;
  }
  for (;;)
  {
    // readdir returns null both at the end and on error; errno, cleared before each call, tells
    // the two apart.
    errno = 0;
    const dirent* entry = ::readdir(d);
    if (!entry) break;
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !isPcdName(name)) continue;
    files.push_back({name, name.substr(0, name.size() - kPcdSuffix.size()), dir + "/" + name});
  }
  // Saved first, since closedir may set errno.
  const int readError = errno;
  ::closedir(d);
  if (readError != 0)
  {
    error = std::strerror(readError);
    return false;
  }
  std::sort(files.begin(), files.end(), [](const PcdFile& a, const PcdFile& b) { return a.name < b.name; });
  return true;
}
