/*
 * Builds a carpet plot's series from a results table. It fixes every swept input except the two
 * carpet inputs and files each matching row into a grid keyed by the positions of its two input
 * values. A shared family routine then emits one line per value of each input. layout is updated
 * in place with the held values and the carpet group, so the caller's layout reflects what was
 * drawn.
 */
#include "plot/PlotCarpet.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

std::vector<TPlotSeries> CarpetSeries(const TResultsTable& table, const TSweepAnalysis& analysis,
                                      const TPlotChoices& choices, TPlotLayout& layout,
                                      const std::map<int64_t, TPointStatus>& listed, TUnitSystem system) {
  std::vector<TPlotSeries> lines;
  // The carpet's two inputs by index of their values; every other swept
  // input held (its slice, or its first value), the first output drawn.
  const int a = layout.X, b = choices.Carpet;
  const std::vector<double>& as = analysis.Values(a);
  const std::vector<double>& bs = analysis.Values(b);
  std::vector<std::pair<int, double>> held;
  for (const int column : analysis.SweptInputs()) {
    if (column == a || column == b) continue;
    const auto chosen = choices.Slices.find(column);
    const auto slice =
        std::find_if(layout.Held.begin(), layout.Held.end(), [&](const auto& h) { return h.first == column; });
    const double value = chosen != choices.Slices.end() && chosen->second ? *chosen->second
                         : slice != layout.Held.end()                     ? slice->second
                                                                          : analysis.Values(column).front();
    held.emplace_back(column, value);
  }
  layout.Held = held;
  layout.Groups = {b};
  // Ys must be non-empty; only its first column is drawn.
  const auto y = static_cast<std::size_t>(layout.Ys.front());
  const TColumnUnits unitsA = ColumnUnits(table.Columns[static_cast<std::size_t>(a)], system);
  const TColumnUnits unitsB = ColumnUnits(table.Columns[static_cast<std::size_t>(b)], system);
  const TColumnUnits unitsY = ColumnUnits(table.Columns[y], system);
  // The point of (ia, ib): the cheater abscissa spreads the families apart.
  std::map<std::pair<std::size_t, std::size_t>, std::pair<double, std::size_t>> grid;
  for (std::size_t r = 0; r < table.RowCount(); ++r) {
    if (!InSlice(table, r, held)) continue;
    // Values are matched exactly against the analysis lists. A row whose value is in neither list
    // is skipped, and a later row with the same pair replaces an earlier one in the grid.
    const auto ia = std::find(as.begin(), as.end(), table.At(r, static_cast<std::size_t>(a))) - as.begin();
    const auto ib = std::find(bs.begin(), bs.end(), table.At(r, static_cast<std::size_t>(b))) - bs.begin();
    if (ia >= static_cast<std::ptrdiff_t>(as.size()) || ib >= static_cast<std::ptrdiff_t>(bs.size())) continue;
    const auto status = listed.find(static_cast<int64_t>(r));
    const bool mark = status != listed.end() && status->second != TPointStatus::psRecovered;
    grid[{static_cast<std::size_t>(ia), static_cast<std::size_t>(ib)}] = {
        mark ? std::numeric_limits<double>::quiet_NaN() : unitsY.Show(table.At(r, y)), r};
  }
  // Each input spans 0..1 and b adds up to half a step. With 3 a-values and 3 b-values, the point
  // (1, 2) sits at 0.5 + 0.5 = 1.0. A list of one value would divide by zero, hence the two-value
  // precondition.
  const auto abscissa = [&](std::size_t ia, std::size_t ib) {
    return static_cast<double>(ia) / static_cast<double>(as.size() - 1) +
           0.5 * static_cast<double>(ib) / static_cast<double>(bs.size() - 1);
  };
  const auto family = [&](std::size_t outer, std::size_t inner, bool constantB) {
    for (std::size_t o = 0; o < outer; ++o) {
      TPlotSeries series;
      const double value = constantB ? bs[o] : as[o];
      const TColumnUnits& units = constantB ? unitsB : unitsA;
      series.Name = table.Columns[static_cast<std::size_t>(constantB ? b : a)] + " " + units.ShowText(value);
      // Output 0 marks lines of constant Carpet and 1 lines of constant X; a line that finds no
      // grid point is dropped.
      series.Output = constantB ? 0 : 1;
      for (std::size_t i = 0; i < inner; ++i) {
        const std::size_t ia = constantB ? i : o, ib = constantB ? o : i;
        const auto point = grid.find({ia, ib});
        if (point == grid.end()) continue;
        series.X.push_back(abscissa(ia, ib));
        series.Y.push_back(point->second.first);
        series.Rows.push_back(point->second.second);
      }
      if (!series.X.empty()) lines.push_back(std::move(series));
    }
  };
  family(bs.size(), as.size(), true);
  family(as.size(), bs.size(), false);
  return lines;
}
