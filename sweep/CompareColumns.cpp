/*
 * Compares one point that both files hold: first its state in each file, then, where both have
 * results, each result column common to both against its tolerance, with B's values brought into
 * A's units. AddColumns fixes the list of compared columns once, after the headers are read. Each
 * Compare call then tallies into the shared TComparison and tells the sink of a point apart or
 * beyond tolerance. Tolerances are also parsed and printed here, and the compared states named.
 */
#include "sweep/CompareColumns.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "numeric/QzFields.h"

namespace CompareFile {

namespace {

// The point of a line: the header is line 1.
int64_t PointOf(const TSide& side, int64_t line) { return side.Text().FirstPoint + line - 2; }

// Blank results are checked before flagging, so a flagged point whose compared columns are blank
// counts as no results. Otherwise the point is flagged when its number is in the ascending Flagged
// list, found by binary search.
TComparedState StateOf(const std::vector<TColumnComparison>& columns, const TSide& side, const TFields& fields,
                       int64_t line) {
  for (const TColumnComparison& c : columns)
    if (Trim(fields[static_cast<size_t>(side.FieldOf(c.Column))]).empty()) return TComparedState::csNoResults;
  const std::vector<int64_t>& flagged = side.Text().Flagged;
  if (!flagged.empty() && std::binary_search(flagged.begin(), flagged.end(), PointOf(side, line)))
    return TComparedState::csFlagged;
  return TComparedState::csResults;
}

// Both files' point numbers, and the inputs as read from A.
TMatchedPoint Matched(const TSide& a, const TSide& b, const TFields& fa, int64_t lineA, int64_t lineB) {
  return {PointOf(a, lineA), PointOf(b, lineB), a.Inputs(fa, lineA)};
}

}  // namespace

// Only result columns that both headers name are compared, in ResultsColumns order; a column
// either file lacks is left out of every count.
void TPointComparer::AddColumns() {
  for (int column = 0; column < ResultColumnCount; ++column)
    if (ResultsColumns[column].Kind == TColumnKind::ckResult && FA.FieldOf(column) >= 0 && FB.FieldOf(column) >= 0) {
      TColumnComparison c;
      c.Column = column;
      c.Tolerance = FOptions.Of(column);
      FResult.Columns.push_back(c);
    }
}

void TPointComparer::Compare(const TFields& fa, int64_t lineA, const TFields& fb, int64_t lineB) {
  // Counted before the states are looked at, so Common also holds points apart and points flagged
  // in both.
  ++FResult.Common;
  const TComparedState stateA = StateOf(FResult.Columns, FA, fa, lineA),
                       stateB = StateOf(FResult.Columns, FB, fb, lineB);
  if (stateA != stateB) {
    ++FResult.Apart;
    FSink.Apart({Matched(FA, FB, fa, lineA, lineB), stateA, stateB});
    return;
  }
  // The states are equal but not results: flagged or without results in both, counted together and
  // not compared.
  if (stateA != TComparedState::csResults) {
    ++FResult.FlaggedInBoth;
    return;
  }
  const bool sameText = FA.Text().Dialect.DecimalSeparator == FB.Text().Dialect.DecimalSeparator;
  bool beyond = false;
  std::array<bool, ResultColumnCount> beyondIn{};
  for (TColumnComparison& c : FResult.Columns) {
    ++c.Compared;
    const std::string_view ta = fa[static_cast<size_t>(FA.FieldOf(c.Column))];
    const std::string_view tb = fb[static_cast<size_t>(FB.FieldOf(c.Column))];
    // The same text, with the same decimal separator and no unit conversion, is the same value.
    // The column counts as compared, and the maxima stay as they are.
    if (sameText && !FB.Converts(c.Column) && Trim(ta) == Trim(tb)) continue;
    const double a = FA.Value(fa, c.Column, lineA);
    const double b = FB.ToA(c.Column, FB.Value(fb, c.Column, lineB));
    const double difference = std::abs(b - a);
    // A zero A with a nonzero difference is infinitely far off; 0 against 0 is 0.
    const double relative =
        a != 0 ? difference / std::abs(a) : (difference == 0 ? 0 : std::numeric_limits<double>::infinity());
    if (difference > c.MaxAbsolute) {
      c.MaxAbsolute = difference;
      c.AtMaxAbsolute = Matched(FA, FB, fa, lineA, lineB);
      c.MaxAbsoluteA = a, c.MaxAbsoluteB = b;
    }
    if (relative > c.MaxRelative) {
      c.MaxRelative = relative;
      c.AtMaxRelative = Matched(FA, FB, fa, lineA, lineB);
    }
    // A difference in the last bits of two texts' numbers is no difference.
    const double slack = 1e-9 * std::max(std::abs(a), std::abs(b));
    // A relative tolerance scales with |A|: "0.5%" is held as 0.005, so against A = 200 it allows
    // 1, plus a slack of about 2e-7.
    const double allowed = c.Tolerance.Relative ? c.Tolerance.Value * std::abs(a) : c.Tolerance.Value;
    if (difference > allowed + slack) {
      ++c.Beyond;
      beyond = true;
      beyondIn[static_cast<size_t>(c.Column)] = true;
    }
  }
  if (!beyond) return;
  ++FResult.PointsBeyond;
  TPointDifference d;
  d.Point = Matched(FA, FB, fa, lineA, lineB);
  // Columns that are not compared stay NaN in both arrays.
  d.A.fill(std::numeric_limits<double>::quiet_NaN());
  d.B = d.A;
  for (const TColumnComparison& c : FResult.Columns) {
    // Every compared column is written, not only those beyond, so the sink sees the whole point.
    d.A[static_cast<size_t>(c.Column)] = FA.Value(fa, c.Column, lineA);
    d.B[static_cast<size_t>(c.Column)] = FB.ToA(c.Column, FB.Value(fb, c.Column, lineB));
  }
  d.Beyond = beyondIn;
  FSink.Beyond(d);
}

}  // namespace CompareFile

// A trailing '%' makes the tolerance relative, and it is stored as a fraction: "0.5%" gives 0.005.
// An empty text, "%" alone included, reads as NaN and is refused, like a negative or malformed
// number.
std::optional<TTolerance> ParseTolerance(std::string_view text) {
  text = CompareFile::Trim(text);
  TTolerance tolerance;
  if (!text.empty() && text.back() == '%') {
    tolerance.Relative = true;
    text.remove_suffix(1);
  }
  double value = 0;
  if (!CompareFile::ReadField(text, '.', value) || std::isnan(value) || value < 0) return std::nullopt;
  tolerance.Value = tolerance.Relative ? value / 100 : value;
  return tolerance;
}

// The inverse of ParseTolerance: a relative value is printed back in percent, with up to ten
// significant digits.
std::string ToleranceText(const TTolerance& tolerance) {
  return tolerance.Relative ? Format("%0.10g%%", tolerance.Value * 100) : Format("%0.10g", tolerance.Value);
}

std::string_view ComparedStateName(TComparedState state) {
  switch (state) {
    case TComparedState::csResults: return "results";
    case TComparedState::csFlagged: return "flagged";
    case TComparedState::csNoResults: return "no results";
  }
  return "?";
}
