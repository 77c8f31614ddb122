#include "PlotSeries.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QzFields.h"

// ---- swept inputs -----------------------------------------------------------------

void TSweepAnalysis::Reset() { *this = TSweepAnalysis(); }

void TSweepAnalysis::Update(const TResultsTable& table, std::size_t fromRow) {
  if (!FColumnsKnown) {
    FColumnsKnown = true;
    for (int input : LoopInputColumns)
      if (const int column = table.ColumnIndex(ResultsColumns[input].Name); column >= 0) FInputs.push_back({column, 0});
  }
  const std::size_t rows = table.RowCount();
  for (TInput& input : FInputs) {
    const auto c = static_cast<std::size_t>(input.Column);
    for (std::size_t r = std::max<std::size_t>(fromRow, 1); r < rows; ++r)
      if (table.At(r, c) != table.At(r - 1, c)) ++input.Changes;
  }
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

std::string AxisTitle(std::string_view column, TUnitSystem system) {
  const int index = FindResultsColumn(column);
  if (index < 0) return std::string(column);
  return std::string(ResultsColumns[static_cast<std::size_t>(index)].Title) + " " + std::string(column) + " [" +
         ColumnUnits(column, system).Text + "]";
}

std::string PlotCaption(const TJsonValue& study, TUnitSystem system) {
  std::string caption;
  if (study["coilModel"].Kind() == TJsonValue::TKind::jkString) caption = study["coilModel"].AsString();
  std::vector<std::string> swept;
  if (study["swept"].Kind() == TJsonValue::TKind::jkArray)
    for (const TJsonValue& v : study["swept"].AsArray())
      if (v["name"].Kind() == TJsonValue::TKind::jkString) swept.push_back(v["name"].AsString());
  std::string held;
  // The inputs in loop-table order, as the record writes them: each is one of the input columns.
  const auto& inputs = study["inputs"].Members();
  for (std::size_t i = 0; i < inputs.size() && i < LoopInputColumns.size(); ++i) {
    const auto& [name, value] = inputs[i];
    if (value.Kind() != TJsonValue::TKind::jkNumber || std::find(swept.begin(), swept.end(), name) != swept.end())
      continue;
    const TColumnUnits units = ColumnUnits(ResultsColumns[static_cast<std::size_t>(LoopInputColumns[i])].Name, system);
    held +=
        (held.empty() ? "" : ", ") + name + " " + Format(units.Format, units.Show(value.AsNumber())) + " " + units.Text;
  }
  if (!held.empty()) caption += (caption.empty() ? "" : "; ") + held;
  return caption;
}

// ---- series -------------------------------------------------------------------------

void TPlotData::SetXColumn(int column) { FChosenX = column; }

void TPlotData::SetYColumn(int column) { FChosenY = column; }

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
  if (FChosenY >= 0 && FChosenY < columns)
    layout.Y = FChosenY;
  else if (const int qt = table.ColumnIndex(DefaultResultColumn); qt >= 0)
    layout.Y = qt;
  else
    layout.Y = columns > 1 ? 1 : 0;

  // The curve runs along X when X was swept, else along the innermost input.
  const bool xSwept = std::find(swept.begin(), swept.end(), layout.X) != swept.end();
  const int along = xSwept ? layout.X : innermost;
  for (int column : swept)
    if (column != along) layout.Groups.push_back(column);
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
  if (FLayout.Y >= 0) FYUnits = ColumnUnits(table.Columns[static_cast<std::size_t>(FLayout.Y)], FUnits);
  AddRows(table, 0);
  return TUpdate::upRebuilt;
}

TPlotData::TUpdate TPlotData::Update(const TResultsTable& table, const TTableChanges& changes) {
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
  if (FLayout.X < 0 || FLayout.Y < 0) return;
  const auto x = static_cast<std::size_t>(FLayout.X);
  const auto y = static_cast<std::size_t>(FLayout.Y);
  std::vector<double> key(FLayout.Groups.size());
  for (std::size_t r = fromRow; r < rows; ++r) {
    for (std::size_t g = 0; g < key.size(); ++g) key[g] = table.At(r, static_cast<std::size_t>(FLayout.Groups[g]));
    // lines of one curve follow each other: most rows belong to the last series
    if (FSeries.empty() || key != FKey) {
      auto [it, added] = FSeriesOfKey.try_emplace(key, FSeries.size());
      if (added) FSeries.push_back({SeriesName(table, key), {}, {}});
      FLastSeries = it->second;
      FKey = key;
    }
    TPlotSeries& series = FSeries[FLastSeries];
    const double xValue = FXUnits.Show(table.At(r, x));
    double yValue = FYUnits.Show(table.At(r, y));
    const auto listed = FListed.find(static_cast<int64_t>(r));
    const bool flagged = listed != FListed.end() && listed->second == TPointStatus::psFlagged;
    const bool failed = (listed != FListed.end() && listed->second != TPointStatus::psFlagged &&
                         listed->second != TPointStatus::psRecovered) ||
                        std::isnan(yValue);
    if (flagged) FMarks.FlaggedX.push_back(xValue);
    if (failed) FMarks.FailedX.push_back(xValue);
    if (flagged || failed) yValue = std::numeric_limits<double>::quiet_NaN();
    series.X.push_back(xValue);
    series.Y.push_back(yValue);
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
  if (FLayout.Groups.empty()) return table.Columns[static_cast<std::size_t>(FLayout.Y)];
  std::string name;
  for (std::size_t g = 0; g < key.size(); ++g) {
    if (g > 0) name += ", ";
    const std::string& column = table.Columns[static_cast<std::size_t>(FLayout.Groups[g])];
    const TColumnUnits units = ColumnUnits(column, FUnits);
    name +=
        column + " " +
        (units.Text.empty() ? Format("%0.2f", key[g]) : Format(units.Format, units.Show(key[g])) + " " + units.Text);
  }
  return name;
}
