/*
 * Checks that each line of a results file holds the sweep point it stands for, by comparing its
 * loop-input columns with the text those inputs must have at that point. TLineCheck keeps, for
 * each input row, the grid level that sets it, with that level's texts either all made up front or
 * the last one cached. It also keeps the last point's level indices, so lines checked in order
 * only advance them. CheckedLines streams a file through one checker, the header first, and
 * returns how many whole lines and bytes passed.
 */
#include "sweep/LineCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "numeric/QzFields.h"
#include "sweep/ResultsSchema.h"
#include "sweep/Sweep.h"

namespace {

// The column of a loop-table row's input, and its name.
const TResultsColumn& InputColumn(int row) { return ResultsColumns[static_cast<size_t>(LoopInputColumns[row])]; }

// Formats one value as the row's results column does, decimal separator included, so the expected
// text matches what a run writes byte for byte.
std::string InputText(int row, double value, char decimalSeparator) {
  const TFormatArg arg = value;
  return FormatArgs(InputColumn(row).Format, std::span<const TFormatArg>(&arg, 1), decimalSeparator);
}

// Global indices count from 0 and people from 1, so point 0 is named "point 1".
std::string PointName(int64_t point) { return "point " + std::to_string(point + 1); }

}  // namespace

TLineCheck::TLineCheck(const TLoopVars& vars, const TSweepGrid& grid, const TCoilInputs& inputs, char decimalSeparator,
                       std::string fieldSeparator)
    : FVars(vars),
      FGrid(grid),
      FInputs(inputs),
      FDecimalSeparator(decimalSeparator),
      FFieldSeparator(std::move(fieldSeparator)),
      FHeader(ResultsHeaderWith(FFieldSeparator)) {
  // A level of up to 65536 values gets every text made here; a larger level formats on demand in
  // Expected, which keeps only the last text.
  constexpr int32_t textsMade = 1 << 16;
  for (int row = 0; row < LoopVarCount; ++row) {
    int& level = FLevelOfRow[static_cast<size_t>(row)];
    level = -1;
    // Stops at the first level that sets the row, as its own input or as a zip. A row that no
    // level sets stays at -1 and is checked against the run's server input.
    for (int l = 0; l < FGrid.Levels() && level < 0; ++l)
      if (FGrid.Input(l) == row || FGrid.ZipInput(l) == row) level = l;
    if (level >= 0 && FGrid.Count(level) <= textsMade) {
      std::vector<std::string>& texts = FTexts[static_cast<size_t>(row)];
      for (int32_t i = 0; i < FGrid.Count(level); ++i)
        texts.push_back(InputText(row,
                                  FGrid.Input(level) == row ? FGrid.Value(FVars, level, i) : FGrid.ZipValue(level, i),
                                  FDecimalSeparator));
    }
  }
}

// A row that no level sets uses index 0 and its value from FInputs, so after its first call it
// comes from the cache.
const std::string& TLineCheck::Expected(int row) {
  const int level = FLevelOfRow[static_cast<size_t>(row)];
  const int32_t index = level >= 0 ? FIndices[level] : 0;
  const std::vector<std::string>& texts = FTexts[static_cast<size_t>(row)];
  if (!texts.empty()) return texts[static_cast<size_t>(index)];
  TCached& cached = FCache[static_cast<size_t>(row)];
  if (cached.Index == index && !cached.Text.empty()) return cached.Text;
  double value = FInputs[static_cast<size_t>(row)];
  if (level >= 0) value = FGrid.Input(level) == row ? FGrid.Value(FVars, level, index) : FGrid.ZipValue(level, index);
  cached.Index = index;
  cached.Text = InputText(row, value, FDecimalSeparator);
  return cached.Text;
}

std::string TLineCheck::Problem(std::string_view line, int64_t point) {
  if (point < 0 || point >= FGrid.PointCount()) return "no " + PointName(point) + " is in the sweep";
  // One pass over the line's bytes: the separator is ", " or ";".
  std::array<std::string_view, ResultColumnCount> fields;
  size_t count = 0;
  const char first = FFieldSeparator[0];
  const bool pair = FFieldSeparator.size() == 2;
  const char* const end = line.data() + line.size();
  const char* field = line.data();
  for (const char* c = field; c < end; ++c) {
    // With a two-character separator only the whole pair splits. For example, "1,5, 2" with ", "
    // gives the fields "1,5" and "2", so a decimal comma stays inside its field.
    if (*c != first || (pair && (c + 1 == end || c[1] != FFieldSeparator[1]))) continue;
    if (count < fields.size()) fields[count] = std::string_view(field, static_cast<size_t>(c - field));
    ++count;
    c += pair ? 1 : 0;
    field = c + 1;
  }
  // The text after the last separator is the last field, so an empty line counts as one field.
  if (count < fields.size()) fields[count] = std::string_view(field, static_cast<size_t>(end - field));
  ++count;
  if (count != fields.size()) return "has " + std::to_string(count) + " fields, not " + std::to_string(fields.size());
  // The next point's indices follow from the last one's.
  if (point == FLastPoint + 1 && FLastPoint >= 0)
    FGrid.Advance(FIndices);
  else
    FIndices = FGrid.Split(point);
  FLastPoint = point;
  for (int row = 0; row < LoopVarCount; ++row) {
    const std::string& expected = Expected(row);
    const std::string_view found = fields[static_cast<size_t>(LoopInputColumns[row])];
    if (found != expected) {
      // Forgets the last point, so a later call finds its indices with Split instead of advancing.
      FLastPoint = -1;
      return "does not hold " + PointName(point) + ": its " + std::string(InputColumn(row).Name) + " is \"" +
             std::string(found.substr(0, 40)) + "\" where " + PointName(point) + "'s is " + expected;
    }
  }
  return {};
}

TResultsFile::TLinePrefix CheckedLines(const std::string& path, int64_t first, int64_t points, TLineCheck& check) {
  TResultsFile::TLinePrefix prefix;
  TReadFile file(path);
  // prefix.Lines counts the lines already taken, so prefix.Lines + 1 is the 1-based number of the
  // refused line.
  const auto refuse = [&](const std::string& what) {
    throw ELineMismatch("line " + std::to_string(prefix.Lines + 1) + " of " + path + " " + what);
  };
  std::string carry;  // a line begun in the previous buffer
  std::string buffer(1 << 20, '\0');
  const auto take = [&](std::string_view line) {
    // Strips a CR so that CRLF lines compare equal; the byte counts still include it, because they
    // measure the raw line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (prefix.Lines == 0) {
      if (line != check.Header()) refuse("is not the header of a results file");
    } else if (std::string problem = check.Problem(line, first + prefix.Lines - 1); !problem.empty()) {
      refuse(problem);
    }
  };
  while (prefix.Lines < points + 1) {
    const size_t n = file.Read(buffer.data(), buffer.size());
    // At the end of the file, any text left in carry is a torn last line and is neither checked
    // nor counted.
    if (n == 0) break;
    std::string_view data(buffer.data(), n);
    while (prefix.Lines < points + 1) {
      const size_t end = data.find('\n');
      if (end == std::string_view::npos) {
        carry.append(data);
        // A results line is some hundred bytes; this is no results file.
        if (carry.size() > (1u << 16)) refuse("is not a line of a results file");
        break;
      }
      if (carry.empty()) {
        take(data.substr(0, end));
        prefix.Bytes += static_cast<int64_t>(end + 1);
      } else {
        carry.append(data.substr(0, end));
        take(carry);
        // carry still holds the CR, if any, since take stripped it only from its view, so Bytes
        // matches the file's bytes.
        prefix.Bytes += static_cast<int64_t>(carry.size() + 1);
        carry.clear();
      }
      ++prefix.Lines;
      data.remove_prefix(end + 1);
    }
  }
  return prefix;
}
