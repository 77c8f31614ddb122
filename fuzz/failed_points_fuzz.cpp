// The list of failed points beside a results file, read back by a resumed run,
// a retry of the failed points and the plot: any text may be refused with
// EFailedPointsSyntax; nothing else may escape. A list that parses writes back
// line by line to a list that parses to the same points.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sweep/FailedPoints.h"

namespace {
void Check(bool condition) {
  if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const std::vector<TFailedPoint> points = ParseFailedPoints(text);
    std::string again = FailedPointsHeader;
    for (const TFailedPoint& point : points) {
      Check(point.Index >= 0 && point.Attempts >= 0);
      again += FailedPointLine(point);
    }
    const std::vector<TFailedPoint> reread = ParseFailedPoints(again);
    Check(reread.size() == points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      Check(reread[i].Index == points[i].Index && reread[i].Status == points[i].Status &&
            reread[i].Attempts == points[i].Attempts);
      Check(FailedPointLine(reread[i]) == FailedPointLine(points[i]));
    }
  } catch (const EFailedPointsSyntax&) {
  }
  return 0;
}
