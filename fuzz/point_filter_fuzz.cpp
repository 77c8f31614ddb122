// Point filter text from the command line (keltsweep --where). Any text may be
// refused with EFilterSyntax, at a position inside it and with a message that
// says so; nothing else may escape. A filter that parses keeps its text, gives
// the same answer whatever the inputs it does not name, and "not (...)" around
// it gives the opposite answer wherever the bounds let it parse.
//
// Input: <text> [NUL <up to four doubles, raw bits>], the doubles being the
// inputs Vfi, DBi, WBi and tc of one more point to try besides a few fixed ones.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sweep/PointFilter.h"

namespace {

using TInputs = std::array<double, 4>;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The filter of text, or none when it is refused, checking the refusal's
// position and message; what was refused for goes to `refusal`.
std::optional<TPointFilter> TryParse(const std::string& text, std::string& refusal) {
  try {
    return TPointFilter::Parse(text);
  } catch (const EFilterSyntax& e) {
    Check(e.Position() <= text.size());
    const std::string prefix = "at " + std::to_string(e.Position()) + ": ";
    Check(StartsWith(e.Message(), prefix));
    refusal = e.Message().substr(prefix.size());
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string text(input.substr(0, nul));

  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<TInputs> points = {{2, 25, 18, 0}, {0, 0, 0, 0}, {-1, 1e308, -1e-308, inf}};
  if (nul != std::string_view::npos) {
    TInputs extra = {};
    std::memcpy(extra.data(), input.data() + nul + 1, std::min(sizeof extra, size - nul - 1));
    points.push_back(extra);
  }

  std::string refusal;
  const std::optional<TPointFilter> filter = TryParse(text, refusal);
  if (!filter) return 0;
  Check(filter->Text() == text);

  // Wrapping a condition can only take it past a bound.
  const std::optional<TPointFilter> negated = TryParse("not (" + text + ")", refusal);
  if (!negated) Check(StartsWith(refusal, "nested deeper than") || StartsWith(refusal, "longer than"));
  for (const TInputs& point : points) {
    const bool holds = filter->Holds(point);
    if (negated) Check(negated->Holds(point) == !holds);
    for (int i = 0; i < 4; ++i) {
      if (filter->Uses(i)) continue;
      for (double other : {0.0, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        TInputs changed = point;
        changed[i] = other;
        Check(filter->Holds(changed) == holds);
      }
    }
  }
  return 0;
}
