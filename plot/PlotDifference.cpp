/*
 * Pairs each row of A with the row of B that has the same four loop inputs, found through a map
 * keyed by those inputs rounded to millionths. It fills a table shaped like A with the differences
 * of the result columns. Inputs and columns outside the schema are copied from A, and result
 * columns stay NaN unless the row matched. DifferenceTitle labels the plot of one such column.
 */
#include "plot/PlotDifference.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#include "plot/PlotTexts.h"
#include "sweep/ResultsSchema.h"

namespace {

// A point's four inputs, to match it in another file: its input columns, by name.
bool InputKey(const TResultsTable& table, const std::array<int, 4>& columns, std::size_t row,
              std::array<int64_t, 4>& key) {
  // Rounding to millionths lets inputs that differ only by floating-point noise match: 27.0000001
  // and 27.0 both give 27000000. A NaN input returns false, so that row takes part in no match.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const double value = table.At(row, static_cast<std::size_t>(columns[i]));
    if (std::isnan(value)) return false;
    key[i] = std::llround(value * 1e6);
  }
  return true;
}

bool InputColumnsOf(const TResultsTable& table, std::array<int, 4>& columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // The four inputs are looked up by name, so A and B may order their columns differently; a
    // missing one returns false.
    columns[i] = table.ColumnIndex(ResultsColumns[static_cast<std::size_t>(LoopInputColumns[i])].Name);
    if (columns[i] < 0) return false;
  }
  return true;
}

}  // namespace

TResultsTable DifferenceTable(const TResultsTable& a, const TResultsTable& b, TDifference kind, TUnitSystem system,
                              std::size_t* matched) {
  TResultsTable d;
  d.Columns = a.Columns;
  d.Values.assign(a.Values.size(), std::numeric_limits<double>::quiet_NaN());
  if (matched) *matched = 0;
  std::array<int, 4> inputsA{}, inputsB{};
  // Without all four inputs in either file nothing is matched, and every cell stays NaN, the
  // inputs included.
  if (!InputColumnsOf(a, inputsA) || !InputColumnsOf(b, inputsB)) return d;
  std::map<std::array<int64_t, 4>, std::size_t> rowsB;
  std::array<int64_t, 4> key{};
  for (std::size_t row = 0; row < b.RowCount(); ++row)
    if (InputKey(b, inputsB, row, key)) rowsB.emplace(key, row);
  const std::size_t columns = a.Columns.size();
  for (std::size_t row = 0; row < a.RowCount(); ++row) {
    for (std::size_t c = 0; c < columns; ++c) {
      const int index = FindResultsColumn(a.Columns[c]);
      if (index < 0 || ResultsColumns[static_cast<std::size_t>(index)].Kind == TColumnKind::ckInput)
        d.Values[row * columns + c] = a.At(row, c);
    }
    if (!InputKey(a, inputsA, row, key)) continue;
    const auto found = rowsB.find(key);
    if (found == rowsB.end()) continue;
    if (matched) ++*matched;
    for (std::size_t c = 0; c < columns; ++c) {
      const int index = FindResultsColumn(a.Columns[c]);
      const int inB = b.ColumnIndex(a.Columns[c]);
      if (index < 0 || inB < 0 || ResultsColumns[static_cast<std::size_t>(index)].Kind != TColumnKind::ckResult)
        continue;
      const double va = a.At(row, c), vb = b.At(found->second, static_cast<std::size_t>(inB));
      const TColumnUnits units = ColumnUnits(a.Columns[c], system);
      // shown = stored * Factor + Offset
      const double shown = kind == TDifference::dfAbsolute ? (vb - va) * units.Factor
                           : va != 0                       ? (vb - va) / std::abs(va) * 100
                                                           : std::numeric_limits<double>::quiet_NaN();
      // This inverts the plot's conversion. With Factor 1.8 and Offset 32, a difference of 2 shows
      // as 3.6 and is stored as (3.6 − 32) / 1.8 ≈ −15.78, which the plot turns back into 3.6. For
      // a relative difference, A 4 and B 5 give 25 %, and an A of 0 gives NaN.
      d.Values[row * columns + c] = (shown - units.Offset) / units.Factor;
    }
  }
  return d;
}

std::string DifferenceTitle(std::string_view column, TDifference kind, TUnitSystem system) {
  const std::string name = QuantityName(column);
  if (kind == TDifference::dfRelative) return name + ": (B - A)/|A| [%]";
  return name + ": B - A [" + ColumnUnits(column, system).Text + "]";
}
