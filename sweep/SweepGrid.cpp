/*
 * Builds the levels of a sweep by following the table's chain of orders, with each level's count,
 * the input it sets and any zipped partner, then the strides that turn a global index into
 * per-level indices and back. With a condition, the constructor walks every grid point once in
 * sweep order and keeps those that hold, so Split, Join and Advance then map the global index
 * through that sorted list instead of the grid. Values come from explicit lists or from LoopValue,
 * and CheckFinite refuses any that are not finite before the grid is used.
 */
#include "sweep/SweepGrid.h"

#include <algorithm>
#include <cmath>

#include "sweep/PointFilter.h"

// True only when there is no condition, every row's list is empty and no row is zipped (every
// ZipWith is negative).
bool TSweepDesign::Empty() const {
  return Where.empty() && std::all_of(Values.begin(), Values.end(), [](const auto& v) { return v.empty(); }) &&
         std::all_of(ZipWith.begin(), ZipWith.end(), [](int row) { return row < 0; });
}

double LoopValue(const TLoopVar& row, int32_t index) {
  // The step is computed as the run's step table computes it, so that the
  // values stay bit for bit those of every earlier results file.
  const double step = (row.End - row.Start) / (static_cast<double>(row.Count) - 1.0);
  // With Start 0, End 10 and Count 5 the step is 2.5, so index 3 gives 3 × 2.5 + 0 = 7.5;
  // multiplying the index keeps each value independent of the ones before it.
  return index * step + row.Start;
}

TSweepGrid::TSweepGrid(const TLoopVars& vars, const TSweepDesign& design) : FDesign(design) {
  // −1 marks a level with no row, input or zip partner; later code tests each slot for a negative
  // value.
  FRow.fill(-1);
  FInput.fill(-1);
  FZipInput.fill(-1);
  FZipRow.fill(-1);
  // Each pass takes the row that follows the previous row's order, so the first row in the chain
  // is the outermost level; the walk ends when no row follows or after LoopVarCount levels.
  for (int row = FindLoopOrder(vars, 0); row >= 0 && FLevels < LoopVarCount;
       row = FindLoopOrder(vars, vars[row].Order)) {
    FRow[FLevels] = row;
    FInput[FLevels] = FindLoopInput(vars[row].Name);
    // A row whose name picks a server input takes its explicit list from that input's slot,
    // otherwise from its own row.
    const int valuesRow = FInput[FLevels] >= 0 ? FInput[FLevels] : row;
    // A negative table count becomes 0, which later makes the stride product, and so the whole
    // sweep, empty.
    FCount[FLevels] = FDesign.Values[valuesRow].empty() ? std::max<int32_t>(vars[row].Count, 0)
                                                        : static_cast<int32_t>(FDesign.Values[valuesRow].size());
    for (int zipped = 0; zipped < LoopVarCount; ++zipped) {
      if (FDesign.ZipWith[zipped] != row) continue;
      // A zipped row gives one value per index of this level, so its list must match the level's
      // count exactly: a level of 5 with a 4-value list is refused.
      if (FDesign.Values[zipped].size() != static_cast<size_t>(FCount[FLevels]))
        throw ESweepUsage("--zip: " + vars[zipped].Name + " has " + std::to_string(FDesign.Values[zipped].size()) +
                          " values and " + vars[row].Name + " " + std::to_string(FCount[FLevels]));
      FZipRow[FLevels] = zipped;
      FZipInput[FLevels] = FindLoopInput(vars[zipped].Name);
    }
    ++FLevels;
  }
  // Runs once the levels and counts are known, since it walks them; a refusal raises before any
  // point is counted.
  CheckFinite(vars);
  if (FLevels == 0) return;
  int64_t stride = 1;
  // Built from the innermost level out: counts 3 and 4 give strides 4 and 1 and a point count of
  // 12.
  for (int level = FLevels - 1; level >= 0; --level) {
    FStride[level] = stride;
    stride *= FCount[level];  // at most 2^31 · 2^31 before the check below
    if (stride > INT32_MAX) throw ESweepUsage("A sweep cannot count that many points.");
  }
  FPointCount = stride;
  // With no points the condition is neither parsed nor checked.
  if (FDesign.Where.empty() || FPointCount == 0) return;

  // The points that meet the condition, once: the global index runs over them.
  try {
    FFilter = std::make_unique<TPointFilter>(TPointFilter::Parse(FDesign.Where));
  } catch (const EFilterSyntax& e) {
    throw ESweepUsage("--where \"" + FDesign.Where + "\": " + e.what());
  }
  std::array<bool, LoopVarCount> swept{};
  for (int level = 0; level < FLevels; ++level) {
    if (FInput[level] >= 0) swept[static_cast<size_t>(FInput[level])] = true;
    if (FZipInput[level] >= 0) swept[static_cast<size_t>(FZipInput[level])] = true;
  }
  // Unswept inputs stay 0 at every point below, so a condition reading one could not tell points
  // apart and is refused.
  for (int input = 0; input < LoopVarCount; ++input)
    if (FFilter->Uses(input) && !swept[static_cast<size_t>(input)])
      throw ESweepUsage("--where \"" + FDesign.Where + "\": " + std::string(TPointFilter::InputNames[input]) +
                        " is not swept, so the condition cannot choose among its points");
  TCoilInputs inputs{};
  TLevelIndices indices{};
  // Visits every grid point in sweep order with an odometer over the level indices, testing the
  // condition on the inputs each point sets; FKept therefore comes out ascending, which the
  // lower_bound searches in Join and Advance rely on.
  for (int64_t point = 0;;) {
    for (int level = 0; level < FLevels; ++level) {
      if (FInput[level] >= 0) inputs[static_cast<size_t>(FInput[level])] = Value(vars, level, indices[level]);
      if (FZipInput[level] >= 0) inputs[static_cast<size_t>(FZipInput[level])] = ZipValue(level, indices[level]);
    }
    if (FFilter->Holds(inputs)) FKept.push_back(point);
    ++point;
    int level = FLevels - 1;
    for (; level >= 0; --level) {
      if (++indices[level] < FCount[level]) break;
      indices[level] = 0;
    }
    // A level below 0 means the outermost level wrapped: every grid point has been seen.
    if (level < 0) break;
  }
  if (FKept.empty()) throw ESweepUsage("--where \"" + FDesign.Where + "\" keeps no point of the sweep");
  // From here the global index counts kept points, not grid points.
  FPointCount = static_cast<int64_t>(FKept.size());
}

TSweepGrid::~TSweepGrid() = default;

void TSweepGrid::CheckFinite(const TLoopVars& vars) const {
  // A value that overflows reaches the server as inf or nan, and the file as
  // text no reader takes: refused before anything is read or written.
  const auto refuse = [&](int row, int32_t index, double value) {
    throw ESweepUsage(vars[row].Name + ": value " + std::to_string(index + 1) + " of the sweep is " +
                      (std::isnan(value) ? "not a number" : "beyond the largest number") +
                      "; every value must be a finite number");
  };
  for (int level = 0; level < FLevels; ++level) {
    const int row = FRow[level];
    const int valuesRow = FInput[level] >= 0 ? FInput[level] : row;
    // Both the level's own list and a zipped partner's list are checked element by element.
    for (const int values : {valuesRow, FZipRow[level]}) {
      if (values < 0) continue;
      const std::vector<double>& list = FDesign.Values[values];
      for (size_t i = 0; i < list.size(); ++i)
        if (!std::isfinite(list[i])) refuse(values, static_cast<int32_t>(i), list[i]);
    }
    // Only START:END:COUNT levels with at least two values remain; a single value has no step to
    // test.
    if (!FDesign.Values[valuesRow].empty() || FCount[level] < 2) continue;
    // START:END:COUNT: every value lies between the first and the last when
    // the step is finite.
    const TLoopVar& v = vars[row];
    const double step = (v.End - v.Start) / (static_cast<double>(v.Count) - 1.0);
    if (!std::isfinite(v.Start)) refuse(row, 0, v.Start);
    // A finite start, step and last value bound every value between them, so three checks cover
    // the whole range; an infinite step is reported against the second value.
    if (!std::isfinite(step)) refuse(row, 1, LoopValue(v, 1));
    if (const double last = LoopValue(v, FCount[level] - 1); !std::isfinite(last)) refuse(row, FCount[level] - 1, last);
  }
}

TLevelIndices TSweepGrid::SplitGrid(int64_t point) const {
  TLevelIndices indices{};
  for (int level = 0; level < FLevels; ++level) {
    // With strides 4 and 1, point 7 gives indices 1 and 3 (7 / 4 = 1, remainder 3).
    indices[level] = static_cast<int32_t>(point / FStride[level]);
    point %= FStride[level];
  }
  return indices;
}

int64_t TSweepGrid::JoinGrid(const TLevelIndices& indices) const {
  int64_t point = 0;
  // The inverse of SplitGrid: indices 1 and 3 give 1 × 4 + 3 × 1 = 7.
  for (int level = 0; level < FLevels; ++level) point += indices[level] * FStride[level];
  return point;
}

// With a condition, the global index picks the grid point stored at that position in FKept.
TLevelIndices TSweepGrid::Split(int64_t point) const { return SplitGrid(FFilter ? FKept[point] : point); }

int64_t TSweepGrid::Join(const TLevelIndices& indices) const {
  const int64_t point = JoinGrid(indices);
  if (!FFilter) return point;
  // The position of the grid point in the ascending kept list; for a point not kept this is the
  // position of the next kept one.
  return std::lower_bound(FKept.begin(), FKept.end(), point) - FKept.begin();
}

int TSweepGrid::Advance(TLevelIndices& indices) const {
  if (FFilter) {
    // The next point kept; the levels from the outermost one that changed move.
    const auto at = std::lower_bound(FKept.begin(), FKept.end(), JoinGrid(indices));
    // Returns −1 when the current grid point is the last one kept.
    if (at == FKept.end() || at + 1 == FKept.end()) return -1;
    const TLevelIndices next = SplitGrid(*(at + 1));
    int level = 0;
    while (level < FLevels && next[level] == indices[level]) ++level;
    indices = next;
    return level;
  }
  // Without a condition this is an odometer step: counts 3 and 4 take indices (0, 3) to (1, 0) and
  // return level 0.
  for (int level = FLevels - 1; level >= 0; --level) {
    if (++indices[level] < FCount[level]) return level;
    indices[level] = 0;
  }
  return -1;
}

double TSweepGrid::Value(const TLoopVars& vars, int level, int32_t index) const {
  if (FInput[level] < 0) return 0;  // a name that sets no input has no values
  const std::vector<double>& values = FDesign.Values[FInput[level]];
  // Indexed by the input slot, not the level's row: both the list and START:END:COUNT come from
  // the row named by FInput.
  return values.empty() ? LoopValue(vars[FInput[level]], index) : values[static_cast<size_t>(index)];
}
