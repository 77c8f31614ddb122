#include "plot/PlotLayout.h"

#include <algorithm>
#include <string>

#include "sweep/ResultsSchema.h"

TPlotLayout ChooseLayout(const TResultsTable& table, const TSweepAnalysis& analysis, const TPlotChoices& choices,
                         TUnitSystem system) {
  TPlotLayout layout;
  const int columns = static_cast<int>(table.Columns.size());
  if (columns == 0) return layout;
  const std::vector<int> swept = analysis.SweptInputs();
  const int innermost = swept.empty() ? -1 : swept.back();

  if (choices.X >= 0 && choices.X < columns) {
    layout.X = choices.X;
  } else if (innermost >= 0) {
    layout.X = innermost;
  } else {
    // nothing varies yet: the first input column, as a run that has only begun
    // most likely sweeps the air velocity
    layout.X = 0;
    for (int input : LoopInputColumns)
      if (const int column = table.ColumnIndex(ResultsColumns[input].Name); column >= 0) {
        layout.X = column;
        break;
      }
  }
  // One axis per unit and two axes at most: an output of a third unit is refused.
  std::vector<std::string> units;
  for (const int y : choices.Ys) {
    if (y < 0 || y >= columns || std::find(layout.Ys.begin(), layout.Ys.end(), y) != layout.Ys.end()) continue;
    const std::string unit = ColumnUnits(table.Columns[static_cast<std::size_t>(y)], system).Text;
    if (std::find(units.begin(), units.end(), unit) == units.end()) {
      if (units.size() == 2) {
        layout.Refused.push_back(y);
        continue;
      }
      units.push_back(unit);
    }
    layout.Ys.push_back(y);
  }
  if (layout.Ys.empty()) {
    const int qt = table.ColumnIndex(DefaultResultColumn);
    layout.Ys.push_back(qt >= 0 ? qt : columns > 1 ? 1 : 0);
  }

  // The curve runs along X when X was swept, else along the innermost input.
  const bool xSwept = std::find(swept.begin(), swept.end(), layout.X) != swept.end();
  const int along = xSwept ? layout.X : innermost;
  std::vector<int> others;
  for (int column : swept)
    if (column != along) others.push_back(column);
  // Inputs the user chose: held at a value, or all of their values as series.
  std::vector<int> open;
  for (const int column : others) {
    const auto chosen = choices.Slices.find(column);
    if (chosen == choices.Slices.end()) {
      open.push_back(column);
    } else if (chosen->second) {
      layout.Held.emplace_back(column, *chosen->second);
    } else {
      layout.Groups.push_back(column);
    }
  }
  // The others: one family of at most TPlotLayout::ReadableFamily curves. Every combination
  // when they make no more curves than that; else one input makes the series
  // (the innermost with few enough values) and the rest are held at their
  // first value.
  std::size_t combinations = 1;
  for (const int column : open) combinations *= std::max<std::size_t>(analysis.Values(column).size(), 1);
  for (const int column : layout.Groups) combinations *= std::max<std::size_t>(analysis.Values(column).size(), 1);
  if (combinations <= TPlotLayout::ReadableFamily) {
    layout.Groups.insert(layout.Groups.end(), open.begin(), open.end());
  } else if (!open.empty()) {
    int series = -1;
    if (layout.Groups.empty()) {
      for (auto it = open.rbegin(); it != open.rend() && series < 0; ++it)
        if (analysis.Values(*it).size() <= TPlotLayout::ReadableFamily) series = *it;
      // none with few values: the innermost still makes the family
      if (series < 0) series = open.back();
    }
    for (const int column : open) {
      if (column == series) {
        layout.Groups.push_back(column);
      } else {
        const std::vector<double>& values = analysis.Values(column);
        layout.Held.emplace_back(column, values.empty() ? 0.0 : values.front());
      }
    }
  }
  // Groups in the file's nesting order, outermost first.
  std::sort(layout.Groups.begin(), layout.Groups.end(), [&](int a, int b) {
    return std::find(swept.begin(), swept.end(), a) < std::find(swept.begin(), swept.end(), b);
  });
  return layout;
}

bool InSlice(const TResultsTable& table, std::size_t row, const std::vector<std::pair<int, double>>& held) {
  for (const auto& [column, value] : held)
    if (table.At(row, static_cast<std::size_t>(column)) != value) return false;
  return true;
}
