// Numbers as text, written into a caller's character buffer, with the same
// characters printf gives in the "C" locale. Each function returns the end of
// what it wrote; nothing is terminated with '\0'.
#pragma once

#include <cstdint>

// Longest text any of these functions writes: "%.6f" of -DBL_MAX.
constexpr int kLongestDecimalText = 320;

// As "%.6f": sign, integer digits, '.', six decimals, rounded half to even on
// the exact binary value; "nan", "-nan", "inf", "-inf" as printf has them.
char* writeFixed6(char* out, double value);

// As "%.6g": six significant digits, trailing zeros dropped, scientific
// notation for a decimal exponent below -4 or from 6 on.
char* writeGeneral6(char* out, double value);

// Plain decimal digits.
char* writeUnsigned(char* out, uint64_t value);
