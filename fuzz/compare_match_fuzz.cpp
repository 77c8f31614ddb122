// The matcher of keltsweep compare over two texts of any content: they may
// be refused as unreadable or incompatible, nothing else may escape, and the
// counts it gives hold together.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sweep/CompareMatch.h"

namespace {
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The first byte chooses each side's dialect and a unit, the rest is split at
// the first NUL (or in the middle) into A's text and B's.
void Describe(TComparedText& text, unsigned bits, std::string_view body) {
  text.Text = body;
  text.Name = "fuzz";
  text.Dialect.DecimalSeparator = bits & 1 ? ',' : '.';
  text.Dialect.FieldSeparator = bits & 2 ? ";" : ", ";
  for (int column = 0; column < ResultColumnCount; ++column)
    if (ResultsColumns[column].Quantity == utTemperature) text.Units[static_cast<size_t>(column)] = bits & 4 ? 1 : 0;
  if (bits & 8) text.Flagged = {0, 2, 3};
  text.FirstPoint = bits & 16 ? 5 : 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t split = all.find('\0');
  if (split == std::string_view::npos) split = all.size() / 2;
  TComparedText a, b;
  Describe(a, data[0], all.substr(0, split));
  Describe(b, data[0] >> 4, all.substr(std::min(split + 1, all.size())));
  TCompareOptions options;
  options.Default.Value = data[0] & 0x20 ? 0.01 : 0;
  options.Default.Relative = (data[0] & 0x40) != 0;
  TCompareSink sink;
  try {
    const TComparison c = CompareResults(a, b, options, sink);
    Check(c.Common > 0);
    Check(c.Common + c.OnlyA >= c.PointsA || c.Common + c.OnlyB >= c.PointsB);
    Check(c.OnlyA <= c.PointsA && c.OnlyB <= c.PointsB);
    Check(c.Apart + c.FlaggedInBoth <= c.Common);
    for (const TColumnComparison& column : c.Columns) {
      Check(column.Beyond <= column.Compared && column.Compared <= c.Common);
      Check(column.MaxAbsolute >= 0 && column.MaxRelative >= 0);
    }
  } catch (const ECompareUnreadable&) {
  } catch (const ECompareIncompatible&) {
  }
  return 0;
}
