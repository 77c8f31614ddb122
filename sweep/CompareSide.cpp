/*
 * Reads one results file for compare: it splits lines into fields by the file's separator, parses
 * numbers written with its decimal separator, maps header names to results columns and converts
 * values into A's units. ReadHeader fixes the field count and each column's field, which later
 * lines are read by. ConvertTo sets each column's unit factors. A malformed line or header raises
 * ECompareUnreadable naming the file and line. A missing input column or a unit outside its
 * quantity's list raises ECompareIncompatible.
 */
#include "sweep/CompareSide.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "units/QzConv.h"

namespace CompareFile {

// A blank field is no error but NaN, meaning the file holds no value there. The field is copied
// with the file's separator turned into '.'. Any other '.', or any character besides digits, signs
// and exponent letters, refuses the field: with ',' decimals, "1,5" reads as 1.5 and "1.5" is
// refused.
bool ReadField(std::string_view field, char decimalSeparator, double& value) {
  field = Trim(field);
  if (field.empty()) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  char buffer[64];
  if (field.size() >= sizeof buffer) return false;
  for (size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c == decimalSeparator)
      buffer[i] = '.';
    else if (c == '.' || !((c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;
    else
      buffer[i] = c;
  }
  const char* first = buffer;
  const char* last = buffer + field.size();
  if (*first == '+') ++first;  // from_chars takes no plus sign
  const auto [end, error] = std::from_chars(first, last, value);
  // The whole field must be consumed and the value finite, so "1-2" and "1e999" are refused.
  return error == std::errc() && end == last && std::isfinite(value);
}

// Counts the digits right after the separator, at most 12: "24.250" gives 3 and "24" gives 0, so a
// coarser writing gives a larger quantum.
int DecimalsOf(std::string_view field, char decimalSeparator) {
  field = Trim(field);
  const size_t at = field.find(decimalSeparator);
  if (at == std::string_view::npos) return 0;
  size_t digits = 0;
  while (at + 1 + digits < field.size() && field[at + 1 + digits] >= '0' && field[at + 1 + digits] <= '9') ++digits;
  return static_cast<int>(std::min<size_t>(digits, 12));
}

void TSide::ReadHeader(TLines& lines) {
  std::string_view header;
  if (!lines.Next(header)) throw ECompareUnreadable(What() + " has no header line");
  TFields fields;
  // The header's field count becomes the count named when a line has a different one.
  FFieldCount = Split(header, fields, 1);
  FFieldOf.fill(-1);
  for (size_t f = 0; f < FFieldCount; ++f) {
    const int column = FindResultsColumn(Trim(fields[f]));
    // Fields that name no results column are ignored.
    if (column < 0) continue;
    // A column named twice would make its field ambiguous, so it is refused.
    if (FFieldOf[static_cast<size_t>(column)] >= 0)
      throw ECompareUnreadable(What() + ": the header names " + std::string(ResultsColumns[column].Name) + " twice");
    FFieldOf[static_cast<size_t>(column)] = static_cast<int>(f);
  }
  // Result columns may be missing, but each input column is needed to match points.
  for (const int column : InputColumns)
    if (FFieldOf[static_cast<size_t>(column)] < 0)
      throw ECompareIncompatible(What() + " has no column " + std::string(ResultsColumns[column].Name) +
                                 " (the inputs by which points are matched)");
}

void TSide::WrongFieldCount(int64_t lineNumber) const {
  throw ECompareUnreadable(What() + ", line " + std::to_string(lineNumber) + ": " + std::to_string(FFieldCount) +
                           " fields expected");
}

void TSide::NotANumber(std::string_view field, int column, int64_t lineNumber) const {
  // Only the first 40 characters of the field are quoted.
  throw ECompareUnreadable(What() + ", line " + std::to_string(lineNumber) + ": " +
                           std::string(ResultsColumns[column].Name) + " \"" + std::string(Trim(field.substr(0, 40))) +
                           "\" is not a number");
}

TCoilInputs TSide::Inputs(const TFields& fields, int64_t lineNumber) const {
  TCoilInputs inputs{};
  for (size_t i = 0; i < InputColumns.size(); ++i) {
    // An empty input field is refused here, while an empty result field reads as NaN.
    const double value = Value(fields, InputColumns[i], lineNumber);
    if (std::isnan(value))
      throw ECompareUnreadable(What() + ", line " + std::to_string(lineNumber) + ": no " +
                               std::string(ResultsColumns[InputColumns[i]].Name));
    inputs[i] = ToA(InputColumns[i], value);
  }
  return inputs;
}

void TSide::ConvertTo(const TComparedText& a) {
  for (int column = 0; column < ResultColumnCount; ++column) {
    const auto c = static_cast<size_t>(column);
    const TUnitsType quantity = ResultsColumns[c].Quantity;
    const int count = static_cast<int>(UnitsLists[quantity].size());
    // Both A's and this file's unit indices are checked against the quantity's list before they
    // are used.
    for (const TComparedText* side : {&a, &FText})
      if (side->Units[c] < 0 || side->Units[c] >= count)
        throw ECompareIncompatible(side->Name + ": column " + std::string(ResultsColumns[c].Name) +
                                   " has a unit that is no " + UnitsTypeNames[quantity] + " unit");
    FConverts[c] = a.Units[c] != FText.Units[c];
    std::string text, format;
    FFactor[c] = 1, FOffset[c] = 0, FFactorA[c] = 1, FOffsetA[c] = 0;
    // Each pair of factor and offset relates a column's unit to the reference unit, index 0: one
    // pair for this file and one for A.
    GetUnitsConversion(quantity, FText.Units[c], 0, text, FFactor[c], FOffset[c], format);
    GetUnitsConversion(quantity, a.Units[c], 0, text, FFactorA[c], FOffsetA[c], format);
  }
}

double TSide::Scale(int column) const {
  const auto c = static_cast<size_t>(column);
  // The ratio of A's factor to this file's widens a converted column's quantum; an unconverted
  // column or a zero factor gives 1.
  return FConverts[c] && FFactor[c] != 0 ? std::abs(FFactorA[c] / FFactor[c]) : 1.0;
}

size_t TSide::Split(std::string_view line, TFields& fields, int64_t lineNumber) const {
  const std::string_view separator = FText.Dialect.FieldSeparator;
  size_t count = 0;
  for (size_t from = 0;;) {
    // Checked before each field is stored, so a line with more than MaxFields fields is refused.
    if (count == MaxFields)
      throw ECompareUnreadable(What() + ", line " + std::to_string(lineNumber) + ": more than " +
                               std::to_string(MaxFields) + " fields");
    // A one-character separator is searched for as a character, a longer one, such as ", ", as a
    // string.
    const size_t at = separator.size() == 1 ? line.find(separator[0], from) : line.find(separator, from);
    // A trailing separator yields a last, empty field.
    fields[count++] = line.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    if (at == std::string_view::npos) break;
    from = at + separator.size();
  }
  return count;
}

}  // namespace CompareFile
