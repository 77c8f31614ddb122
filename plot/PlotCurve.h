#pragma once
// What the series of a results file are made of: a curve (TPlotSeries) and
// the marks of points that are drawn as no result (TPlotMarks). Pure C++.
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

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
