#pragma once
// Number text read and cleaned: the strict reader of reals, rounding to whole
// numbers, and the normalising of what a user typed into a numeric field.
// Part of QzFields (QzFields.h brings it along with the rest of number text).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sysutils/SysUtils.h"

// ---------------------------------------------------------------------------
// Reading numbers
// ---------------------------------------------------------------------------

// Reads a real strictly: an optional sign, digits with at most one "." (at
// least one digit in all), and an optional exponent "E" or "e" with an
// optional sign and at least one digit; nothing before or after. Empty text,
// blanks, "1,5", "0x10", "inf", "nan" and values whose magnitude a double
// cannot hold (1E400, and 1E-400, which would silently become 0) raise
// EConvertError. Always ".", whatever the locale.
double StrToFloat(std::string_view text);
// The same without the exception: false leaves value untouched.
bool TryStrToFloat(std::string_view text, double& value) noexcept;

// Nearest whole number, halves to the even one (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
double RoundHalfEven(double value) noexcept;
// RoundHalfEven as a signed 32-bit integer; false (value untouched) when the
// rounded value is outside that range or not a number.
bool TryRoundToInt32(double value, int32_t& result) noexcept;
// The same, raising EConvertError when the rounded value does not fit.
int32_t RoundToInt32(double value);

// ---------------------------------------------------------------------------
// Typed number text
// ---------------------------------------------------------------------------

// The text without any " ".
std::string StripBlanks(std::string_view text);
// The text with every c after the first one deleted.
std::string KeepFirstChar(std::string_view text, char c);
// The largest exponent magnitude that CleanNumberText keeps.
inline constexpr int32_t MaxCleanExponent = 300;
// Normalises what the user left in a field so that the reader accepts it,
// without judging it: blanks go, a pair is cleaned part by part, empty text
// and a lone "-" become "0", "e" becomes "E", only the first "E", the first
// "." and a leading "-" or one right after the "E" stay, a leading "E" gets a
// "1" before it, and an exponent beyond MaxCleanExponent is cut to its first
// two characters ("2E500" -> "2E50"). Raises EConvertError when the exponent
// part is not a whole number ("1E-").
std::string CleanNumberText(std::string_view text);

// A number or a pair "a/b" split at the first "/", each part read by
// StrToFloat. Returns whether a second value was present; without one,
// second is not touched. Raises EConvertError when a part is empty or not a
// number, and then leaves both outputs untouched.
bool ParseNumberPair(std::string_view text, double& first, double& second);
