#pragma once
// Two results files of one study compared point by point: B − A (or the
// relative difference) as a table the plot draws like any other. Pure C++.
#include <cstddef>
#include <string>
#include <string_view>

#include "plot/PlotUnits.h"
#include "plot/ResultsReader.h"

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
