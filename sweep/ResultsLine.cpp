/*
 * Builds a results file's lines from the column table. The header and the line format are each
 * column's name or format joined by a field separator. A calculated point's line is its ten values
 * run through that format. A skipped point's line formats only the loop inputs into their own
 * columns. The ", "-joined header and format are built once, at static initialisation.
 */
#include "sweep/ResultsLine.h"

#include <span>

#include "numeric/QzFields.h"

namespace {

// A pointer to a string_view member lets one loop join either Name or Format. Once the text holds
// anything, the separator goes in before each further column, so "ma" and "Qai" with ", " give
// "ma, Qai".
std::string JoinColumns(std::string_view TResultsColumn::*field, std::string_view separator = ", ") {
  std::string text;
  for (const TResultsColumn& column : ResultsColumns) {
    if (!text.empty()) text += separator;
    text += column.*field;
  }
  return text;
}

}  // namespace

const std::string ResultsHeader = JoinColumns(&TResultsColumn::Name);
const std::string ResultsLineFormat = JoinColumns(&TResultsColumn::Format);

std::string ResultsHeaderWith(std::string_view fieldSeparator) {
  return JoinColumns(&TResultsColumn::Name, fieldSeparator);
}

std::string ResultsLineFormatWith(std::string_view fieldSeparator) {
  return JoinColumns(&TResultsColumn::Format, fieldSeparator);
}

std::string FormatResultsLine(const TPointResults& point, char decimalSeparator, const std::string& lineFormat) {
  std::array<TFormatArg, ResultColumnCount> args{
      point.Values[0], point.Values[1], point.Values[2], point.Values[3], point.Values[4],
      point.Values[5], point.Values[6], point.Values[7], point.Values[8], point.Values[9],
  };
  return FormatArgs(lineFormat, args, decimalSeparator);
}

std::string SkippedLine(const TCoilInputs& inputs, char decimalSeparator, std::string_view fieldSeparator) {
  std::string line;
  for (int column = 0; column < ResultColumnCount; ++column) {
    if (column > 0) line += fieldSeparator;
    // row is the index into inputs, in loop-table order. Column 2 takes inputs[0], and columns 0,
    // 1 and 6–9 stay empty. With ", ", the line begins ", , " and then the velocity.
    for (size_t row = 0; row < LoopInputColumns.size(); ++row)
      if (LoopInputColumns[row] == column) {
        const TFormatArg arg = inputs[row];
        // Each input is formatted alone with its column's own directive, so it reads as it would
        // in a calculated line.
        line += FormatArgs(ResultsColumns[static_cast<size_t>(column)].Format, std::span<const TFormatArg>(&arg, 1),
                           decimalSeparator);
      }
  }
  return line;
}
