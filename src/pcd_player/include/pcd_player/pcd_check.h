// Screening a PCD file before PCL's reader sees it: that reader loops forever
// on a directory, crashes on a header without fields or with a key it does
// not know, reads outside its cloud for fields laid out unlike its point type
// or for binary data sized unlike the points of the header, and allocates
// whatever point count or field size a header announces.
#pragma once

#include <string>

// Empty when `path` is a regular file whose PCD header holds only PCD keys,
// each once and SIZE before WIDTH and POINTS, lays out its fields as one of
// the player's point types (every COUNT 1), names a known DATA kind and
// announces no more values than the file can hold, and whose binary data
// holds the header's points (compressed: unpacks to exactly their size from
// packed bytes within the file); otherwise the reason.
std::string pcdFileProblem(const std::string& path);
