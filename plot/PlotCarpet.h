#pragma once
// A carpet: the first output over two swept inputs, drawn as both families of
// lines (one input constant, then the other) over a cheater abscissa that
// spreads the families apart. Pure C++.
#include <cstdint>
#include <map>
#include <vector>

#include "plot/PlotCurve.h"
#include "plot/PlotLayout.h"
#include "sweep/FailedPoints.h"

// The carpet of layout.X and choices.Carpet, each of which takes at least two
// values: first the lines of constant Carpet (Output 0), then those of
// constant X (Output 1), each ending where its label goes. Every other swept
// input is held at its chosen slice, else at the layout's value, else at its
// first value; the layout is changed to say so (the carpet's input its one
// group). A listed point other than a recovered one is a gap.
std::vector<TPlotSeries> CarpetSeries(const TResultsTable& table, const TSweepAnalysis& analysis,
                                      const TPlotChoices& choices, TPlotLayout& layout,
                                      const std::map<int64_t, TPointStatus>& listed, TUnitSystem system);
