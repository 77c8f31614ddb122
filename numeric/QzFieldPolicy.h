#pragma once
// What a numeric field does with its text, without the field: the value it
// gives and takes (FieldValue), and TFieldPolicy, which holds the field's
// format, range and unit settings and turns shown text into values and back,
// range-checks, formats a typed text and filters typed characters. The edit
// control (QzFmtEdit.h) keeps keys, focus and input methods and asks this for
// every decision; pure C++, so tests and other front ends use it directly.
//
// All texts here are the core's single-byte Windows-1252 text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "numeric/QzFields.h"
#include "units/QzConv.h"

// The value a field gives and takes: empty, a real, a 32-bit integer or a text.
// Conversions follow a variant's rules: a number becomes its decimal text
// ("%0.15g", or "%0.17g" when 15 digits would not read back to the same
// double), a text becomes a number by the strict reader (EConvertError when it
// is not one), empty becomes 0 or "".
class FieldValue {
public:
  FieldValue() = default;
  FieldValue(double value) : FValue(value) {}
  FieldValue(int32_t value) : FValue(value) {}
  FieldValue(std::string value) : FValue(std::move(value)) {}
  FieldValue(const char* value) : FValue(std::string(value)) {}

  bool IsEmpty() const noexcept { return std::holds_alternative<std::monostate>(FValue); }
  bool IsDouble() const noexcept { return std::holds_alternative<double>(FValue); }
  bool IsInteger() const noexcept { return std::holds_alternative<int32_t>(FValue); }
  bool IsString() const noexcept { return std::holds_alternative<std::string>(FValue); }

  // Real: a text is read strictly; EConvertError when it is not a number.
  double AsDouble() const;
  // Integer: a real is rounded half to even; EConvertError when the text is not
  // a number or the rounded value is outside the signed 32-bit range.
  int32_t AsInteger() const;
  // Text (Windows-1252).
  std::string AsString() const;

  // Same form and same contents.
  bool operator==(const FieldValue& other) const = default;

private:
  std::variant<std::monostate, double, int32_t, std::string> FValue;
};

// What committing a typed text comes to.
struct TAppliedText {
  std::optional<std::string> Shown;  // the text to show; none: the typed text stays as it is
  bool Modified = false;             // the field counts as changed by the user from now on
  bool InRange = true;               // false: a value was pulled back to a bound
};

// What re-reading the unit catalogue leaves to show.
struct TUnitsShown {
  std::string UnitsText;  // the display unit, for a label
  std::string Shown;      // the value, in the display unit and its format
};

class TFieldPolicy {
public:
  // Format settings. The setters only store; what the field shows changes at
  // its next commit or value.
  const std::string& FormatStr() const noexcept { return FFormatStr; }
  void SetFormatStr(std::string formatStr) noexcept { FFormatStr = std::move(formatStr); }
  TFormatType FormatType() const noexcept { return FFormatType; }
  void SetFormatType(TFormatType formatType);  // EConvertError for a value outside the type
  int32_t SigDigs() const noexcept { return FSigDigs; }
  void SetSigDigs(int32_t sigDigs) noexcept { FSigDigs = sigDigs; }

  // The range of the held value, in the base unit; equal bounds (in the
  // display unit, within 0.00001) mean no range.
  double RangeLo() const noexcept { return FRangeLo; }
  void SetRangeLo(double value) noexcept { FRangeLo = value; }
  double RangeHi() const noexcept { return FRangeHi; }
  void SetRangeHi(double value) noexcept { FRangeHi = value; }

  // Unit selection: the quantity, the base unit (values given and taken, the
  // range) and the display unit (values shown and typed). Indices are bounded
  // to the quantity's list. Setting the quantity resets the conversion to the
  // identity, so the shown number becomes the held one at the next UpdateUnits.
  TUnitsType UnitsType() const noexcept { return FUnitsType; }
  void SetUnitsType(TUnitsType unitsType);  // EConvertError for a value outside the catalogue
  int32_t UnitsBase() const noexcept { return FUnitsBase; }
  void SetUnitsBase(int32_t index) { FUnitsBase = LimitUnitsIndex(FUnitsType, index); }
  int32_t UnitsValue() const noexcept { return FUnitsValue; }
  void SetUnitsValue(int32_t index) { FUnitsValue = LimitUnitsIndex(FUnitsType, index); }

  // The conversion in force (shown = held * factor + offset) and the precision
  // of FormatStr, both refreshed by UpdateUnits.
  double UnitsFactor() const noexcept { return FUnitsFactor; }
  double UnitsOffset() const noexcept { return FUnitsOffset; }
  int32_t FormatPrecision() const noexcept { return FFormatPrecision; }

  // The value of a shown text, in the base unit; never fails: a text that
  // cannot be read comes back as that text.
  FieldValue GetValue(std::string_view shown) const;
  // The text that shows a value given in the base unit, in the display unit
  // and the format; empty when the value cannot be converted. No range check.
  std::string ShownText(const FieldValue& value) const;
  // Pulls a shown value (display unit) to the violated bound; false then. A
  // value within 0.5 % of a non-zero bound passes.
  bool CheckRange(double& value) const;
  // Formats and range-checks a typed text. Text that is not a number (or a
  // format that does not fit it) is left as typed.
  TAppliedText ApplyText(std::string_view typed) const;
  // Whether the format's kind lets a typed character in; the character is
  // all the UTF-16 code units of one whole character.
  bool IsValidChar(std::u16string_view character) const;
  // Takes the conversion, format and unit text from the catalogue and shows
  // the value of `shown` again: read with the old conversion, shown with the
  // new one, so the held value stays. None when there is nothing to show: no
  // quantity and a text or integer format, a shown text that is no number
  // (settings wait for one), or a unit format that is text.
  std::optional<TUnitsShown> UpdateUnits(std::string_view shown);
  // Copies format, unit selection and conversion; not the range.
  void AssignFormat(const TFieldPolicy& source);

private:
  double ToShown(double held) const { return ToUnits(held, FUnitsFactor, FUnitsOffset); }
  double ToHeld(double shown) const { return FromUnits(shown, FUnitsFactor, FUnitsOffset); }

  double FRangeLo = 0;
  double FRangeHi = 0;
  TUnitsType FUnitsType = utNone;
  int32_t FUnitsValue = 0;
  int32_t FUnitsBase = 0;
  double FUnitsFactor = 1.0;
  double FUnitsOffset = 0.0;
  int32_t FFormatPrecision = 0;
  TFormatType FFormatType = ft_Fixed;
  int32_t FSigDigs = 5;
  std::string FFormatStr = "%0.1f";
};
