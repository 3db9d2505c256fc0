// Listing the PCD files of a playback directory.
#pragma once

#include <string>
#include <vector>

struct PcdFile
{
  std::string name;       // entry name, e.g. "12.250000.pcd"
  std::string stamp;      // the name without ".pcd"
  std::string wholeName;  // directory + "/" + name
};

// True for names ending in ".pcd" (case-sensitive).
bool isPcdName(const std::string& name);

// Fills `files` with the entries of `dir` whose names end in ".pcd", in
// ascending byte order of their names, each stamp and path kept with its name.
// Returns false, with the reason in `error`, when dir cannot be read.
bool listPcdFiles(const std::string& dir, std::vector<PcdFile>& files, std::string& error);
