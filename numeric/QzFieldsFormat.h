#pragma once
// The %-format engine of number text: format strings with type-checked
// arguments, locale independent and correctly rounded. Part of QzFields
// (QzFields.h brings it along with the rest of number text).
#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/sysutils/SysUtils.h"

// A format string is literal text with directives of the form
//     %[flags][width][.precision]type
// and "%%" for a literal "%". Types and the argument each one takes:
//     d D    integer  decimal; precision = minimum number of digits
//     x X    integer  hexadecimal, always upper-case digits ("%.4x" of 1033
//                     gives 0409); a negative value shows as the two's
//                     complement of its own width (32 or 64 bits)
//     f F    real     fixed-point, precision = decimals (default 6)
//     e E    real     scientific: 1.234560e+03; the exponent has a sign and at
//                     least two digits; E gives an upper-case "E"
//     g G    real     general, precision = significant digits (default 6, 0
//                     counts as 1). With X the exponent of the value rounded
//                     to that many digits: scientific form when X < -4 or
//                     X >= precision, fixed-point otherwise; trailing zeros
//                     and a bare point are then dropped. So "%0.4g" gives
//                     1.235e+04 for 12345.6, 1000 for 999.96, 0.5 for 0.5 and
//                     1.234e-05 for 0.000012344; "%0.1g" gives 1e+03 for 999.
//                     G writes "E".
//     s S    text     precision = maximum number of characters taken
// Flags: '-' left-justify in the width; '+' sign on non-negative numbers;
// ' ' blank in place of a plus sign; '0' pad numbers with zeros after the sign
// (ignored with '-', for text, for infinities and NaN, and for d and x when a
// precision is given); '#' keep the point and trailing zeros of f, e and g.
// In "%0.1f" the "0" is thus the zero flag without a width: harmless.
// Width and precision are at most MaxFormatWidth; '*' is not supported.
//
// Reals are correctly rounded from their exact binary value (std::to_chars),
// so a halfway case is decided by the value the double really holds: 0.125
// (exact) rounds to the even 0.12, while 0.15 (really 0.1499999...) gives 0.1.
// A negative value that rounds to zero keeps its sign (-0.04 -> "-0.0").
// Infinities and NaN show as "inf", "-inf", "nan" ("INF", "NAN" for F, E, G).
//
// The engine is type-checked: an argument that does not fit its directive
// (a text for "%d", a real for "%s", an integer for "%f"), a missing or a
// surplus argument, an unknown type letter, or a format string ending inside
// a directive raises EConvertError naming the format string and the directive.

inline constexpr int MaxFormatWidth = 999;

// One argument of the engine: an integer, a real or a text. Every integer type
// (except bool and the character types, which would be mistaken for text)
// converts implicitly; so do float, double, std::string and C strings.
class TFormatArg {
public:
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, signed char> &&
           !std::same_as<T, unsigned char> && !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
           !std::same_as<T, char16_t> && !std::same_as<T, char32_t>) TFormatArg(T value)
      : FValue(static_cast<int64_t>(value)), FWide(sizeof(T) > 4) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
      if (value > static_cast<T>(std::numeric_limits<int64_t>::max()))
        throw EConvertError("Integer argument " + std::to_string(value) + " is too large to format");
    }
  }
  TFormatArg(double value) : FValue(value) {}
  TFormatArg(float value) : FValue(static_cast<double>(value)) {}
  TFormatArg(std::string value) : FValue(std::move(value)) {}
  TFormatArg(std::string_view value) : FValue(std::string(value)) {}
  TFormatArg(const char* value) : FValue(std::string(value)) {}

  bool IsInteger() const noexcept { return std::holds_alternative<int64_t>(FValue); }
  bool IsReal() const noexcept { return std::holds_alternative<double>(FValue); }
  bool IsText() const noexcept { return std::holds_alternative<std::string>(FValue); }
  int64_t Integer() const { return std::get<int64_t>(FValue); }
  double Real() const { return std::get<double>(FValue); }
  const std::string& Text() const { return std::get<std::string>(FValue); }
  // True for 64-bit source types: decides the width of a negative value in hex.
  bool IsWide() const noexcept { return FWide; }

private:
  std::variant<int64_t, double, std::string> FValue;
  bool FWide = false;
};

// The engine over a list of arguments; decimalSeparator replaces "." in the
// output of f, e and g directives only (never in literal text or in texts).
std::string FormatArgs(std::string_view format, std::span<const TFormatArg> args, char decimalSeparator = '.');

// Format("%0.1f/%0.1f", 35.0, 24.0) == "35.0/24.0"
template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  const std::array<TFormatArg, sizeof...(Args)> list{TFormatArg(args)...};
  return FormatArgs(format, list, '.');
}

// The same with another decimal separator, e.g. the user's regional one for
// the results file: FormatWithSeparator(',', "%0.3f", 1.5) == "1,500".
template <typename... Args>
std::string FormatWithSeparator(char decimalSeparator, std::string_view format, const Args&... args) {
  const std::array<TFormatArg, sizeof...(Args)> list{TFormatArg(args)...};
  return FormatArgs(format, list, decimalSeparator);
}
