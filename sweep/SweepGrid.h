#pragma once
// The points of a sweep, named by their global index in sweep order (0 ... N-1,
// the outermost variable changing slowest). One pure mapping between a global
// index and the index of each swept variable, and one function for the value a
// variable takes at an index: everything that splits, continues or repeats a
// run works on ranges of global indices through them.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sweep/LoopVars.h"
#include "sweep/SweepOutcome.h"

class TPointFilter;

// What a sweep makes beyond START:END:COUNT, by table row: explicit values (a
// list, or geometric steps worked out once), a row that takes its values
// point by point along another row's level (a zip: it forms no level of its
// own), and a condition that the points kept must meet. Empty: the table alone.
struct TSweepDesign {
  std::array<std::vector<double>, LoopVarCount> Values;   // empty: START:END:COUNT
  std::array<int, LoopVarCount> ZipWith{-1, -1, -1, -1};  // the row whose level also sets this row
  std::string Where;                                      // empty: every point

  bool Empty() const;
};

// The value of a table row at point index i: i × step + Start, with the step
// (End − Start) / (Count − 1) of that row. The arithmetic of every results file
// written so far; a count of 1 has no step (see LoopSteps).
double LoopValue(const TLoopVar& row, int32_t index);

// Per-level indices, outermost first; only the first Levels() are used.
using TLevelIndices = std::array<int32_t, LoopVarCount>;

class TSweepGrid {
public:
  // The levels follow the chain of orders 1, 2, 3 ... of the table, as the
  // nested loops do. A level with a count of 0 or less has no points, and
  // neither has the sweep. Raises when the point count exceeds a 32-bit count.
  // With a design, a row's explicit values give its level's values and count,
  // a zipped row is set along its partner's level, and a condition keeps the
  // points that meet it: the global index then runs over those alone. Raises
  // ESweepUsage for a design that cannot be run (a zip of unequal lengths, a
  // condition over an input that is not swept, or one that keeps no point).
  explicit TSweepGrid(const TLoopVars& vars, const TSweepDesign& design = {});
  ~TSweepGrid();
  TSweepGrid(const TSweepGrid&) = delete;
  TSweepGrid& operator=(const TSweepGrid&) = delete;

  int Levels() const { return FLevels; }
  // The table row of a level.
  int Row(int level) const { return FRow[level]; }
  // The row whose name picks the server input the level sets, or -1 (a name
  // that matches no input sets nothing). Its step and start give the values.
  int Input(int level) const { return FInput[level]; }
  int32_t Count(int level) const { return FCount[level]; }
  int64_t PointCount() const { return FPointCount; }

  // The global index of a point and its per-level indices, both ways. The
  // index must lie in 0 ... PointCount() − 1.
  TLevelIndices Split(int64_t point) const;
  int64_t Join(const TLevelIndices& indices) const;
  // The indices of the next point: the innermost level that does not wrap
  // moves on, every level inside it starts again at 0. Returns that level (the
  // outermost level whose input changes), or -1 past the last point.
  int Advance(TLevelIndices& indices) const;

  // The value the level's input takes at index i.
  double Value(const TLoopVars& vars, int level, int32_t index) const;
  // The input a level sets besides its own (a zipped row), or -1; and its value at index i.
  int ZipInput(int level) const { return FZipInput[level]; }
  int ZipRow(int level) const { return FZipRow[level]; }
  double ZipValue(int level, int32_t index) const { return FDesign.Values[FZipRow[level]][index]; }
  const TSweepDesign& Design() const { return FDesign; }
  bool Filtered() const { return !FKept.empty() || FFilter != nullptr; }

private:
  // Raises ESweepUsage naming the variable when a value of the sweep is not finite.
  void CheckFinite(const TLoopVars& vars) const;
  TLevelIndices SplitGrid(int64_t point) const;
  int64_t JoinGrid(const TLevelIndices& indices) const;

  int FLevels = 0;
  std::array<int, LoopVarCount> FRow{};
  std::array<int, LoopVarCount> FInput{};
  std::array<int32_t, LoopVarCount> FCount{};
  std::array<int64_t, LoopVarCount> FStride{};  // points per index of each level
  int64_t FPointCount = 0;
  TSweepDesign FDesign;
  std::array<int, LoopVarCount> FZipInput{};
  std::array<int, LoopVarCount> FZipRow{};
  std::unique_ptr<TPointFilter> FFilter;
  std::vector<int64_t> FKept;  // with a condition: the grid points kept, in order
};

// The points of the index-th of `count` contiguous shards of a sweep (0-based
// index): [first, last). Shards differ in size by at most one point and
// together hold every point once, in order.
struct TShardRange {
  int64_t First = 0, Last = 0;
};
inline TShardRange ShardRange(int index, int count, int64_t points) {
  const auto bound = [&](int k) {
    // k · points stays far inside 64 bits: at most 100000 shards of at most 2^31 points
    return static_cast<int64_t>(k) * points / count;
  };
  return {bound(index), bound(index + 1)};
}
