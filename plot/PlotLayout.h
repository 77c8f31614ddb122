#pragma once
// What a plot draws of a results file: the column along X, the outputs, the
// inputs whose values make the series and those held at one value, from the
// user's choices and the defaults for what they left open. Pure C++.
#include <cstddef>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "plot/PlotUnits.h"
#include "plot/ResultsReader.h"
#include "plot/SweepAnalysis.h"

// The user's choices, by column index; -1 or empty leaves one to the default.
struct TPlotChoices {
  int X = -1;
  std::vector<int> Ys;
  std::map<int, std::optional<double>> Slices;  // a value, or all (nullopt)
  int Carpet = -1;                              // the second input of a carpet
};

struct TPlotLayout {
  // Curves in one picture: more than this many and the inputs besides X and
  // the series are held at one value each by default.
  static constexpr std::size_t ReadableFamily = 10;
  int X = -1;
  std::vector<int> Ys;
  std::vector<int> Groups;                   // the inputs whose values tell the series apart
  std::vector<std::pair<int, double>> Held;  // the inputs held at one value
  std::vector<int> Refused;                  // outputs of a third unit
  bool operator==(const TPlotLayout&) const = default;
};

// X: the chosen column, else the innermost swept input, else the first input
// column; Y: the chosen outputs of two units at most, else "Qt", else the
// second column. The swept inputs besides the curve's own are held where the
// user chose a value, make series where they chose all, and otherwise make
// one family of at most ReadableFamily curves.
TPlotLayout ChooseLayout(const TResultsTable& table, const TSweepAnalysis& analysis, const TPlotChoices& choices,
                         TUnitSystem system);

// Whether a row holds every held input at its value: a row outside the slice is not drawn.
bool InSlice(const TResultsTable& table, std::size_t row, const std::vector<std::pair<int, double>>& held);
