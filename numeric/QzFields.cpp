/*
 * Sorts format strings into kinds by the letters they hold, picks decimals automatically from a
 * value's own fixed-point text, and formats a real by format type. FormatByType either passes the
 * field's format string to Format or builds one through AutoFormatStr, which rests on
 * AutoDecimals.
 */
#include "numeric/QzFields.h"

#include <cmath>

namespace {
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool Holds(std::string_view text, char a, char b) noexcept {
  return text.find(a) != std::string_view::npos || text.find(b) != std::string_view::npos;
}
}  // namespace

bool IsTextFormat(std::string_view format) noexcept { return Holds(format, 's', 'S'); }
bool IsPairFormat(std::string_view format) noexcept { return format.find('/') != std::string_view::npos; }
bool IsIntegerFormat(std::string_view format) noexcept { return Holds(format, 'd', 'D'); }
bool IsGeneralFormat(std::string_view format) noexcept { return Holds(format, 'g', 'G'); }
bool IsRealFormat(std::string_view format) noexcept { return Holds(format, 'f', 'F') || IsGeneralFormat(format); }

// The order of the tests settles overlaps: "%0.1f/%0.1f" holds both "/" and "f" and comes out as a
// pair.
TFormatKind FormatKind(std::string_view format) noexcept {
  if (IsTextFormat(format)) return fk_Text;
  if (IsPairFormat(format)) return fk_Pair;
  if (IsIntegerFormat(format)) return fk_Integer;
  if (IsRealFormat(format)) return fk_Real;
  return fk_Other;
}

int32_t AutoDecimals(int32_t sigDigs, int32_t cap, double value) {
  // No double has a non-zero digit beyond its 400th decimal, so a larger cap
  // would change nothing but the size of the probe text.
  const int32_t probeDecimals = cap < 0 ? 0 : (cap > 400 ? 400 : cap);
  // The probe is rounded to probeDecimals first, so with cap 3 the value 9.9996 reads "10.000" and
  // counts two characters before the point.
  const std::string text = Format("%0." + std::to_string(probeDecimals) + "f", value);
  const size_t point = text.find('.');
  // With no point (cap 0) the whole text counts as before it. A minus sign counts too, so -0.05
  // with sigDigs 5 takes the other branch: before is 2, which gives 3 decimals.
  const int64_t before = point == std::string::npos ? static_cast<int64_t>(text.size()) : static_cast<int64_t>(point);
  int64_t result;
  if (before == 1) {
    result = ShortValueDecimals;
    // One-based position 3 is the first decimal.
    for (size_t pos = 2; pos < text.size(); ++pos) {
      if (text[pos] != '0') {
        result = static_cast<int64_t>(pos) + 1;
        break;
      }
    }
  } else {
    result = sigDigs > before ? sigDigs - before : 0;
  }
  const int32_t limit = cap < 0 ? 0 : cap;
  return static_cast<int32_t>(result > limit ? limit : result);
}

std::string AutoFormatStr(int32_t sigDigs, int32_t cap, double value) {
  return "%0." + std::to_string(AutoDecimals(sigDigs, cap, value)) + "f";
}

int32_t GetFormatPrecision(std::string_view format) noexcept {
  const size_t point = format.find('.');
  size_t at = point == std::string_view::npos ? 0 : point + 1;
  if (at >= format.size() || !IsDigit(format[at])) return 0;
  return format[at] - '0';
}

std::string FormatByType(double value, std::string_view format, TFormatType formatType, int32_t sigDigs,
                         int32_t precision) {
  bool automatic;
  switch (formatType) {
    case ft_Auto: automatic = true; break;
    // With precision 1 the threshold is 10: 3.2 gets automatic decimals, while 10 and above get
    // the format string. Every negative value is below the threshold.
    case ft_AutoOverride: automatic = std::pow(10.0, 2.0 - precision) > value; break;
    default: automatic = false; break;  // ft_Fixed, ft_Manual
  }
  if (automatic) return Format(AutoFormatStr(sigDigs, MaxAutoDecimals, value), value);
  return Format(format, value);
}
