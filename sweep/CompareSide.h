#pragma once
// One results file as the comparison reads it: its lines one at a time, the
// fields of a line, its numbers in the file's dialect, where each column is,
// and what turns its values into A's units. Used by the matcher
// (CompareMatch.cpp) and the comparison of a point (CompareColumns.h). What
// runs for every line and every field is inline here, its error texts apart:
// a comparison of two large files calls it millions of times.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "sweep/CompareMatch.h"
#include "units/QzConv.h"

namespace CompareFile {

inline constexpr size_t MaxFields = 32;
inline constexpr std::array<int, 4> InputColumns = LoopInputColumns;
using TFields = std::array<std::string_view, MaxFields>;

inline std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A field as a number; NaN for an empty field (a point without results).
// False for text that is no finite number in the file's dialect.
bool ReadField(std::string_view field, char decimalSeparator, double& value);

// Digits after the decimal separator of a number's text.
int DecimalsOf(std::string_view field, char decimalSeparator);

// The lines of a text, one at a time. A last line without its line end (torn
// by a run that is still writing) is left out.
struct TLines {
  std::string_view Text;
  size_t Pos = 0;
  int64_t Line = 0;  // lines read so far

  bool Next(std::string_view& line) {
    if (Pos >= Text.size()) return false;
    const void* end = std::memchr(Text.data() + Pos, '\n', Text.size() - Pos);
    if (!end) return false;
    const size_t at = static_cast<size_t>(static_cast<const char*>(end) - Text.data());
    line = Text.substr(Pos, at - Pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Pos = at + 1;
    ++Line;
    return true;
  }
};

// One file as the comparison reads it: its dialect, where each column is,
// and what turns its values into A's units.
class TSide {
public:
  TSide(const TComparedText& text, char name) : FText(text), FName(name) {}

  const TComparedText& Text() const { return FText; }
  char Name() const { return FName; }
  int FieldOf(int column) const { return FFieldOf[static_cast<size_t>(column)]; }

  void ReadHeader(TLines& lines);

  // The line's fields; raises ECompareUnreadable for a line of another count of fields.
  void Fields(std::string_view line, int64_t lineNumber, TFields& fields) const {
    if (Split(line, fields, lineNumber) != FFieldCount) WrongFieldCount(lineNumber);
  }

  double Value(const TFields& fields, int column, int64_t lineNumber) const {
    double value = 0;
    const std::string_view field = fields[static_cast<size_t>(FieldOf(column))];
    if (!ReadField(field, FText.Dialect.DecimalSeparator, value)) NotANumber(field, column, lineNumber);
    return value;
  }
  // The point's inputs in A's units; raises for a point without them.
  TCoilInputs Inputs(const TFields& fields, int64_t lineNumber) const;

  // B's value in A's unit (A's values pass as they are).
  double ToA(int column, double value) const {
    const auto c = static_cast<size_t>(column);
    return FConverts[c] ? ToUnits(FromUnits(value, FFactor[c], FOffset[c]), FFactorA[c], FOffsetA[c]) : value;
  }
  void ConvertTo(const TComparedText& a);
  bool Converts(int column) const { return FConverts[static_cast<size_t>(column)]; }
  // The size of one step of the last digit in A's unit.
  double Scale(int column) const;

  std::string What() const { return std::string(1, FName) + " (" + FText.Name + ")"; }

private:
  [[noreturn]] void WrongFieldCount(int64_t lineNumber) const;
  [[noreturn]] void NotANumber(std::string_view field, int column, int64_t lineNumber) const;
  size_t Split(std::string_view line, TFields& fields, int64_t lineNumber) const;

  const TComparedText& FText;
  char FName;
  size_t FFieldCount = 0;
  std::array<int, ResultColumnCount> FFieldOf{};
  std::array<bool, ResultColumnCount> FConverts{};
  std::array<double, ResultColumnCount> FFactor{}, FOffset{}, FFactorA{}, FOffsetA{};
};

}  // namespace CompareFile
