#pragma once
// The lines of a results file checked against the points they stand for.
// Each line's input columns are a function of its point's global index (the
// study's grid, and the server's inputs as the run found them for the inputs
// not swept), so a line that was deleted, moved, doubled or changed is found
// by its content, not by counting lines. Resume, merge and retry trust only
// lines that pass.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sweep/LoopVars.h"
#include "sweep/ResultsFile.h"
#include "sweep/SweepGrid.h"

// A line that does not hold its point; the message names the file and line.
class ELineMismatch : public ESweepUsage {
public:
  using ESweepUsage::ESweepUsage;
};

class TLineCheck {
public:
  TLineCheck(const TLoopVars& vars, const TSweepGrid& grid, const TCoilInputs& inputs, char decimalSeparator,
             std::string fieldSeparator);

  // The header line, without its line end.
  const std::string& Header() const { return FHeader; }
  // What is wrong with the line (without its line end) of the point with the
  // global index `point`; empty when it holds that point.
  std::string Problem(std::string_view line, int64_t point);

private:
  const std::string& Expected(int row);

  const TLoopVars& FVars;
  const TSweepGrid& FGrid;
  TCoilInputs FInputs;
  char FDecimalSeparator;
  std::string FFieldSeparator;
  std::string FHeader;
  // The level that sets each input row (its own or as a zip), or -1.
  std::array<int, LoopVarCount> FLevelOfRow{};
  // Each row's texts by level index, made once where a level has few enough
  // values; otherwise the text of the index it was last made for.
  std::array<std::vector<std::string>, LoopVarCount> FTexts;
  struct TCached {
    int32_t Index = -1;
    std::string Text;
  };
  std::array<TCached, LoopVarCount> FCache;
  // The point checked last and its level indices: lines come in order.
  int64_t FLastPoint = -1;
  TLevelIndices FIndices{};
};

// Reads the header and then up to `points` lines of the file, checking each;
// the first line after the header holds the point `first`. Stops early at the
// end of the file's whole lines (a torn last line is not counted). Raises
// ELineMismatch naming the file and the first line that does not hold its
// point, EInOutError when the file cannot be read.
TResultsFile::TLinePrefix CheckedLines(const std::string& path, int64_t first, int64_t points, TLineCheck& check);
