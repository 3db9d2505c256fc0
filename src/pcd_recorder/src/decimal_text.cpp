/*
 * Fixed-point text is built from an exact integer count of millionths where 128-bit arithmetic
 * exists, and falls back to snprintf under a "C" locale otherwise. writeFixed6 tries microUnits
 * first and uses writePrintf only when it returns false (infinities, not-a-number, magnitudes of
 * 9e12 or more, or no 128-bit type). writeGeneral6 always goes through writePrintf.
 */
#include "pcd_recorder/decimal_text.h"

#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// printf in the "C" locale, whatever locale the process has set.
char* writePrintf(char* out, const char* format, double value)
{
  // Created once on first use; if newlocale fails, snprintf runs in whatever locale the thread
  // already has.
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const locale_t previous = cLocale ? ::uselocale(cLocale) : static_cast<locale_t>(0);
  // The bound is the longest text plus one byte for the terminator snprintf adds; a negative
  // return (an encoding error) advances by nothing.
  const int n = std::snprintf(out, kLongestDecimalText + 1, format, value);
  if (cLocale) ::uselocale(previous);
  return out + (n > 0 ? n : 0);
}

// The two-character decimal text of each number 0 to 99, indexed by twice the number.
const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Exactly `count` digits of value (an even count), leading zeros kept.
char* writeDigitPairs(char* out, uint32_t value, int count)
{
  // Fills from the right, two digits per step: 123456 with count 6 writes "56" at 4, "34" at 2,
  // "12" at 0; 42 with count 6 gives "000042".
  for (int k = count - 2; k >= 0; k -= 2)
  {
    std::memcpy(out + k, kDigitPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  return out + count;
}

#ifdef __SIZEOF_INT128__
// |value| times 10^6 rounded half to even, when it fits in 63 bits; false
// otherwise (large values, infinities, not-a-number).
bool microUnits(double value, uint64_t* units)
{
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  // 9e12 millionths is 9e18, just under 2^63 (about 9.22e18), so every accepted value fits.
  if (biased == 0x7ff || (value > 0 ? value : -value) >= 9.0e12) return false;
  const uint64_t mantissa = biased ? (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52)
                                   : bits & ((uint64_t(1) << 52) - 1);
  // |value| = mantissa * 2^exponent, and 10^6 = 15625 * 2^6.
  const int shift = (biased ? biased : 1) - 1075 + 6;
  // mantissa is below 2^53 and 15625 below 2^14, hence below 2^67.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * 15625u;  // below 2^67
  if (shift >= 0)
  {
    *units = static_cast<uint64_t>(scaled << shift);
    return true;
  }
  const int drop = -shift;
  // With 68 or more bits dropped the quotient of a value under 2^67 is under one half, so it
  // rounds to 0.
  if (drop > 67)
  {
    *units = 0;  // below half a unit
    return true;
  }
  const unsigned __int128 whole = scaled >> drop;
  const unsigned __int128 rest = scaled - (whole << drop);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (drop - 1);
  *units = static_cast<uint64_t>(whole) + ((rest > half || (rest == half && (whole & 1))) ? 1 : 0);
  return true;
}
#else
bool microUnits(double, uint64_t*)
{
  return false;
}
#endif
}  // namespace

char* writeUnsigned(char* out, uint64_t value)
{
  // 20 digits hold 2^64-1, the largest input; the do-while writes "0" for zero.
  char digits[20];
  char* end = digits + sizeof digits;
  char* p = end;
  do
  {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::memcpy(out, p, static_cast<std::size_t>(end - p));
  return out + (end - p);
}

char* writeFixed6(char* out, double value)
{
  uint64_t units;
  if (!microUnits(value, &units)) return writePrintf(out, "%.6f", value);
  // signbit rather than value < 0 so -0.0 and negatives that round to zero print "-0.000000" as
  // printf does.
  if (std::signbit(value)) *out++ = '-';
  // Integer part, then the six zero-padded decimals: 1500000 units give "1" "." "500000".
  out = writeUnsigned(out, units / 1000000);
  *out++ = '.';
  return writeDigitPairs(out, static_cast<uint32_t>(units % 1000000), 6);
}

char* writeGeneral6(char* out, double value)
{
  return writePrintf(out, "%.6g", value);
}
