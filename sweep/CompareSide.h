#pragma once
// One results file as the comparison reads it: its lines one at a time, the
// fields of a line, its numbers in the file's dialect, where each column is,
// and what turns its values into A's units. Used by the matcher
// (CompareMatch.cpp) and the comparison of a point (CompareColumns.h).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sweep/CompareMatch.h"

namespace CompareFile {

inline constexpr size_t MaxFields = 32;
inline constexpr std::array<int, 4> InputColumns = LoopInputColumns;
using TFields = std::array<std::string_view, MaxFields>;

std::string_view Trim(std::string_view text);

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

  bool Next(std::string_view& line);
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
  void Fields(std::string_view line, int64_t lineNumber, TFields& fields) const;

  double Value(const TFields& fields, int column, int64_t lineNumber) const;
  // The point's inputs in A's units; raises for a point without them.
  std::array<double, 4> Inputs(const TFields& fields, int64_t lineNumber) const;

  // B's value in A's unit (A's values pass as they are).
  double ToA(int column, double value) const;
  void ConvertTo(const TComparedText& a);
  bool Converts(int column) const { return FConverts[static_cast<size_t>(column)]; }
  // The size of one step of the last digit in A's unit.
  double Scale(int column) const;

  std::string What() const { return std::string(1, FName) + " (" + FText.Name + ")"; }

private:
  size_t Split(std::string_view line, TFields& fields, int64_t lineNumber) const;

  const TComparedText& FText;
  char FName;
  size_t FFieldCount = 0;
  std::array<int, ResultColumnCount> FFieldOf{};
  std::array<bool, ResultColumnCount> FConverts{};
  std::array<double, ResultColumnCount> FFactor{}, FOffset{}, FFactorA{}, FOffsetA{};
};

}  // namespace CompareFile
