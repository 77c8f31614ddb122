#pragma once
// The curves of a results file: which inputs the sweep varied, which column
// goes along each axis, and one series per combination of the other varied
// inputs. Pure C++; kept up to date as the file grows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plot/ResultsReader.h"
#include "sweep/BesideFiles.h"
#include "sweep/FailedPoints.h"
#include "sweep/Json.h"
#include "sweep/ResultsSchema.h"

struct TPlotSeries {
  std::string Name;               // "DBi 27.0 °C, WBi 19.0 °C"; the Y column's name when nothing else varies
  std::vector<double> X, Y;       // a flagged or failed point is a gap (Y is NaN): never drawn as a result
  int Output = 0;                 // which of the Y columns it draws
  std::vector<std::size_t> Rows;  // the table row of each point, for the read-out
  // The value of the innermost input that tells the series apart (in the
  // file's units), which a family's colour scale shows; NaN when none does.
  double Value = std::numeric_limits<double>::quiet_NaN();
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
  // The values an input column takes, in the order they first appear (at most
  // MaxValues of them are kept).
  const std::vector<double>& Values(int column) const;
  static constexpr std::size_t MaxValues = 4096;

private:
  struct TInput {
    int Column = -1;
    int64_t Changes = 0;
    std::vector<double> Values;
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
// A column as the window and the plot both name it: an input by the window's
// name and the file's ("Discharge tc"), any other column by the file's ("Qt").
std::string ColumnName(std::string_view column);
// "Air Velocity Vfi [m/s]", "Total cooling Qt [kW]"; the name alone for a
// column that is no quantity of the file.
std::string AxisTitle(std::string_view column, TUnitSystem system);
// The coil model and the inputs held fixed, from a run record's study:
// "KC-600x900-4R-10FPI; Wet Bulb On 19.0 °C, Discharge 48.0 °C". Empty when
// the study says neither.
std::string PlotCaption(const TJsonValue& study, TUnitSystem system);

// The points listed beside a results file (flagged, failed, recovered) by
// index; none when there is no list or it cannot be read.
std::map<int64_t, TPointStatus> ReadListedPoints(const std::string& resultsPath);

// What a row holds, for the read-out under the cursor: every column with its
// value and unit, "(flagged)" or "(no results)" for a listed point.
std::string PointReadOut(const TResultsTable& table, std::size_t row, TUnitSystem system,
                         const std::map<int64_t, TPointStatus>& listed);

// The difference of two results files over A's points, as a table of A's
// columns: the inputs as A has them, each result B − A (or (B − A) / |A| in
// percent) where B has the point (matched by the four inputs) and both have
// results, NaN elsewhere. The values are stored so that the plot's conversion
// into the unit system shows the difference itself: a difference of
// temperatures takes no offset, and a relative one no unit at all.
enum class TDifference { dfAbsolute, dfRelative };
TResultsTable DifferenceTable(const TResultsTable& a, const TResultsTable& b, TDifference kind, TUnitSystem system,
                              std::size_t* matched = nullptr);
// "Total cooling Qt: B - A [kW]", "Total cooling Qt: (B - A)/|A| [%]"
std::string DifferenceTitle(std::string_view column, TDifference kind, TUnitSystem system);

class TPlotData;
// B's curves drawn over A's: B's plot takes A's axes and the values A holds
// its other inputs at, so that its series are A's (by name and output).
void FollowChoices(const TPlotData& a, const TResultsTable& tableA, const TResultsTable& tableB, TPlotData& b);

// The inputs a plot holds at one value, for its caption: "Vfi 1.50 m/s,
// DBi 25.0 °C"; empty when it holds none.
std::string SliceCaption(const TResultsTable& table, const TPlotData& data);

class TPlotData {
public:
  // Curves in one picture: more than this many and the inputs besides X and
  // the series are held at one value each by default.
  static constexpr std::size_t ReadableFamily = 10;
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
  void SetCarpet(int column) { FCarpet = column; }
  int Carpet() const { return FCarpet; }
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
    int X = -1;
    std::vector<int> Ys;
    std::vector<int> Groups;                   // the inputs whose values tell the series apart
    std::vector<std::pair<int, double>> Held;  // the inputs held at one value
    std::vector<int> Refused;                  // outputs of a third unit
    bool operator==(const TLayout&) const = default;
  };
  TLayout LayoutFor(const TResultsTable& table) const;
  void BuildCarpet(const TResultsTable& table);
  void AddRows(const TResultsTable& table, std::size_t fromRow);
  std::string SeriesName(const TResultsTable& table, const std::vector<double>& key) const;

  int FChosenX = -1;
  int FCarpet = -1;
  bool FCarpetBuilt = false;
  std::vector<int> FChosenYs;
  std::map<int, std::optional<double>> FSlices;  // chosen by the user: a value, or all
  TUnitSystem FUnits = TUnitSystem::usSI;
  TColumnUnits FXUnits;
  std::vector<TColumnUnits> FYUnits;  // of the layout's outputs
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
