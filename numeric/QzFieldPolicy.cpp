/*
 * Converts between the text a numeric field shows and the value it holds, under a format string, a
 * format type, a units conversion and a range. GetValue reads shown text into a held value through
 * ToHeld, and ShownText formats a held value back through ToShown. ApplyText cleans, range-checks
 * and reformats typed text, and IsValidChar filters keystrokes by the format's kind. UpdateUnits
 * reads the shown text with the old conversion, installs the new one, then shows the same value
 * again. The public text methods catch the engine's Exception themselves and fall back to a
 * partial or empty result.
 */
#include "numeric/QzFieldPolicy.h"

#include <cmath>

namespace {

// The nearest whole number (halves to the even one) for an integer directive.
int64_t RoundToWhole(double value) {
  // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The negated test also refuses
  // NaN, and the upper bound is exclusive because 2^63 itself does not fit in int64_t.
  const double rounded = RoundHalfEven(value);
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
    throw EConvertError(Format("%g is out of the range of a whole number", value));
  return static_cast<int64_t>(rounded);
}

// "%0.1f/%0.2f" gives "%0.1f"; with no slash, find returns npos and the whole string is kept.
std::string PairFirstFormat(const std::string& formatStr) { return formatStr.substr(0, formatStr.find('/')); }

}  // namespace

// ---------------------------------------------------------------------------
// FieldValue
// ---------------------------------------------------------------------------

double FieldValue::AsDouble() const {
  if (IsDouble()) return std::get<double>(FValue);
  if (IsInteger()) return std::get<int32_t>(FValue);
  // StrToFloat may throw EConvertError on text that is not a number.
  if (IsString()) return StrToFloat(std::get<std::string>(FValue));
  return 0;
}

int32_t FieldValue::AsInteger() const {
  if (IsInteger()) return std::get<int32_t>(FValue);
  if (IsEmpty()) return 0;
  // Doubles and numeric strings are rounded by RoundToInt32.
  return RoundToInt32(AsDouble());
}

std::string FieldValue::AsString() const {
  if (IsString()) return std::get<std::string>(FValue);
  if (IsInteger()) return Format("%d", std::get<int32_t>(FValue));
  if (IsDouble()) {
    const double value = std::get<double>(FValue);
    // Fifteen digits give the shorter text when it reads back exactly; otherwise seventeen are
    // used, so 0.1 stays "0.1" but 0.1+0.2 becomes "0.30000000000000004".
    std::string text = Format("%0.15g", value);
    double back = 0;
    if (!TryStrToFloat(text, back) || back != value) text = Format("%0.17g", value);
    return text;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

void TFieldPolicy::SetFormatType(TFormatType formatType) {
  // Only values up to ft_Manual are accepted.
  if (formatType > ft_Manual) throw EConvertError(Format("%d is not a format type", static_cast<int>(formatType)));
  FFormatType = formatType;
}

void TFieldPolicy::SetUnitsType(TUnitsType unitsType) {
  if (unitsType >= UnitsTypeCount) throw EConvertError(Format("%d is not a units type", static_cast<int>(unitsType)));
  FUnitsType = unitsType;
  // The units indices are clamped into the new type, and the factor and offset become the identity
  // until UpdateUnits computes the real conversion.
  FUnitsValue = LimitUnitsIndex(unitsType, FUnitsValue);
  FUnitsBase = LimitUnitsIndex(unitsType, FUnitsBase);
  FUnitsFactor = 1.0;
  FUnitsOffset = 0.0;
}

// Copies the formatting and units settings only; the range bounds are left as they are.
void TFieldPolicy::AssignFormat(const TFieldPolicy& source) {
  FFormatStr = source.FFormatStr;
  FUnitsType = source.FUnitsType;
  FUnitsValue = source.FUnitsValue;
  FUnitsBase = source.FUnitsBase;
  FUnitsFactor = source.FUnitsFactor;
  FUnitsOffset = source.FUnitsOffset;
  FFormatPrecision = source.FFormatPrecision;
  FFormatType = source.FFormatType;
  FSigDigs = source.FSigDigs;
}

// ---------------------------------------------------------------------------
// Text and value
// ---------------------------------------------------------------------------

FieldValue TFieldPolicy::GetValue(std::string_view shown) const {
  // Starting from the shown text means a throw anywhere below still returns that text.
  FieldValue result{std::string(shown)};
  try {
    switch (FormatKind(FFormatStr)) {
      case fk_Text: result = Format(FFormatStr, std::string(shown)); break;
      case fk_Pair: {
        double first = 0, second = 0;
        if (ParseNumberPair(shown, first, second))
          result = Format(FFormatStr, ToHeld(first), ToHeld(second));
        else
          result = Format(PairSingleFormat, ToHeld(first));
        break;
      }
      default: {
        const double value = ToHeld(StrToFloat(CleanNumberText(shown)));
        result = value;
        int32_t whole = 0;
        // An integer format holds an int32 when the value rounds into range, otherwise the double
        // stays.
        if (FormatKind(FFormatStr) == fk_Integer && TryRoundToInt32(value, whole)) result = whole;
        break;
      }
    }
  } catch (const Exception&) {
    // The result reached so far stands: at worst the shown text.
  }
  return result;
}

std::string TFieldPolicy::ShownText(const FieldValue& value) const {
  try {
    switch (FormatKind(FFormatStr)) {
      case fk_Text: return Format(FFormatStr, value.AsString());
      case fk_Pair: {
        double first = 0, second = 0;
        ParseNumberPair(value.AsString(), first, second);
        return Format(FFormatStr, ToShown(first), ToShown(second));
      }
      // A value beyond int64 makes RoundToWhole throw, which gives empty text.
      case fk_Integer: return Format(FFormatStr, RoundToWhole(ToShown(value.AsDouble())));
      default: return FormatByType(ToShown(value.AsDouble()), FFormatStr, FFormatType, FSigDigs, FFormatPrecision);
    }
  } catch (const Exception&) {
    return {};
  }
}

bool TFieldPolicy::CheckRange(double& value) const {
  if (IsTextFormat(FFormatStr)) return true;
  // The bounds are compared in shown units; bounds within 0.00001 of each other mean no range at
  // all.
  const double lo = ToShown(FRangeLo), hi = ToShown(FRangeHi);
  if (std::fabs(lo - hi) < 0.00001) return true;
  // Up to 0.5 % beyond a non-zero bound passes as typed.
  if (value < lo && (lo == 0 || std::fabs((lo - value) / lo) > 0.005)) {
    value = lo;
    return false;
  }
  if (value > hi && (hi == 0 || std::fabs((value - hi) / hi) > 0.005)) {
    value = hi;
    return false;
  }
  return true;
}

TAppliedText TFieldPolicy::ApplyText(std::string_view typed) const {
  TAppliedText applied;
  const TFormatKind kind = FormatKind(FFormatStr);
  if (kind == fk_Text) {
    // A format that does not take one text changes nothing; no range applies.
    applied.Modified = true;
    try {
      applied.Shown = Format(FFormatStr, std::string(typed));
    } catch (const Exception&) {
    }
    return applied;
  }
  try {
    const std::string clean = CleanNumberText(typed);
    std::string formatted;
    if (kind == fk_Pair) {
      double first = 0, second = 0;
      const bool two = ParseNumberPair(clean, first, second);
      // Both halves are clamped, and the pair is in range only if each half is.
      applied.InRange = CheckRange(first);
      if (two && !CheckRange(second)) applied.InRange = false;
      // A single number is shown with the part of the pair format before the slash.
      formatted = two ? Format(FFormatStr, first, second) : Format(PairFirstFormat(FFormatStr), first);
    } else {
      double value = StrToFloat(clean);
      applied.InRange = CheckRange(value);
      formatted = kind == fk_Integer ? Format(FFormatStr, RoundToWhole(value))
                                     : FormatByType(value, FFormatStr, FFormatType, FSigDigs, FFormatPrecision);
    }
    applied.Shown = std::move(formatted);
    applied.Modified = true;
  } catch (const Exception&) {
    // Not a number (or a format that does not fit it): left exactly as typed;
    // a range check that already failed still counts.
  }
  return applied;
}

bool TFieldPolicy::IsValidChar(std::u16string_view character) const {
  // The kinds in the order that filtering tests them: a numeric directive wins
  // over letters elsewhere in the format string ("%0.1f m/s" is real).
  const bool pair = IsPairFormat(FFormatStr), integer = IsIntegerFormat(FFormatStr), real = IsRealFormat(FFormatStr);
  // A format with no numeric directive lets every character through.
  if (!pair && !integer && !real) return true;
  // Anything that is not one UTF-16 unit, such as a surrogate pair, is refused.
  if (character.size() != 1) return false;
  const char16_t c = character[0];
  if ((c >= u'0' && c <= u'9') || c == u'-') return true;
  if (pair) return c == u'.' || c == u'/';
  if (integer) return false;
  // Exponent letters are allowed only in a general format.
  return c == u'.' || (IsGeneralFormat(FFormatStr) && (c == u'e' || c == u'E'));
}

std::optional<TUnitsShown> TFieldPolicy::UpdateUnits(std::string_view shown) {
  const TFormatKind kind = FormatKind(FFormatStr);
  // A field with no units and a text or integer format has nothing to convert.
  if (FUnitsType == utNone && (kind == fk_Text || kind == fk_Integer)) return std::nullopt;
  try {
    // Read with the old conversion, show with the new one: the held value stays.
    const bool asText = kind == fk_Pair;
    FieldValue value = GetValue(shown);
    // Non-pair values are collapsed to a double so that ShownText applies the new factor and
    // offset.
    if (!asText) value = value.AsDouble();

    TUnitsShown result;
    std::string unitsFormat;
    GetUnitsConversion(FUnitsType, FUnitsValue, FUnitsBase, result.UnitsText, FUnitsFactor, FUnitsOffset, unitsFormat);
    // Unless the format type is manual, the unit's own format string replaces the field's.
    if (FFormatType != ft_Manual && FUnitsType != utNone) FFormatStr = unitsFormat;
    if (IsTextFormat(FFormatStr)) return std::nullopt;
    FFormatPrecision = GetFormatPrecision(FFormatStr);
    // A pair field keeps two numbers by doubling a single format, so "%0.1f" becomes
    // "%0.1f/%0.1f".
    if (asText && !IsPairFormat(FFormatStr)) FFormatStr = FFormatStr + "/" + FFormatStr;
    result.Shown = ShownText(value);
    return result;
  } catch (const Exception&) {
    // The shown text is not a number: the unit settings wait for one.
    return std::nullopt;
  }
}
