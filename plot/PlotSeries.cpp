#include "plot/PlotSeries.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/QzFields.h"

// ---- swept inputs -----------------------------------------------------------------

void TSweepAnalysis::Reset() { *this = TSweepAnalysis(); }

void TSweepAnalysis::Update(const TResultsTable& table, std::size_t fromRow) {
  if (!FColumnsKnown) {
    FColumnsKnown = true;
    for (int input : LoopInputColumns)
      if (const int column = table.ColumnIndex(ResultsColumns[input].Name); column >= 0)
        FInputs.push_back({column, 0, {}});
  }
  const std::size_t rows = table.RowCount();
  for (TInput& input : FInputs) {
    const auto c = static_cast<std::size_t>(input.Column);
    for (std::size_t r = std::max<std::size_t>(fromRow, 1); r < rows; ++r)
      if (table.At(r, c) != table.At(r - 1, c)) ++input.Changes;
    for (std::size_t r = fromRow; r < rows && input.Values.size() < MaxValues; ++r) {
      const double value = table.At(r, c);
      if (!std::isnan(value) && std::find(input.Values.begin(), input.Values.end(), value) == input.Values.end())
        input.Values.push_back(value);
    }
  }
}

const std::vector<double>& TSweepAnalysis::Values(int column) const {
  static const std::vector<double> none;
  for (const TInput& input : FInputs)
    if (input.Column == column) return input.Values;
  return none;
}

std::vector<int> TSweepAnalysis::SweptInputs() const {
  std::vector<TInput> varying;
  for (const TInput& input : FInputs)
    if (input.Changes > 0) varying.push_back(input);
  std::stable_sort(varying.begin(), varying.end(),
                   [](const TInput& a, const TInput& b) { return a.Changes < b.Changes; });
  std::vector<int> columns;
  for (const TInput& input : varying) columns.push_back(input.Column);
  return columns;
}

// ---- units ----------------------------------------------------------------------------

TColumnUnits ColumnUnits(std::string_view column, TUnitSystem system) {
  TColumnUnits units;
  const int index = FindResultsColumn(column);
  if (index < 0) return units;
  const TResultsColumn& c = ResultsColumns[static_cast<std::size_t>(index)];
  const int shown = system == TUnitSystem::usSI ? c.UnitIndex : UnitIndexOf(c.Quantity, c.IpUnit);
  GetUnitsConversion(c.Quantity, shown, c.UnitIndex, units.Text, units.Factor, units.Offset, units.Format);
  return units;
}

std::string ColumnName(std::string_view column) {
  const int index = FindResultsColumn(column);
  for (std::size_t i = 0; i < LoopInputColumns.size(); ++i)
    if (LoopInputColumns[i] == index) return std::string(LoopInputNames[i]) + " " + std::string(column);
  return std::string(column);
}

std::string AxisTitle(std::string_view column, TUnitSystem system) {
  const int index = FindResultsColumn(column);
  if (index < 0) return std::string(column);
  // An input goes by the window's name for it, a result by what it is.
  const std::string name =
      ColumnName(column) != column
          ? ColumnName(column)
          : std::string(ResultsColumns[static_cast<std::size_t>(index)].Title) + " " + std::string(column);
  return name + " [" + ColumnUnits(column, system).Text + "]";
}

std::string PlotCaption(const TJsonValue& study, TUnitSystem system) {
  std::string caption;
  if (study["coilModel"].Kind() == TJsonValue::TKind::jkString) caption = study["coilModel"].AsString();
  std::vector<std::string> swept;
  std::string zipped;  // "Wet Bulb On paired with Dry Bulb On": swept with a level, never held
  if (study["swept"].Kind() == TJsonValue::TKind::jkArray)
    for (const TJsonValue& v : study["swept"].AsArray()) {
      if (v["name"].Kind() == TJsonValue::TKind::jkString) swept.push_back(v["name"].AsString());
      if (v["zip"]["name"].Kind() == TJsonValue::TKind::jkString && !swept.empty()) {
        swept.push_back(v["zip"]["name"].AsString());
        zipped += (zipped.empty() ? "" : ", ") + swept.back() + " paired with " + swept[swept.size() - 2];
      }
    }
  std::string held;
  // The inputs in loop-table order, as the record writes them: each is one of the input columns.
  const auto& inputs = study["inputs"].Members();
  for (std::size_t i = 0; i < inputs.size() && i < LoopInputColumns.size(); ++i) {
    const auto& [name, value] = inputs[i];
    if (value.Kind() != TJsonValue::TKind::jkNumber || std::find(swept.begin(), swept.end(), name) != swept.end())
      continue;
    const std::string_view column = ResultsColumns[static_cast<std::size_t>(LoopInputColumns[i])].Name;
    const TColumnUnits units = ColumnUnits(column, system);
    held += (held.empty() ? "" : ", ") + ColumnName(column) + " " + Format(units.Format, units.Show(value.AsNumber())) +
            " " + units.Text;
  }
  if (!held.empty()) caption += (caption.empty() ? "" : "; ") + held;
  if (!zipped.empty()) caption += (caption.empty() ? "" : "; ") + zipped;
  return caption;
}

// ---- series -------------------------------------------------------------------------

void TPlotData::SetXColumn(int column) { FChosenX = column; }

void TPlotData::SetYColumn(int column) { FChosenYs = column >= 0 ? std::vector<int>{column} : std::vector<int>{}; }

void TPlotData::SetYColumns(std::vector<int> columns) { FChosenYs = std::move(columns); }

void TPlotData::SetSlice(int column, std::optional<double> value) { FSlices[column] = value; }

void TPlotData::ClearSlice(int column) { FSlices.erase(column); }

void TPlotData::ResetChoices() {
  FChosenX = -1;
  FCarpet = -1;
  FChosenYs.clear();
  FSlices.clear();
}

TPlotData::TLayout TPlotData::LayoutFor(const TResultsTable& table) const {
  TLayout layout;
  const int columns = static_cast<int>(table.Columns.size());
  if (columns == 0) return layout;
  const std::vector<int> swept = FAnalysis.SweptInputs();
  const int innermost = swept.empty() ? -1 : swept.back();

  if (FChosenX >= 0 && FChosenX < columns) {
    layout.X = FChosenX;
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
  for (const int y : FChosenYs) {
    if (y < 0 || y >= columns || std::find(layout.Ys.begin(), layout.Ys.end(), y) != layout.Ys.end()) continue;
    const std::string unit = ColumnUnits(table.Columns[static_cast<std::size_t>(y)], FUnits).Text;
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
    const auto chosen = FSlices.find(column);
    if (chosen == FSlices.end()) {
      open.push_back(column);
    } else if (chosen->second) {
      layout.Held.emplace_back(column, *chosen->second);
    } else {
      layout.Groups.push_back(column);
    }
  }
  // The others: one family of at most ReadableFamily curves. Every combination
  // when they make no more curves than that; else one input makes the series
  // (the innermost with few enough values) and the rest are held at their
  // first value.
  std::size_t combinations = 1;
  for (const int column : open) combinations *= std::max<std::size_t>(FAnalysis.Values(column).size(), 1);
  for (const int column : layout.Groups) combinations *= std::max<std::size_t>(FAnalysis.Values(column).size(), 1);
  if (combinations <= ReadableFamily) {
    layout.Groups.insert(layout.Groups.end(), open.begin(), open.end());
  } else if (!open.empty()) {
    int series = -1;
    if (layout.Groups.empty()) {
      for (auto it = open.rbegin(); it != open.rend() && series < 0; ++it)
        if (FAnalysis.Values(*it).size() <= ReadableFamily) series = *it;
      // none with few values: the innermost still makes the family
      if (series < 0) series = open.back();
    }
    for (const int column : open) {
      if (column == series) {
        layout.Groups.push_back(column);
      } else {
        const std::vector<double>& values = FAnalysis.Values(column);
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

TPlotData::TUpdate TPlotData::Rebuild(const TResultsTable& table) {
  FAnalysis.Reset();
  FAnalysis.Update(table, 0);
  FAnalysedRows = table.RowCount();
  FLayout = LayoutFor(table);
  FSeries.clear();
  FSeriesOfKey.clear();
  FMarks = {};
  FRows = 0;
  if (FLayout.X >= 0) FXUnits = ColumnUnits(table.Columns[static_cast<std::size_t>(FLayout.X)], FUnits);
  FYUnits.clear();
  for (const int y : FLayout.Ys) FYUnits.push_back(ColumnUnits(table.Columns[static_cast<std::size_t>(y)], FUnits));
  FCarpetBuilt = false;
  if (FCarpet >= 0 && FCarpet != FLayout.X && FCarpet < static_cast<int>(table.Columns.size()) &&
      FAnalysis.Values(FCarpet).size() >= 2 && FAnalysis.Values(FLayout.X).size() >= 2) {
    BuildCarpet(table);
    FRows = table.RowCount();
    return TUpdate::upRebuilt;
  }
  AddRows(table, 0);
  return TUpdate::upRebuilt;
}

TPlotData::TUpdate TPlotData::Update(const TResultsTable& table, const TTableChanges& changes) {
  if (FCarpet >= 0 && table.RowCount() != FRows) return Rebuild(table);  // a carpet is drawn whole
  if (changes.ColumnsChanged || changes.FirstChangedRow < FAnalysedRows) return Rebuild(table);
  FAnalysis.Update(table, FAnalysedRows);
  FAnalysedRows = table.RowCount();
  if (!(LayoutFor(table) == FLayout)) return Rebuild(table);
  if (table.RowCount() == FRows) return TUpdate::upNone;
  AddRows(table, FRows);
  return TUpdate::upAppended;
}

void TPlotData::AddRows(const TResultsTable& table, std::size_t fromRow) {
  const std::size_t rows = table.RowCount();
  if (FLayout.X < 0 || FLayout.Ys.empty()) return;
  const auto x = static_cast<std::size_t>(FLayout.X);
  std::vector<double> key(FLayout.Groups.size() + 1);
  for (std::size_t r = fromRow; r < rows; ++r) {
    // A row outside the slice is not drawn.
    bool held = true;
    for (const auto& [column, value] : FLayout.Held)
      if (table.At(r, static_cast<std::size_t>(column)) != value) held = false;
    if (!held) continue;
    const double xValue = FXUnits.Show(table.At(r, x));
    const auto listed = FListed.find(static_cast<int64_t>(r));
    const bool flaggedRow = listed != FListed.end() && listed->second == TPointStatus::psFlagged;
    const bool failedRow = listed != FListed.end() && listed->second != TPointStatus::psFlagged &&
                           listed->second != TPointStatus::psRecovered;
    for (std::size_t g = 0; g < FLayout.Groups.size(); ++g)
      key[g + 1] = table.At(r, static_cast<std::size_t>(FLayout.Groups[g]));
    for (std::size_t output = 0; output < FLayout.Ys.size(); ++output) {
      key[0] = static_cast<double>(output);
      // lines of one curve follow each other: most rows belong to the last series
      if (FSeries.empty() || key != FKey) {
        auto [it, added] = FSeriesOfKey.try_emplace(key, FSeries.size());
        if (added) {
          TPlotSeries series;
          series.Name = SeriesName(table, key);
          if (key.size() > 1) series.Value = key.back();
          series.Output = static_cast<int>(output);
          FSeries.push_back(std::move(series));
        }
        FLastSeries = it->second;
        FKey = key;
      }
      TPlotSeries& series = FSeries[FLastSeries];
      double yValue = FYUnits[output].Show(table.At(r, static_cast<std::size_t>(FLayout.Ys[output])));
      const bool failed = failedRow || std::isnan(yValue);
      if (output == 0 && flaggedRow) FMarks.FlaggedX.push_back(xValue);
      if (output == 0 && failed) FMarks.FailedX.push_back(xValue);
      if (flaggedRow || failed) yValue = std::numeric_limits<double>::quiet_NaN();
      series.X.push_back(xValue);
      series.Y.push_back(yValue);
      series.Rows.push_back(r);
    }
  }
  FRows = rows;
}

void TPlotData::BuildCarpet(const TResultsTable& table) {
  // The carpet's two inputs by index of their values; every other swept
  // input held (its slice, or its first value), the first output drawn.
  const int a = FLayout.X, b = FCarpet;
  const std::vector<double>& as = FAnalysis.Values(a);
  const std::vector<double>& bs = FAnalysis.Values(b);
  std::vector<std::pair<int, double>> held;
  for (const int column : FAnalysis.SweptInputs()) {
    if (column == a || column == b) continue;
    const auto chosen = FSlices.find(column);
    const auto slice =
        std::find_if(FLayout.Held.begin(), FLayout.Held.end(), [&](const auto& h) { return h.first == column; });
    const double value = chosen != FSlices.end() && chosen->second ? *chosen->second
                         : slice != FLayout.Held.end()             ? slice->second
                                                                   : FAnalysis.Values(column).front();
    held.emplace_back(column, value);
  }
  FLayout.Held = held;
  FLayout.Groups = {b};
  const auto y = static_cast<std::size_t>(FLayout.Ys.front());
  const TColumnUnits unitsA = ColumnUnits(table.Columns[static_cast<std::size_t>(a)], FUnits);
  const TColumnUnits unitsB = ColumnUnits(table.Columns[static_cast<std::size_t>(b)], FUnits);
  // The point of (ia, ib): the cheater abscissa spreads the families apart.
  std::map<std::pair<std::size_t, std::size_t>, std::pair<double, std::size_t>> grid;
  for (std::size_t r = 0; r < table.RowCount(); ++r) {
    bool in = true;
    for (const auto& [column, value] : held)
      if (table.At(r, static_cast<std::size_t>(column)) != value) in = false;
    if (!in) continue;
    const auto ia = std::find(as.begin(), as.end(), table.At(r, static_cast<std::size_t>(a))) - as.begin();
    const auto ib = std::find(bs.begin(), bs.end(), table.At(r, static_cast<std::size_t>(b))) - bs.begin();
    if (ia >= static_cast<std::ptrdiff_t>(as.size()) || ib >= static_cast<std::ptrdiff_t>(bs.size())) continue;
    const auto listed = FListed.find(static_cast<int64_t>(r));
    const bool mark = listed != FListed.end() && listed->second != TPointStatus::psRecovered;
    grid[{static_cast<std::size_t>(ia), static_cast<std::size_t>(ib)}] = {
        mark ? std::numeric_limits<double>::quiet_NaN() : FYUnits.front().Show(table.At(r, y)), r};
  }
  const auto abscissa = [&](std::size_t ia, std::size_t ib) {
    return static_cast<double>(ia) / static_cast<double>(as.size() - 1) +
           0.5 * static_cast<double>(ib) / static_cast<double>(bs.size() - 1);
  };
  const auto family = [&](std::size_t outer, std::size_t inner, bool constantB) {
    for (std::size_t o = 0; o < outer; ++o) {
      TPlotSeries series;
      const double value = constantB ? bs[o] : as[o];
      const TColumnUnits& units = constantB ? unitsB : unitsA;
      series.Name = table.Columns[static_cast<std::size_t>(constantB ? b : a)] + " " +
                    Format(units.Format, units.Show(value)) + (units.Text.empty() ? "" : " " + units.Text);
      series.Output = constantB ? 0 : 1;
      for (std::size_t i = 0; i < inner; ++i) {
        const std::size_t ia = constantB ? i : o, ib = constantB ? o : i;
        const auto point = grid.find({ia, ib});
        if (point == grid.end()) continue;
        series.X.push_back(abscissa(ia, ib));
        series.Y.push_back(point->second.first);
        series.Rows.push_back(point->second.second);
      }
      if (!series.X.empty()) FSeries.push_back(std::move(series));
    }
  };
  family(bs.size(), as.size(), true);
  family(as.size(), bs.size(), false);
  FCarpetBuilt = true;
}

std::map<int64_t, TPointStatus> ReadListedPoints(const std::string& resultsPath) {
  std::map<int64_t, TPointStatus> listed;
  try {
    for (const TFailedPoint& point : ReadFailedPoints(resultsPath)) listed[point.Index] = point.Status;
  } catch (const std::exception&) {
    listed.clear();  // a damaged list marks nothing
  }
  return listed;
}

bool TPlotData::SetListed(const std::map<int64_t, TPointStatus>& listed) {
  if (listed == FListed) return false;
  bool taken = false;
  for (const auto& [row, status] : listed) {
    const auto old = FListed.find(row);
    if (row < static_cast<int64_t>(FRows) && (old == FListed.end() || old->second != status)) taken = true;
  }
  for (const auto& [row, status] : FListed)
    if (row < static_cast<int64_t>(FRows) && !listed.count(row)) taken = true;
  FListed = listed;
  return taken;
}

std::string TPlotData::SeriesName(const TResultsTable& table, const std::vector<double>& key) const {
  // key[0] is the output; the rest the group values.
  const std::string& output = table.Columns[static_cast<std::size_t>(FLayout.Ys[static_cast<std::size_t>(key[0])])];
  if (FLayout.Groups.empty()) return output;
  std::string name = FLayout.Ys.size() > 1 ? output + ": " : std::string();
  for (std::size_t g = 0; g < FLayout.Groups.size(); ++g) {
    if (g > 0) name += ", ";
    const std::string& column = table.Columns[static_cast<std::size_t>(FLayout.Groups[g])];
    const TColumnUnits units = ColumnUnits(column, FUnits);
    name += column + " " +
            (units.Text.empty() ? Format("%0.2f", key[g + 1])
                                : Format(units.Format, units.Show(key[g + 1])) + " " + units.Text);
  }
  return name;
}

std::string PointReadOut(const TResultsTable& table, std::size_t row, TUnitSystem system,
                         const std::map<int64_t, TPointStatus>& listed) {
  if (row >= table.RowCount()) return {};
  std::string text;
  for (std::size_t c = 0; c < table.Columns.size(); ++c) {
    const TColumnUnits units = ColumnUnits(table.Columns[c], system);
    const double value = table.At(row, c);
    text += (c ? "  " : "") + table.Columns[c] + " " +
            (std::isnan(value) ? std::string("-") : Format(units.Format, units.Show(value))) +
            (units.Text.empty() ? "" : " " + units.Text);
  }
  const auto found = listed.find(static_cast<int64_t>(row));
  if (found != listed.end() && found->second == TPointStatus::psFlagged)
    text += "  (flagged by the server)";
  else if (found != listed.end() && found->second != TPointStatus::psRecovered)
    text += "  (no results)";
  return "Point " + std::to_string(row) + ": " + text;
}

std::string SliceCaption(const TResultsTable& table, const TPlotData& data) {
  std::string text;
  for (const auto& [column, value] : data.Held()) {
    const std::string& name = table.Columns[static_cast<std::size_t>(column)];
    const TColumnUnits units = ColumnUnits(name, data.UnitSystem());
    if (!text.empty()) text += ", ";
    text += ColumnName(name) + " " + Format(units.Format, units.Show(value));
    if (!units.Text.empty()) text += " " + units.Text;
  }
  return text;
}

namespace {

// A point's four inputs, to match it in another file: its input columns, by name.
bool InputKey(const TResultsTable& table, const std::array<int, 4>& columns, std::size_t row,
              std::array<int64_t, 4>& key) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const double value = table.At(row, static_cast<std::size_t>(columns[i]));
    if (std::isnan(value)) return false;
    key[i] = std::llround(value * 1e6);
  }
  return true;
}

bool InputColumnsOf(const TResultsTable& table, std::array<int, 4>& columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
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
      d.Values[row * columns + c] = (shown - units.Offset) / units.Factor;
    }
  }
  return d;
}

std::string DifferenceTitle(std::string_view column, TDifference kind, TUnitSystem system) {
  const int index = FindResultsColumn(column);
  const std::string name =
      index < 0 ? std::string(column)
                : std::string(ResultsColumns[static_cast<std::size_t>(index)].Title) + " " + std::string(column);
  if (kind == TDifference::dfRelative) return name + ": (B - A)/|A| [%]";
  return name + ": B - A [" + ColumnUnits(column, system).Text + "]";
}

void FollowChoices(const TPlotData& a, const TResultsTable& tableA, const TResultsTable& tableB, TPlotData& b) {
  const auto inB = [&](int column) {
    return column < 0 ? -1 : tableB.ColumnIndex(tableA.Columns[static_cast<std::size_t>(column)]);
  };
  b.ResetChoices();
  b.SetUnitSystem(a.UnitSystem());
  b.SetXColumn(inB(a.XColumn()));
  std::vector<int> ys;
  for (const int y : a.YColumns())
    if (inB(y) >= 0) ys.push_back(inB(y));
  b.SetYColumns(ys);
  for (const auto& [column, value] : a.Held())
    if (inB(column) >= 0) b.SetSlice(inB(column), value);
  for (const int column : a.GroupColumns())
    if (inB(column) >= 0) b.SetSlice(inB(column), std::nullopt);
}
