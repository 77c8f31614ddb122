#pragma once
// Number text: the %-format engine (QzFieldsFormat.h), the strict reading and
// the cleaning of typed number text (QzFieldsNumberText.h), and here the
// format types of a numeric field, the classification of format strings, the
// automatic choice of decimals and formatting by format type.
//
// Everything here is a pure function of its arguments, independent of the
// process locale: number text always uses "." (unless a caller of the engine
// asks for another decimal separator) and never carries thousands separators.
// Every failure is an EConvertError (platform/sysutils/SysUtils.h).
#include <cstdint>
#include <string>
#include <string_view>

#include "numeric/QzFieldsFormat.h"
#include "numeric/QzFieldsNumberText.h"

// How a real value of a numeric field becomes text, in value order (0..3);
// the enumeration and the numeric field's published one expand this list.
//   ft_Auto          always automatic decimals from the significant digits
//   ft_Fixed         always the field's format string
//   ft_AutoOverride  automatic decimals below a threshold, the format string at or above it
//   ft_Manual        always the field's format string, even when a unit brings its own
#define KELT_FORMAT_TYPES(X) X(ft_Auto) X(ft_Fixed) X(ft_AutoOverride) X(ft_Manual)

#define KELT_FORMAT_ENUMERATOR(formatType) formatType,
enum TFormatType : uint8_t { KELT_FORMAT_TYPES(KELT_FORMAT_ENUMERATOR) };
#undef KELT_FORMAT_ENUMERATOR

// The one kind of a format string (FormatKind).
enum TFormatKind : uint8_t { fk_Other, fk_Text, fk_Pair, fk_Integer, fk_Real };

// The cap of automatic decimals, and the decimals of the probe text of AutoDecimals.
inline constexpr int32_t MaxAutoDecimals = 12;
// Decimals of a value with one character before the point and no non-zero decimal.
inline constexpr int32_t ShortValueDecimals = 3;
// The format of a lone value in a pair field.
inline constexpr const char* PairSingleFormat = "%0.4g";

// Classification by plain substring tests on the whole string, not only on
// the directive letter: "%0.1f m/s" holds an "s" and a "/", so it is text.
bool IsTextFormat(std::string_view format) noexcept;     // holds "s" or "S"
bool IsPairFormat(std::string_view format) noexcept;     // holds "/"
bool IsIntegerFormat(std::string_view format) noexcept;  // holds "d" or "D"
bool IsGeneralFormat(std::string_view format) noexcept;  // holds "g" or "G"
bool IsRealFormat(std::string_view format) noexcept;     // holds "f" or "F", or is general
// The first match in the order text, pair, integer, real; fk_Other otherwise
// ("%0.3e" is other).
TFormatKind FormatKind(std::string_view format) noexcept;

// Decimals for showing value with sigDigs significant digits, 0 to cap: from
// the characters before the point of the value's fixed-point text with cap
// decimals (a minus sign counts). With one such character the decimals reach
// the first non-zero decimal (at least 3) and sigDigs is ignored: 0.05 -> 4,
// 1.5 -> 3. Otherwise sigDigs minus those characters, at least 0: with 5,
// 123.456 -> 2 and -1.5 -> 3. Any input is accepted; a negative cap counts as 0.
int32_t AutoDecimals(int32_t sigDigs, int32_t cap, double value);
// "%0." + AutoDecimals(sigDigs, cap, value) + "f".
std::string AutoFormatStr(int32_t sigDigs, int32_t cap, double value);
// The digit right after the first "." (or the first character when there is
// no "."), 0 when it is not a digit: "%0.1f" -> 1, "%0.12f" -> 1, "%d" -> 0.
int32_t GetFormatPrecision(std::string_view format) noexcept;
// The text of value by format type (see TFormatType). ft_AutoOverride uses the
// automatic decimals when value < 10^(2 - precision), a signed comparison.
// Raises EConvertError when the format string does not fit one real.
std::string FormatByType(double value, std::string_view format, TFormatType formatType, int32_t sigDigs,
                         int32_t precision);
