#pragma once
// The plot's words: the names of columns, the axes' titles, the captions
// (the study, the slice) and the read-out of a point. Pure C++; Windows-1252.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "plot/PlotSeries.h"
#include "plot/PlotUnits.h"
#include "plot/ResultsReader.h"
#include "sweep/FailedPoints.h"
#include "sweep/Json.h"

// A column as the window and the plot both name it: an input by the window's
// name and the file's ("Discharge tc"), any other column by the file's ("Qt").
std::string ColumnName(std::string_view column);
// A column by what it is and its name in the file: "Total cooling Qt"; the
// name alone for a column that is no quantity of the file.
std::string QuantityName(std::string_view column);
// "Air Velocity Vfi [m/s]", "Total cooling Qt [kW]"; the name alone for a
// column that is no quantity of the file.
std::string AxisTitle(std::string_view column, TUnitSystem system);
// The coil model and the inputs held fixed, from a run record's study:
// "KC-600x900-4R-10FPI; Wet Bulb On 19.0 °C, Discharge 48.0 °C". Empty when
// the study says neither.
std::string PlotCaption(const TJsonValue& study, TUnitSystem system);

// What a row holds, for the read-out under the cursor: every column with its
// value and unit, "(flagged)" or "(no results)" for a listed point.
std::string PointReadOut(const TResultsTable& table, std::size_t row, TUnitSystem system,
                         const std::map<int64_t, TPointStatus>& listed);

// The inputs a plot holds at one value, for its caption: "Vfi 1.50 m/s,
// DBi 25.0 °C"; empty when it holds none.
std::string SliceCaption(const TResultsTable& table, const TPlotData& data);
