/*
 * Walks a format string once, copying literal characters and turning "%%" into "%". Each directive
 * becomes a TDirective that takes the next argument in order. The type letter fixes which kind of
 * argument it needs; a mismatch, a missing or surplus argument, or a malformed directive ends in
 * FormatFailure, which throws. FormatInteger, FormatReal and FormatText each build a sign and a
 * body, and Pad lays them out in the width.
 */
#include "numeric/QzFieldsFormat.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// One parsed directive: %[flags][width][.precision]type
struct TDirective {
  bool LeftJustify = false;
  bool PlusSign = false;
  bool BlankSign = false;
  bool ZeroPad = false;
  bool Alternate = false;
  int Width = 0;
  int Precision = -1;  // -1: none given
  char Type = 0;
};

// number: the directive's one-based position, 0 for the format as a whole.
[[noreturn]] void FormatFailure(std::string_view format, int number, std::string_view directive,
                                const std::string& why) {
  std::string message = "Format \"";
  message.append(format);
  message += "\": ";
  if (number > 0) {
    message += "directive " + std::to_string(number) + " (\"";
    message.append(directive);
    message += "\") ";
  }
  message += why;
  throw EConvertError(message);
}

const char* ArgKindName(const TFormatArg& arg) {
  if (arg.IsInteger()) return "an integer";
  if (arg.IsReal()) return "a real";
  return "a text";
}

// The flag that a flag character sets; none for any other character.
bool* FlagOf(TDirective& d, char c) noexcept {
  // Returning a pointer lets the caller set the flag and stop at the first non-flag. A repeated
  // flag is simply set again, and in "%05d" the "0" is a flag and 5 the width.
  switch (c) {
    case '-': return &d.LeftJustify;
    case '+': return &d.PlusSign;
    case ' ': return &d.BlankSign;
    case '0': return &d.ZeroPad;
    case '#': return &d.Alternate;
    default: return nullptr;
  }
}

// Reads a width or precision; the caller has checked that a digit is there
// or that an empty number (precision ".") is acceptable.
int ReadCount(std::string_view format, size_t& i, size_t start, int number) {
  // Checking after each digit keeps value at most 9999, so it cannot overflow; the failure quotes
  // the directive so far, e.g. "%1000". No digits give 0, so "%.f" has precision 0.
  int value = 0;
  while (i < format.size() && IsDigit(format[i])) {
    value = value * 10 + (format[i] - '0');
    ++i;
    if (value > MaxFormatWidth)
      FormatFailure(format, number, format.substr(start, i - start),
                    "has a width or precision above " + std::to_string(MaxFormatWidth));
  }
  return value;
}

// Lays sign and body out in the width; zero padding goes between the two.
void Pad(std::string& out, const TDirective& d, std::string_view sign, std::string_view body, bool zeroPadAllowed) {
  const size_t length = sign.size() + body.size();
  // Width 6, sign "-" and body "1.5" give a fill of 2: "  -1.5" by default, "-001.5" with zero
  // padding, "-1.5  " left-justified.
  const size_t fill = static_cast<size_t>(d.Width) > length ? d.Width - length : 0;
  if (d.LeftJustify) {
    out.append(sign);
    out.append(body);
    out.append(fill, ' ');
  } else if (d.ZeroPad && zeroPadAllowed) {
    out.append(sign);
    out.append(fill, '0');
    out.append(body);
  } else {
    out.append(fill, ' ');
    out.append(sign);
    out.append(body);
  }
}

std::string_view SignOf(bool negative, const TDirective& d) {
  if (negative) return "-";
  if (d.PlusSign) return "+";
  if (d.BlankSign) return " ";
  return "";
}

void FormatInteger(std::string& out, const TDirective& d, const TFormatArg& arg) {
  const int64_t value = arg.Integer();
  bool negative = false;
  uint64_t magnitude;
  const bool hex = d.Type == 'x' || d.Type == 'X';
  if (hex) {
    // Two's complement of the argument's own width, as the value is stored.
    magnitude = arg.IsWide() ? static_cast<uint64_t>(value) : static_cast<uint32_t>(value);
  } else {
    negative = value < 0;
    // Negating in unsigned arithmetic keeps the most negative 64-bit value from overflowing.
    magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  }
  char buffer[24];
  // 24 bytes hold the 20 decimal digits of the largest magnitude. to_chars writes lower-case hex
  // digits, which the loop below turns to upper case.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, hex ? 16 : 10);
  std::string digits(buffer, result.ptr);
  if (hex)
    for (char& c : digits)
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  // Precision 0 with value 0 prints no digits, so "%.0d" of 0 gives an empty body; "%+.3d" of -7
  // gives "-007". Any precision also turns off zero padding.
  if (d.Precision >= 0) {
    if (d.Precision == 0 && magnitude == 0) digits.clear();
    if (digits.size() < static_cast<size_t>(d.Precision)) digits.insert(0, d.Precision - digits.size(), '0');
  }
  // Hexadecimal gets no sign, not even with '+' or ' '.
  Pad(out, d, hex ? std::string_view() : SignOf(negative, d), digits, d.Precision < 0);
}

std::string ToChars(double magnitude, std::chars_format form, int precision) {
  // Up to 309 digits before the point, the point, the decimals, an exponent.
  std::string text(precision + 330, '\0');
  auto result = std::to_chars(text.data(), text.data() + text.size(), magnitude, form, precision);
  if (result.ec != std::errc()) throw EConvertError("Cannot format a real value");
  text.resize(result.ptr - text.data());
  return text;
}

// Drops trailing zeros of the decimals, and the point when none remain.
void TrimDecimals(std::string& mantissa) {
  // Without a point nothing is trimmed, so "100" keeps its zeros. "1.500" becomes "1.5" and
  // "2.000" becomes "2".
  if (mantissa.find('.') == std::string::npos) return;
  while (mantissa.back() == '0') mantissa.pop_back();
  if (mantissa.back() == '.') mantissa.pop_back();
}

// g and G drop trailing zeros and a bare point; with '#' they keep both and
// always show the point.
void GeneralDecimals(std::string& digits, bool alternate) {
  // With '#', "%#.1g" of 3 gives "3." and of 1000 gives "1.e+03".
  if (!alternate)
    TrimDecimals(digits);
  else if (digits.find('.') == std::string::npos)
    digits += '.';
}

std::string GeneralBody(double magnitude, const TDirective& d) {
  // Example: 0.0001 with "%g" gives the scientific text 1.00000e-04 and exponent -4, which is not
  // below -4. It is then fixed with 6 - 1 + 4 = 9 decimals, 0.000100000, trimmed to 0.0001.
  const int significant = d.Precision < 0 ? 6 : (d.Precision == 0 ? 1 : d.Precision);
  std::string scientific = ToChars(magnitude, std::chars_format::scientific, significant - 1);
  const size_t e = scientific.find('e');
  const int exponent = std::stoi(scientific.substr(e + 1));
  std::string body;
  if (exponent < -4 || exponent >= significant) {
    std::string mantissa = scientific.substr(0, e);
    GeneralDecimals(mantissa, d.Alternate);
    body = mantissa + scientific.substr(e);
  } else {
    // Rounding at the same decimal place as the scientific form above, so
    // the digits agree with the exponent that chose this branch.
    body = ToChars(magnitude, std::chars_format::fixed, significant - 1 - exponent);
    GeneralDecimals(body, d.Alternate);
  }
  return body;
}

void FormatReal(std::string& out, const TDirective& d, double value, char decimalSeparator) {
  const bool upper = d.Type == 'E' || d.Type == 'G' || d.Type == 'F';
  // Setting bit 0x20 maps the type letter to lower case, so F, E and G take the same branches as
  // f, e and g.
  const char lower = static_cast<char>(d.Type | 0x20);
  if (std::isnan(value)) {
    // NaN shows no minus sign, but '+' or ' ' still put their sign before it: "%+f" gives "+nan".
    Pad(out, d, SignOf(false, d), upper ? "NAN" : "nan", false);
    return;
  }
  // signbit is used instead of value < 0, so -0.0 also keeps its minus sign.
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  if (std::isinf(value)) {
    Pad(out, d, SignOf(negative, d), upper ? "INF" : "inf", false);
    return;
  }
  const int precision = d.Precision < 0 ? 6 : d.Precision;
  std::string body;
  if (lower == 'f') {
    body = ToChars(magnitude, std::chars_format::fixed, precision);
    // '#' with no decimals keeps a bare point: "%#.0f" of 2 gives "2.".
    if (d.Alternate && precision == 0) body += '.';
  } else if (lower == 'e') {
    body = ToChars(magnitude, std::chars_format::scientific, precision);
    if (d.Alternate && precision == 0) body.insert(body.find('e'), 1, '.');
  } else {
    body = GeneralBody(magnitude, d);
  }
  // The separator and the upper-case E are applied last, after all the digit work that looks for
  // '.' and 'e'.
  for (char& c : body) {
    if (c == '.')
      c = decimalSeparator;
    else if (c == 'e' && upper)
      c = 'E';
  }
  Pad(out, d, SignOf(negative, d), body, true);
}

void FormatText(std::string& out, const TDirective& d, const std::string& text) {
  std::string_view body(text);
  // Precision counts bytes: "%.2s" of "abc" gives "ab".
  if (d.Precision >= 0 && body.size() > static_cast<size_t>(d.Precision)) body = body.substr(0, d.Precision);
  Pad(out, d, "", body, false);
}

}  // namespace

std::string FormatArgs(std::string_view format, std::span<const TFormatArg> args, char decimalSeparator) {
  std::string out;
  out.reserve(format.size() + 16);
  size_t next = 0;
  int number = 0;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    // start marks the '%', so a directive quoted in a failure includes it.
    const size_t start = i++;
    if (i < format.size() && format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    ++number;
    TDirective d;
    while (i < format.size()) {
      bool* flag = FlagOf(d, format[i]);
      if (!flag) break;
      *flag = true;
      ++i;
    }
    d.Width = ReadCount(format, i, start, number);
    if (i < format.size() && format[i] == '.') {
      ++i;
      d.Precision = ReadCount(format, i, start, number);
    }
    // A format that ends after the flags, width or precision, such as a lone trailing "%", is
    // incomplete.
    if (i >= format.size()) FormatFailure(format, number, format.substr(start), "is incomplete");
    d.Type = format[i++];
    const std::string_view directive = format.substr(start, i - start);

    enum { Integer, Real, Text } wanted;
    switch (d.Type) {
      case 'd':
      case 'D':
      case 'x':
      case 'X': wanted = Integer; break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G': wanted = Real; break;
      case 's':
      case 'S': wanted = Text; break;
      default: {
        std::string why = "has an unknown type";
        const unsigned char type = static_cast<unsigned char>(d.Type);
        // The letter is quoted only when it is printable ASCII.
        if (type >= 0x20 && type < 0x7F) why += std::string(" '") + d.Type + "'";
        FormatFailure(format, number, directive, why);
      }
    }
    // The type is checked before the argument count, so an unknown letter is reported even when
    // the arguments have run out.
    if (next >= args.size())
      FormatFailure(format, number, directive, "has no argument (" + std::to_string(args.size()) + " given)");
    const TFormatArg& arg = args[next++];
    switch (wanted) {
      case Integer:
        if (!arg.IsInteger())
          FormatFailure(format, number, directive, std::string("needs an integer, not ") + ArgKindName(arg));
        FormatInteger(out, d, arg);
        break;
      case Real:
        if (!arg.IsReal())
          FormatFailure(format, number, directive, std::string("needs a real, not ") + ArgKindName(arg));
        FormatReal(out, d, arg.Real(), decimalSeparator);
        break;
      case Text:
        if (!arg.IsText())
          FormatFailure(format, number, directive, std::string("needs a text, not ") + ArgKindName(arg));
        FormatText(out, d, arg.Text());
        break;
    }
  }
  // Each directive takes one argument, so next is the number of arguments used; leftover arguments
  // are an error too.
  if (next < args.size())
    FormatFailure(format, 0, "",
                  "takes " + std::to_string(next) + " argument(s), " + std::to_string(args.size()) + " given");
  return out;
}
