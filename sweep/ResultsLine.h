#pragma once
// A results file's lines: the header, the line of a calculated point and of a
// point without results, and the block of consecutive lines that a run hands
// to its writer.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sweep/CoilInputs.h"
#include "sweep/FailedPoints.h"
#include "sweep/ResultsSchema.h"

// "ma, Qai, ..." and "%0.3f, %0.3f, ...": the columns' names and formats joined.
extern const std::string ResultsHeader;
extern const std::string ResultsLineFormat;
// The same joined by another field separator (";").
std::string ResultsHeaderWith(std::string_view fieldSeparator);
std::string ResultsLineFormatWith(std::string_view fieldSeparator);

// One calculated point: the ten results in column order, and whether the
// server flagged its calculation as failed (the point is written all the same).
struct TPointResults {
  std::array<double, ResultColumnCount> Values{};
  bool Flagged = false;
};

// The point's line without its line end; decimalSeparator is the user's
// regional one, lineFormat the columns' formats joined by the field separator.
std::string FormatResultsLine(const TPointResults& point, char decimalSeparator,
                              const std::string& lineFormat = ResultsLineFormat);

// The line of a point that gave no results: its inputs where the columns hold
// inputs, the others empty, so that line k stays point k.
std::string SkippedLine(const TCoilInputs& inputs, char decimalSeparator, std::string_view fieldSeparator);

// Lines of consecutive points, with those of them that go into the list of
// failed points.
struct TBlock {
  int64_t First = 0;  // the global index of its first point
  std::string Lines;
  int32_t Count = 0;
  std::vector<TFailedPoint> Listed;    // its points that failed or were flagged, in order
  std::optional<TFailedPoint> Ending;  // the point after it, whose failure ended the run
  // The failure of Ending came with a stop (a server killed because the user
  // would not wait for it): the point is made when the run continues, not listed.
  bool EndingStopped = false;
  bool Complete = false;  // every point of its range is in it

  int32_t Points() const { return Count; }
  void Add(std::string_view line) {
    Lines.append(line).append("\r\n");
    ++Count;
  }
  void Clear(int64_t first) {
    First = first;
    Lines.clear();
    Count = 0;
    Listed.clear();
    Ending.reset();
    EndingStopped = false;
  }
};
