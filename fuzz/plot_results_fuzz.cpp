// Results files from outside, read as the plot reads them: whole, and in
// pieces as a growing file is followed, each piece taken as the end of the data
// for a moment. Both must give the same table and the same series, every value
// finite, every row in exactly one series.
//
// Input: <cut byte> <cut byte> <x byte> <y byte> <file text>. The cut bytes
// place two cuts in the text; the x and y bytes choose axis columns (out of
// range means the default).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plot/PlotSeries.h"
#include "plot/ResultsReader.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool SameSeries(const TPlotData& a, const TPlotData& b) {
  if (a.Series().size() != b.Series().size()) return false;
  for (std::size_t i = 0; i < a.Series().size(); ++i) {
    const TPlotSeries& s = a.Series()[i];
    const TPlotSeries& t = b.Series()[i];
    if (s.Name != t.Name || s.X != t.X || s.Y != t.Y) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 4, size - 4);
  std::size_t cut1 = text.empty() ? 0 : data[0] * text.size() / 256;
  std::size_t cut2 = text.empty() ? 0 : data[1] * text.size() / 256;
  if (cut2 < cut1) std::swap(cut1, cut2);
  const int x = data[2] < 16 ? data[2] : -1;
  const int y = data[3] < 16 ? data[3] : -1;

  TResultsReader whole;
  whole.Append(text);
  whole.EndOfData();
  const TResultsTable& table = whole.Table();
  TPlotData wholeData;
  wholeData.SetXColumn(x);
  wholeData.SetYColumn(y);
  wholeData.Update(table, whole.TakeChanges());

  TResultsReader pieces;
  TPlotData piecesData;
  piecesData.SetXColumn(x);
  piecesData.SetYColumn(y);
  for (std::string_view piece : {text.substr(0, cut1), text.substr(cut1, cut2 - cut1), text.substr(cut2)}) {
    pieces.Append(piece);
    pieces.EndOfData();
    piecesData.Update(pieces.Table(), pieces.TakeChanges());
  }

  Check(pieces.Table().Columns == table.Columns);
  Check(pieces.Table().Values == table.Values);
  Check(pieces.Table().SkippedLines == table.SkippedLines);
  Check(table.Columns.empty() ? table.Values.empty() : table.Values.size() % table.Columns.size() == 0);
  for (double v : table.Values) Check(std::isfinite(v));
  Check(SameSeries(piecesData, wholeData));

  std::size_t points = 0;
  for (const TPlotSeries& s : wholeData.Series()) {
    Check(s.X.size() == s.Y.size() && !s.X.empty());
    points += s.X.size();
  }
  Check(points == table.RowCount() && wholeData.PointCount() == points);
  for (int column : wholeData.GroupColumns())
    Check(column >= 0 && static_cast<std::size_t>(column) < table.Columns.size());
  return 0;
}
