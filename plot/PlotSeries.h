#pragma once
// The curves of a results file: which inputs the sweep varied, which column
// goes along each axis, and one series per combination of the other varied
// inputs. Pure C++; kept up to date as the file grows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "FailedPoints.h"
#include "Json.h"
#include "ResultsReader.h"
#include "ResultsSchema.h"

struct TPlotSeries {
  std::string Name;          // "DBi 27.00, WBi 19.00"; the Y column's name when nothing else varies
  std::vector<double> X, Y;  // a flagged or failed point is a gap (Y is NaN): never drawn as a result
};

// Points that are marked, not drawn as results: flagged by the server, or
// without results (every attempt failed).
struct TPlotMarks {
  std::vector<double> FlaggedX, FailedX;
};

// The swept inputs, told from the file: the input columns whose values vary,
// ordered by how often they change from one line to the next, fewest first. A
// sweep changes its innermost variable on every line, so it comes last.
class TSweepAnalysis {
public:
  void Reset();
  void Update(const TResultsTable& table, std::size_t fromRow);
  // Columns, outermost first; empty when nothing varies (yet).
  std::vector<int> SweptInputs() const;

private:
  struct TInput {
    int Column = -1;
    int64_t Changes = 0;
  };
  std::vector<TInput> FInputs;
  bool FColumnsKnown = false;
};

// The units the plot shows: the server's own (SI), or inch-pound (°F, fpm,
// Btu/hr, lb/hr, cfm), converted through the unit catalogue.
enum class TUnitSystem { usSI, usInchPound };

// How a column of a results file shows in a unit system: the unit's text
// (Windows-1252, empty for a column that is no quantity of the file), the
// conversion from the file's value (shown = value * Factor + Offset), and the
// unit's display format.
struct TColumnUnits {
  std::string Text;
  double Factor = 1, Offset = 0;
  std::string Format = "%0.2f";
  double Show(double value) const { return value * Factor + Offset; }
};
TColumnUnits ColumnUnits(std::string_view column, TUnitSystem system);
// "Air face velocity Vfi [m/s]"; the name alone for a column that is no quantity of the file.
std::string AxisTitle(std::string_view column, TUnitSystem system);
// The coil model and the inputs held fixed, from a run record's study:
// "KC-600x900-4R-10FPI; Wet Bulb On 19.0 °C, Discharge 48.0 °C". Empty when
// the study says neither.
std::string PlotCaption(const TJsonValue& study, TUnitSystem system);

// The points listed beside a results file (flagged, failed, recovered) by
// index; none when there is no list or it cannot be read.
std::map<int64_t, TPointStatus> ReadListedPoints(const std::string& resultsPath);

class TPlotData {
public:
  // Chooses the axes by column index; -1 restores the default (X: the innermost
  // swept input, else the first column; Y: "Qt", else the second column).
  void SetXColumn(int column);
  void SetYColumn(int column);
  // Values and series names in this unit system; Rebuild after a change.
  void SetUnitSystem(TUnitSystem system) { FUnits = system; }
  TUnitSystem UnitSystem() const { return FUnits; }
  int XColumn() const { return FLayout.X; }
  int YColumn() const { return FLayout.Y; }
  bool XChosen() const { return FChosenX >= 0; }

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
  struct TLayout {
    int X = -1, Y = -1;
    std::vector<int> Groups;
    bool operator==(const TLayout&) const = default;
  };
  TLayout LayoutFor(const TResultsTable& table) const;
  void AddRows(const TResultsTable& table, std::size_t fromRow);
  std::string SeriesName(const TResultsTable& table, const std::vector<double>& key) const;

  int FChosenX = -1, FChosenY = -1;
  TUnitSystem FUnits = TUnitSystem::usSI;
  TColumnUnits FXUnits, FYUnits;  // of the layout's axes
  TSweepAnalysis FAnalysis;
  TLayout FLayout;
  std::size_t FRows = 0;          // rows taken into the series
  std::size_t FAnalysedRows = 0;  // rows seen by the analysis
  std::vector<TPlotSeries> FSeries;
  std::map<int64_t, TPointStatus> FListed;
  TPlotMarks FMarks;
  std::map<std::vector<double>, std::size_t> FSeriesOfKey;
  std::vector<double> FKey;
  std::size_t FLastSeries = 0;
};
