#include "SweepGrid.h"

#include <algorithm>

double LoopValue(const TLoopVar& row, int32_t index) {
  // The step is computed as the run's step table computes it, so that the
  // values stay bit for bit those of every earlier results file.
  const double step = (row.End - row.Start) / (static_cast<double>(row.Count) - 1.0);
  return index * step + row.Start;
}

TSweepGrid::TSweepGrid(const TLoopVars& vars) {
  FRow.fill(-1);
  FInput.fill(-1);
  for (int row = FindLoopOrder(vars, 0); row >= 0 && FLevels < LoopVarCount;
       row = FindLoopOrder(vars, vars[row].Order)) {
    FRow[FLevels] = row;
    FInput[FLevels] = FindLoopInput(vars[row].Name);
    FCount[FLevels] = std::max<int32_t>(vars[row].Count, 0);
    ++FLevels;
  }
  if (FLevels == 0) return;
  int64_t stride = 1;
  for (int level = FLevels - 1; level >= 0; --level) {
    FStride[level] = stride;
    stride *= FCount[level];  // at most 2^31 · 2^31 before the check below
    if (stride > INT32_MAX) throw ESweepUsage("A sweep cannot count that many points.");
  }
  FPointCount = stride;
}

TLevelIndices TSweepGrid::Split(int64_t point) const {
  TLevelIndices indices{};
  for (int level = 0; level < FLevels; ++level) {
    indices[level] = static_cast<int32_t>(point / FStride[level]);
    point %= FStride[level];
  }
  return indices;
}

int64_t TSweepGrid::Join(const TLevelIndices& indices) const {
  int64_t point = 0;
  for (int level = 0; level < FLevels; ++level) point += indices[level] * FStride[level];
  return point;
}

int TSweepGrid::Advance(TLevelIndices& indices) const {
  for (int level = FLevels - 1; level >= 0; --level) {
    if (++indices[level] < FCount[level]) return level;
    indices[level] = 0;
  }
  return -1;
}

double TSweepGrid::Value(const TLoopVars& vars, int level, int32_t index) const {
  return LoopValue(vars[FInput[level]], index);
}
