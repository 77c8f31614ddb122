/*
 * Keeps the loop-variable table's rules: finding an input by name without regard to case,
 * numbering nesting orders as variables are ticked, counting a run's points, and deriving each
 * variable's step.
 */
#include "sweep/LoopVars.h"

#include <charconv>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>

#include "sweep/ResultsSchema.h"
#include "sweep/SweepOutcome.h"

// Checked at compile time: each table name equals the name at the same index in LoopInputNames.
static_assert(
    [] {
      for (std::size_t i = 0; i < LoopInputs.size(); ++i)
        if (std::string_view(LoopInputs[i].Name) != LoopInputNames[i]) return false;
      return true;
    }(),
    "the plot names the loop inputs as the table does");

int FindLoopInput(const std::string& name) {
  const auto sameText = [&name](std::string_view other) {
    // Sizes are compared first, so std::equal never reads past other. The unsigned char cast keeps
    // tolower defined for bytes above 127.
    return name.size() == other.size() && std::equal(name.begin(), name.end(), other.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (int i = 0; i < LoopVarCount; ++i)
    if (sameText(LoopInputs[i].Name)) return i;
  return -1;
}

TLoopVars DefaultLoopVars() {
  return {{
      {LoopInputs[0].Name, 2.0, 5.0, 4, 1, true},
      {LoopInputs[1].Name, 25.0, 35.0, 5, 0, false},
      {LoopInputs[2].Name, 16.0, 20.0, 5, 0, false},
      {LoopInputs[3].Name, 46.0, 50.0, 5, 0, false},
  }};
}

int FindLoopOrder(const TLoopVars& vars, int32_t order) {
  for (int i = 0; i < LoopVarCount; ++i)
    if (vars[i].Order == order + 1) return i;
  return -1;
}

void ApplyTickRule(TLoopVars& vars, int index, bool ticked) {
  TLoopVar& current = vars.at(index);
  if (ticked) {
    // Zeroed first so that the variable's own old order is not counted: with orders {1, 2, 0, 0},
    // ticking the fourth gives it 3.
    current.Order = 0;
    int32_t largest = 0;
    for (const TLoopVar& v : vars) largest = std::max(largest, v.Order);
    current.Order = largest + 1;
  } else {
    const int32_t old = current.Order;
    // Unticking the variable at 2 in {1, 2, 3, 0} gives {1, 0, 2, 0}.
    for (TLoopVar& v : vars)
      if (v.Order > old) --v.Order;
    current.Order = 0;
  }
}

int32_t LoopPointCount(const TLoopVars& vars) {
  if (FindLoopOrder(vars, 0) < 0) return 0;
  int64_t count = 1;
  for (const TLoopVar& v : vars) {
    if (v.Order <= 0) continue;
    count *= v.Count;  // four factors of at most 2^31 each could overflow: stop as soon as it is too many
    if (count > INT32_MAX || count < INT32_MIN) throw ESweepUsage("A sweep cannot count that many points.");
  }
  return static_cast<int32_t>(count);
}

std::string ValueText(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  // A failure, such as the text not fitting the 32 bytes, yields "nan".
  return error == std::errc() ? std::string(text, end) : std::string("nan");
}

// A count of 1 makes the step's divisor zero; when End equals Start the step is 0/0, which is why
// the message differs.
void CheckLoopCounts(const TLoopVars& vars) {
  // Every record, ticked or not; a count of 1 would divide by zero.
  for (const TLoopVar& v : vars)
    if (v.Count == 1)
      throw EMathError(v.End == v.Start ? "Invalid floating point operation" : "Floating point division by zero");
}

// The step between neighbouring points, with the first and last included: 2.0 to 5.0 in 4 points
// gives (5 - 2) / 3 = 1.0.
std::array<double, LoopVarCount> LoopSteps(const TLoopVars& vars) {
  CheckLoopCounts(vars);
  std::array<double, LoopVarCount> steps{};
  for (int i = 0; i < LoopVarCount; ++i)
    steps[i] = (vars[i].End - vars[i].Start) / (static_cast<double>(vars[i].Count) - 1.0);
  return steps;
}
