// ASCII PCD v0.7 files of stitched radar points: eleven header lines, then one
// line of twelve columns per point.
#pragma once

#include <cstdint>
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

// Writes the points into a file that takes the name `path` only when
// complete, replacing an earlier one (an empty list gives an empty file).
// False when the file could not be written, with errno set and "cannot write
// <path>: <reason>" in `error`; nothing is left under the name, nor under a
// temporary one, then. `bytes` gets the file's size.
bool writePcdFile(const std::vector<RD_DATA>& points, const std::string& path, std::string& error,
                  uint64_t* bytes = nullptr);

// Prints ">>> pcd_path: <path>", then writePcdFile.
bool savePcdFile(const std::vector<RD_DATA>& points, const std::string& path, std::string* error = nullptr);
