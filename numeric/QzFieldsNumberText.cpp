/*
 * Reads, rounds and tidies the text of numeric fields. TryStrToFloat checks the whole syntax by
 * hand, then hands the checked span to std::from_chars. StrToFloat, RoundToInt32 and
 * ParseNumberPair are the throwing forms built on it. CleanNumberText strips blanks and splits a
 * pair at its first "/". It hands each part to CleanSingle, which rewrites the text so that the
 * strict reader can take it, throwing only for an exponent that is not a whole number.
 */
#include "numeric/QzFieldsNumberText.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "numeric/QzFieldsFormat.h"

namespace {
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
}  // namespace

bool TryStrToFloat(std::string_view text, double& value) noexcept {
  size_t i = 0;
  const size_t n = text.size();
  // Only one sign is skipped, so "+-1" stops at the "-" and fails the digit count below.
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t numberStart = n > 0 && text[0] == '+' ? 1 : 0;  // from_chars takes no "+"
  size_t digits = 0;
  while (i < n && IsDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
  }
  // Rejects "", ".", "+" and "-.", which have no digit in either part.
  if (digits == 0) return false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  // Anything left over, such as a blank or "1.5x", fails here before from_chars is called.
  if (i != n) return false;
  double result = 0;
  auto [ptr, ec] = std::from_chars(text.data() + numberStart, text.data() + n, result, std::chars_format::general);
  // result_out_of_range covers overflow and an underflow to zero alike.
  if (ec != std::errc() || ptr != text.data() + n) return false;
  // Written only on success, so a caller's default survives a failed read.
  value = result;
  return true;
}

double StrToFloat(std::string_view text) {
  double value = 0;
  if (!TryStrToFloat(text, value)) {
    std::string message = "'";
    message.append(text);
    message += "' is not a number";
    throw EConvertError(message);
  }
  return value;
}

double RoundHalfEven(double value) noexcept {
  // Infinities and NaN come back as they are, so std::floor never sees them.
  if (!std::isfinite(value)) return value;
  const double down = std::floor(value);
  const double diff = value - down;  // exact for doubles in [0, 1)
  if (diff < 0.5) return down;
  if (diff > 0.5) return down + 1;
  // Example: -2.5 gives down -3 and diff 0.5. std::fmod(-3, 2) is -1, not 0, so the result is -2.
  return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

bool TryRoundToInt32(double value, int32_t& result) noexcept {
  const double rounded = RoundHalfEven(value);
  // The rounded value is whole, so once it lies within these bounds the cast below is exact.
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return false;  // NaN fails here too
  result = static_cast<int32_t>(rounded);
  return true;
}

int32_t RoundToInt32(double value) {
  int32_t result = 0;
  if (!TryRoundToInt32(value, result)) throw EConvertError(Format("%g is out of the range of a 32-bit integer", value));
  return result;
}

// ---------------------------------------------------------------------------

std::string StripBlanks(std::string_view text) {
  // Only the space character is removed; tabs and other blanks stay.
  std::string result;
  result.reserve(text.size());
  for (char c : text)
    if (c != ' ') result += c;
  return result;
}

std::string KeepFirstChar(std::string_view text, char c) {
  const size_t first = text.find(c);
  // With no c at all, the text comes back unchanged; "1.2.3" with "." gives "1.23".
  if (first == std::string_view::npos) return std::string(text);
  std::string result(text.substr(0, first + 1));
  for (char x : text.substr(first + 1))
    if (x != c) result += x;
  return result;
}

namespace {

// The exponent part of CleanNumberText: an optional sign and digits. Its
// magnitude saturates instead of overflowing; only its size against the
// limit matters.
bool ReadWholeNumber(std::string_view text, int64_t& magnitude) noexcept {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Empty text or a sign alone is not a number.
  if (i == text.size()) return false;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    // Growth stops once the value passes MaxCleanExponent, so it stays below 3010 and never
    // overflows.
    if (value <= MaxCleanExponent) value = value * 10 + (text[i] - '0');
  }
  magnitude = value;
  return true;
}

std::string CleanSingle(std::string text) {
  // Text stays non-empty from here on, because every filter keeps text[0]; text[0] below is
  // therefore valid.
  if (text.empty()) return "0";
  for (char& c : text)
    if (c == 'e') c = 'E';
  text = KeepFirstChar(text, 'E');
  if (text.size() > 1) {
    // Only a leading minus and one right after the "E" mean anything.
    std::string cleaned(1, text[0]);
    for (size_t i = 1; i < text.size(); ++i)
      if (text[i] != '-' || (i > 1 && text[i - 1] == 'E')) cleaned += text[i];
    text = std::move(cleaned);
  }
  if (text == "-") text = "0";
  text = KeepFirstChar(text, '.');
  if (text[0] == 'E') text.insert(0, 1, '1');
  const size_t e = text.find('E');
  if (e != std::string::npos && e + 1 < text.size()) {
    const std::string original = text.substr(e + 1);
    std::string exponent = original;
    // A "." may survive in the exponent when the mantissa had none; it is removed before the digit
    // check.
    if (const size_t point = exponent.find('.'); point != std::string::npos) exponent.erase(point, 1);
    int64_t magnitude = 0;
    if (!ReadWholeNumber(exponent, magnitude)) throw EConvertError("'" + original + "' is not a valid exponent");
    // Example: "2E500" has magnitude 500 > 300, so the first two characters of "500" are kept,
    // giving "2E50".
    text = text.substr(0, e + 1) + (magnitude > MaxCleanExponent ? original.substr(0, 2) : exponent);
  }
  return text;
}

}  // namespace

std::string CleanNumberText(std::string_view text) {
  std::string stripped = StripBlanks(text);
  const size_t slash = stripped.find('/');
  if (slash == std::string::npos) return CleanSingle(std::move(stripped));
  // Earlier characters are untouched, so slash still marks the first "/"; an empty side becomes
  // "0" ("/5" -> "0/5").
  stripped = KeepFirstChar(stripped, '/');
  return CleanSingle(stripped.substr(0, slash)) + "/" + CleanSingle(stripped.substr(slash + 1));
}

bool ParseNumberPair(std::string_view text, double& first, double& second) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    first = StrToFloat(text);
    return false;
  }
  // Both parts are read before either output is written. Any further "/" stays in the second part
  // and makes it fail ("1/2/3").
  const double a = StrToFloat(text.substr(0, slash));
  const double b = StrToFloat(text.substr(slash + 1));
  first = a;
  second = b;
  return true;
}
