// The recorder's output folder: "~" expansion, creation with its parents and
// a check that files can be written there. No node handle.
#pragma once

#include <string>

// `path` with a leading "~" or "~/" replaced by `home` (no change when
// `home` is null or empty), and "~user" or "~user/" by that user's home
// directory (no change for an unknown user).
std::string expandHome(const std::string& path, const char* home);

// Creates `dir` with its parents where missing and checks that a file can be
// created in it. False with the reason in `error` otherwise.
bool prepareOutputFolder(const std::string& dir, std::string& error);
