/*
 * Turns a results table into the series a plot draws. The setters only record choices, which take
 * effect at the next Rebuild or Update. Rebuild analyses the whole table, chooses a layout, and
 * then builds either a carpet or series row by row through AddRows. Update appends new rows while
 * the layout stays the same, and rebuilds otherwise. Listed points mark flagged and failed rows as
 * gaps, and FollowChoices carries one plot's choices to another table by column name.
 */
#include "plot/PlotSeries.h"

#include <cmath>
#include <limits>

#include "numeric/QzFields.h"
#include "plot/PlotCarpet.h"
#include "sweep/BesideFiles.h"

void TPlotData::SetXColumn(int column) { FChoices.X = column; }

// A negative column clears the outputs, so ChooseLayout falls back to its default.
void TPlotData::SetYColumn(int column) { FChoices.Ys = column >= 0 ? std::vector<int>{column} : std::vector<int>{}; }

void TPlotData::SetYColumns(std::vector<int> columns) { FChoices.Ys = std::move(columns); }

// A value holds the input at it, and nullopt shows all of its values as series; ClearSlice hands
// the input back to the default.
void TPlotData::SetSlice(int column, std::optional<double> value) { FChoices.Slices[column] = value; }

void TPlotData::ClearSlice(int column) { FChoices.Slices.erase(column); }

void TPlotData::ResetChoices() { FChoices = TPlotChoices(); }

// Builds from nothing: the analysis restarts at row 0, and the series, the key map and the marks
// are all emptied.
TPlotData::TUpdate TPlotData::Rebuild(const TResultsTable& table) {
  FAnalysis.Reset();
  FAnalysis.Update(table, 0);
  FAnalysedRows = table.RowCount();
  FLayout = ChooseLayout(table, FAnalysis, FChoices, FUnits);
  FSeries.clear();
  FSeriesOfKey.clear();
  FMarks = {};
  FRows = 0;
  if (FLayout.X >= 0) FXUnits = ColumnUnits(table.Columns[static_cast<std::size_t>(FLayout.X)], FUnits);
  FYUnits.clear();
  for (const int y : FLayout.Ys) FYUnits.push_back(ColumnUnits(table.Columns[static_cast<std::size_t>(y)], FUnits));
  FCarpetBuilt = false;
  const int carpet = FChoices.Carpet;
  // A carpet needs a column other than X, inside the table, with at least two values, and X must
  // also have at least two values. A one-valued carpet column falls back to ordinary series.
  if (carpet >= 0 && carpet != FLayout.X && carpet < static_cast<int>(table.Columns.size()) &&
      FAnalysis.Values(carpet).size() >= 2 && FAnalysis.Values(FLayout.X).size() >= 2) {
    FSeries = CarpetSeries(table, FAnalysis, FChoices, FLayout, FListed, FUnits);
    FCarpetBuilt = true;
    FRows = table.RowCount();
    return TUpdate::upRebuilt;
  }
  AddRows(table, 0);
  return TUpdate::upRebuilt;
}

// A carpet is rebuilt whenever the row count changes. Changed columns or changed earlier rows also
// force a rebuild. Otherwise only the new rows are analysed. If the layout then differs, for
// example because a new input began to vary, everything is rebuilt.
TPlotData::TUpdate TPlotData::Update(const TResultsTable& table, const TTableChanges& changes) {
  if (FChoices.Carpet >= 0 && table.RowCount() != FRows) return Rebuild(table);  // a carpet is drawn whole
  if (changes.ColumnsChanged || changes.FirstChangedRow < FAnalysedRows) return Rebuild(table);
  FAnalysis.Update(table, FAnalysedRows);
  FAnalysedRows = table.RowCount();
  if (!(ChooseLayout(table, FAnalysis, FChoices, FUnits) == FLayout)) return Rebuild(table);
  if (table.RowCount() == FRows) return TUpdate::upNone;
  AddRows(table, FRows);
  return TUpdate::upAppended;
}

void TPlotData::AddRows(const TResultsTable& table, std::size_t fromRow) {
  const std::size_t rows = table.RowCount();
  // With no X or no output nothing is added, and FRows stays as it was.
  if (FLayout.X < 0 || FLayout.Ys.empty()) return;
  const auto x = static_cast<std::size_t>(FLayout.X);
  // The key is [output, group values...]. With outputs {3,5}, one group and a row whose group
  // column holds 20, the keys are [0,20] and [1,20], giving two series.
  std::vector<double> key(FLayout.Groups.size() + 1);
  for (std::size_t r = fromRow; r < rows; ++r) {
    if (!InSlice(table, r, FLayout.Held)) continue;
    const double xValue = FXUnits.Show(table.At(r, x));
    const auto listed = FListed.find(static_cast<int64_t>(r));
    // A flagged row is marked and drawn as a gap. A listed row with any status other than flagged
    // or recovered counts as failed, as does a NaN output.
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
          // Groups are sorted outermost first, so this is the innermost group's value; with no
          // groups the key holds only the output.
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
      // Marks come from output 0 only, so each row is marked once.
      if (output == 0 && flaggedRow) FMarks.FlaggedX.push_back(xValue);
      if (output == 0 && failed) FMarks.FailedX.push_back(xValue);
      // The NaN still goes in, keeping X, Y and Rows aligned while breaking the line.
      if (flaggedRow || failed) yValue = std::numeric_limits<double>::quiet_NaN();
      series.X.push_back(xValue);
      series.Y.push_back(yValue);
      series.Rows.push_back(r);
    }
  }
  FRows = rows;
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

// Returns true only if a change touches rows already drawn (below FRows): a row added, changed or
// removed. Rows at or past FRows are handled later by AddRows, so with FRows 10, listing only row
// 12 returns false.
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
  // The output's name comes first only when there are several outputs. For example, a group column
  // with no unit text and value 20.5 gives "Tin 20.50".
  std::string name = FLayout.Ys.size() > 1 ? output + ": " : std::string();
  for (std::size_t g = 0; g < FLayout.Groups.size(); ++g) {
    if (g > 0) name += ", ";
    const std::string& column = table.Columns[static_cast<std::size_t>(FLayout.Groups[g])];
    const TColumnUnits units = ColumnUnits(column, FUnits);
    name += column + " " + (units.Text.empty() ? Format("%0.2f", key[g + 1]) : units.ShowText(key[g + 1]));
  }
  return name;
}

// Columns are matched by name, and any column missing in b is dropped. Held inputs become valued
// slices, and groups become nullopt slices. The carpet is not carried over.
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
