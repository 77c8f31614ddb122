#pragma once
// The curves of a results file: one series per combination of the varied
// inputs that the layout does not hold, and the marks of the points listed
// beside the file. Pure C++; kept up to date as the file grows.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plot/PlotCurve.h"
#include "plot/PlotLayout.h"
#include "plot/PlotUnits.h"
#include "plot/ResultsReader.h"
#include "plot/SweepAnalysis.h"
#include "sweep/FailedPoints.h"

// The points listed beside a results file (flagged, failed, recovered) by
// index; none when there is no list or it cannot be read.
std::map<int64_t, TPointStatus> ReadListedPoints(const std::string& resultsPath);

class TPlotData;
// B's curves drawn over A's: B's plot takes A's axes and the values A holds
// its other inputs at, so that its series are A's (by name and output).
void FollowChoices(const TPlotData& a, const TResultsTable& tableA, const TResultsTable& tableB, TPlotData& b);

class TPlotData {
public:
  // Curves in one picture: more than this many and the inputs besides X and
  // the series are held at one value each by default.
  static constexpr std::size_t ReadableFamily = TPlotLayout::ReadableFamily;
  // Chooses the axes by column index; -1 restores the default (X: the innermost
  // swept input, else the first column; Y: "Qt", else the second column).
  void SetXColumn(int column);
  void SetYColumn(int column);
  // Several outputs at once, each with its own line style; none: the default.
  void SetYColumns(std::vector<int> columns);
  // Holds a swept input at one value (a slice), or shows all of its values as
  // series (nullopt); ClearSlice goes back to the default for it.
  void SetSlice(int column, std::optional<double> value);
  void ClearSlice(int column);
  // Back to the defaults: X, Y and slices (a file of another shape).
  void ResetChoices();
  // A carpet: the first output over X and this second swept input, drawn as
  // both families of lines (X constant, the other constant) over an axis that
  // spreads them apart; -1 for none.
  void SetCarpet(int column) { FChoices.Carpet = column; }
  int Carpet() const { return FChoices.Carpet; }
  // The series are a carpet's lines: each ends where its label goes.
  bool IsCarpet() const { return FCarpetBuilt; }
  // Values and series names in this unit system; Rebuild after a change.
  void SetUnitSystem(TUnitSystem system) { FUnits = system; }
  TUnitSystem UnitSystem() const { return FUnits; }
  int XColumn() const { return FLayout.X; }
  int YColumn() const { return FLayout.Ys.empty() ? -1 : FLayout.Ys.front(); }
  const std::vector<int>& YColumns() const { return FLayout.Ys; }
  // Outputs chosen but not drawn: their unit would be a third axis.
  const std::vector<int>& RefusedColumns() const { return FLayout.Refused; }
  // The inputs held at one value, with the value.
  const std::vector<std::pair<int, double>>& Held() const { return FLayout.Held; }
  // The values of a swept input seen so far.
  const std::vector<double>& InputValues(int column) const { return FAnalysis.Values(column); }
  const std::map<int64_t, TPointStatus>& Listed() const { return FListed; }
  bool XChosen() const { return FChoices.X >= 0; }

  enum class TUpdate { upNone, upAppended, upRebuilt };
  // Brings the series up to the table. upRebuilt: every series was built anew
  // (the columns, the axes or the grouping changed); upAppended: series only
  // gained points or new series were added after the existing ones.
  TUpdate Update(const TResultsTable& table, const TTableChanges& changes);
  // Builds anew from the whole table (after a change of axes).
  TUpdate Rebuild(const TResultsTable& table);

  // The points listed beside the results file, by row (row k is point k).
  // True when rows already taken changed their mark: Rebuild then.
  bool SetListed(const std::map<int64_t, TPointStatus>& listed);

  const std::vector<TPlotSeries>& Series() const { return FSeries; }
  const TPlotMarks& Marks() const { return FMarks; }
  std::vector<int> SweptInputs() const { return FAnalysis.SweptInputs(); }
  // The inputs whose values tell the series apart, outermost first.
  const std::vector<int>& GroupColumns() const { return FLayout.Groups; }
  std::size_t PointCount() const { return FRows; }

private:
  void AddRows(const TResultsTable& table, std::size_t fromRow);
  std::string SeriesName(const TResultsTable& table, const std::vector<double>& key) const;

  TPlotChoices FChoices;
  bool FCarpetBuilt = false;
  TUnitSystem FUnits = TUnitSystem::usSI;
  TColumnUnits FXUnits;
  std::vector<TColumnUnits> FYUnits;  // of the layout's outputs
  TSweepAnalysis FAnalysis;
  TPlotLayout FLayout;
  std::size_t FRows = 0;          // rows taken into the series
  std::size_t FAnalysedRows = 0;  // rows seen by the analysis
  std::vector<TPlotSeries> FSeries;
  std::map<int64_t, TPointStatus> FListed;
  TPlotMarks FMarks;
  std::map<std::vector<double>, std::size_t> FSeriesOfKey;
  std::vector<double> FKey;
  std::size_t FLastSeries = 0;
};
