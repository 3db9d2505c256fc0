// Screening a PCD file before PCL's reader sees it: that reader loops forever
// on a directory, crashes on a header without fields and allocates whatever
// point count a header announces.
#pragma once

#include <string>

// Empty when `path` is a regular file whose PCD header names its fields
// consistently and announces no more values than the file can hold;
// otherwise the reason.
std::string pcdFileProblem(const std::string& path);
