// The radar number: the text of a node's "radar_num" parameter (default
// "1"). Every reading of it is here; the topic names built from it are in
// radar_topics.h.
#pragma once

#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>

namespace radar_common
{

// The radar ID carried in the driver's messages: the last character read as
// a digit, whatever it is ("12" gives 2); 0 for an empty text.
inline int radarIdOf(const std::string& radarNum) { return radarNum.empty() ? 0 : radarNum.back() - '0'; }

// The decimal number the text starts with, read as atoi would (leading
// blanks and a sign allowed, what follows the digits ignored, 0 when there
// are no digits) but clamped to the int range instead of overflowing.
inline int radarNumberValue(const char* text)
{
  const long n = std::strtol(text, nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

// The radar's entry in a calibration set of `count` entries: the whole text
// is one to three decimal digits with a value below `count`. False leaves
// `index` as it was.
inline bool calibrationIndexOf(const std::string& radarNum, int count, int& index)
{
  if (radarNum.empty() || radarNum.size() > 3) return false;
  int value = 0;
  for (const char ch : radarNum)
  {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
    value = value * 10 + (ch - '0');
  }
  if (value >= count) return false;
  index = value;
  return true;
}

}  // namespace radar_common
