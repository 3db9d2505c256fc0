// ASCII PCD v0.7 files of stitched radar points: eleven header lines, then one
// line of twelve columns per point.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "pcd_recorder/rd_data.h"

// Writes the header and one line per point. Writes nothing for an empty list.
// The text is that of one iostream in the classic locale: floats start in
// general notation with six significant digits; from the first timestamp on
// the stream stays in fixed notation with six decimals, so only the first point
// line carries general-notation floats. The lines go to `out` in blocks of
// about 64 KiB, without touching its format flags.
void writePcdAscii(std::ostream& out, const std::vector<RD_DATA>& points);

// Prints ">>> pcd_path: <path>", then creates or truncates the file at path
// and writes the points into it (an empty list leaves an empty file).
// Returns false when the file could not be created or written; errno tells why.
bool savePcdFile(const std::vector<RD_DATA>& points, const std::string& path);
