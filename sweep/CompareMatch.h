#pragma once
// Two results files' points matched by their inputs, and their results
// compared column by column. Works on the files' texts as they are, so that
// hostile text can be fuzzed: a line that is no results line raises
// ECompareUnreadable, files that hold no common point or other inputs raise
// ECompareIncompatible; nothing else escapes. Pure C++.
//
// Points line up when both files sweep the same grid (line k of one is the
// point of line k of the other): then the files are walked side by side. Where
// they part, an index of the rest of the smaller file (a hash of its inputs and
// where the line is) takes the larger file's points: memory never holds more
// than that index, whatever the files' lengths. CompareMatch.cpp matches the
// points; a file's lines, fields and units are CompareSide.h's, the comparison
// of a matched point column by column CompareColumns.h's.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysutils/SysUtils.h"
#include "sweep/CoilInputs.h"
#include "sweep/ResultsSchema.h"

// The files cannot be read: no such file, no record, a line that is no results line.
class ECompareUnreadable : public Exception {
public:
  using Exception::Exception;
};

// The files can be read but not compared: other input columns, units of
// another quantity, no point in common.
class ECompareIncompatible : public Exception {
public:
  using Exception::Exception;
};

// How a file's lines are split and its numbers written.
struct TResultsDialect {
  char DecimalSeparator = '.';
  std::string FieldSeparator = ", ";  // or ";"
};

// A results file as compare reads it.
struct TComparedText {
  std::string Name;       // for messages: the file's path
  std::string_view Text;  // the whole file: the header, then one line per point
  TResultsDialect Dialect;
  // The unit of each of the ten columns, by its index in the quantity's list
  // of units (0: the reference unit, in which the server reports).
  std::array<int, ResultColumnCount> Units{};
  int64_t FirstPoint = 0;        // the point of the first line: a shard's first point
  std::vector<int64_t> Flagged;  // the points the server flagged, ascending
  // Called now and then with the offset before which the text will not be read again.
  std::function<void(size_t)> Consumed;
};

// A tolerance on the difference B − A: absolute, in the column's unit (A's),
// or relative to |A|.
struct TTolerance {
  double Value = 0;
  bool Relative = false;
};
// "0.5%" (relative) or "0.05" (absolute), not negative; none for other text.
std::optional<TTolerance> ParseTolerance(std::string_view text);
// "0.5%", "0.05"
std::string ToleranceText(const TTolerance& tolerance);

struct TCompareOptions {
  TTolerance Default;  // 0: any difference counts
  std::array<std::optional<TTolerance>, ResultColumnCount> Columns;
  TTolerance Of(int column) const { return Columns[static_cast<size_t>(column)].value_or(Default); }
};

// What a point is in one file.
enum class TComparedState { csResults, csFlagged, csNoResults };
// "results", "flagged", "no results"
std::string_view ComparedStateName(TComparedState state);

// A point of both files: its number in each, its inputs (in A's units, in
// loop-input order: air velocity, dry bulb on, wet bulb on, discharge).
struct TMatchedPoint {
  int64_t PointA = -1, PointB = -1;
  TCoilInputs Inputs{};
};

struct TColumnComparison {
  int Column = 0;  // in ResultsColumns
  TTolerance Tolerance;
  int64_t Compared = 0, Beyond = 0;
  double MaxAbsolute = 0, MaxRelative = 0;  // of B − A; relative to |A|
  // Where the maxima are (none while every difference is 0).
  std::optional<TMatchedPoint> AtMaxAbsolute, AtMaxRelative;
  double MaxAbsoluteA = 0, MaxAbsoluteB = 0;
};

// A point with a result beyond its tolerance: both files' results (NaN where
// a file has none; B's in A's units), and which columns are beyond.
struct TPointDifference {
  TMatchedPoint Point;
  std::array<double, ResultColumnCount> A{}, B{};
  std::array<bool, ResultColumnCount> Beyond{};
};

// A point flagged or without results in one file and not so in the other.
struct TApartPoint {
  TMatchedPoint Point;
  TComparedState A = TComparedState::csResults, B = TComparedState::csResults;
};

class TCompareSink {
public:
  virtual ~TCompareSink() = default;
  virtual void Beyond(const TPointDifference&) {}
  virtual void Apart(const TApartPoint&) {}
};

struct TComparison {
  int64_t PointsA = 0, PointsB = 0;  // the files' whole lines
  int64_t Common = 0;                // points of both
  int64_t OnlyA = 0, OnlyB = 0;
  int64_t Apart = 0;                       // flagged or without results in one file only
  int64_t FlaggedInBoth = 0;               // flagged or without results in both: not compared
  int64_t PointsBeyond = 0;                // points with a result beyond its tolerance
  bool Indexed = false;                    // the points did not line up: matched through an index
  std::vector<TColumnComparison> Columns;  // the result columns, in ResultsColumns order

  // Something differs beyond tolerance: a result, or a point's state.
  bool Differs() const { return PointsBeyond > 0 || Apart > 0; }
};

TComparison CompareResults(const TComparedText& a, const TComparedText& b, const TCompareOptions& options,
                           TCompareSink& sink);
