// The global index of a point against the nested loops it stands for, for
// every shape of table the engine runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sweep/Sweep.h"
#include "sweep/SweepGrid.h"

namespace {

struct TShape {
  const char* Name;
  std::vector<std::pair<int, int32_t>> Levels;  // (row, count), outermost first
};

TLoopVars TableOf(const TShape& shape) {
  TLoopVars vars = DefaultLoopVars();
  for (TLoopVar& v : vars) v.Order = 0;
  int order = 0;
  for (const auto& [row, count] : shape.Levels) vars[row].Order = ++order, vars[row].Count = count;
  return vars;
}

// The per-level indices in the order the nested loops visit them.
std::vector<TLevelIndices> NestedLoops(const TShape& shape) {
  std::vector<TLevelIndices> points;
  TLevelIndices indices{};
  std::function<void(size_t)> level = [&](size_t l) {
    if (l == shape.Levels.size()) {
      points.push_back(indices);
      return;
    }
    for (int32_t i = 0; i < shape.Levels[l].second; ++i) {
      indices[l] = i;
      level(l + 1);
    }
  };
  if (!shape.Levels.empty()) level(0);
  return points;
}

class SweepGridTest : public ::testing::TestWithParam<TShape> {};

const TShape Shapes[] = {
    {"nothing_swept", {}},
    {"one_level", {{0, 4}}},
    {"two_levels", {{0, 4}, {1, 5}}},
    {"three_levels_out_of_table_order", {{2, 3}, {0, 2}, {3, 4}}},
    {"all_four_reversed", {{3, 3}, {2, 2}, {1, 4}, {0, 3}}},
    {"inner_level_of_one_point_count", {{1, 3}, {2, 2}}},
    {"a_level_without_points", {{0, 4}, {1, 0}}},
    {"a_negative_count", {{0, -2}, {1, 3}}},
};

}  // namespace

TEST_P(SweepGridTest, GlobalIndexMapsToTheNestedLoopsBothWays) {
  const TShape& shape = GetParam();
  const TSweepGrid grid(TableOf(shape));
  const std::vector<TLevelIndices> nested = NestedLoops(shape);
  const bool empty = nested.empty() || shape.Levels.empty();
  ASSERT_EQ(grid.PointCount(), empty ? 0 : static_cast<int64_t>(nested.size()));
  ASSERT_EQ(grid.Levels(), static_cast<int>(shape.Levels.size()));
  for (int level = 0; level < grid.Levels(); ++level) EXPECT_EQ(grid.Row(level), shape.Levels[level].first);

  TLevelIndices walked = grid.PointCount() > 0 ? grid.Split(0) : TLevelIndices{};
  for (int64_t point = 0; point < grid.PointCount(); ++point) {
    SCOPED_TRACE(point);
    const TLevelIndices& expected = nested[static_cast<size_t>(point)];
    EXPECT_EQ(grid.Split(point), expected);
    EXPECT_EQ(grid.Join(expected), point);
    EXPECT_EQ(walked, expected);
    // The level Advance names is the outermost whose index changes.
    const int changed = grid.Advance(walked);
    if (point + 1 == grid.PointCount()) {
      EXPECT_EQ(changed, -1);
    } else {
      const TLevelIndices& next = nested[static_cast<size_t>(point + 1)];
      int outermost = 0;
      while (next[outermost] == expected[outermost]) ++outermost;
      EXPECT_EQ(changed, outermost);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SweepGridTest, ::testing::ValuesIn(Shapes),
                         [](const auto& info) { return std::string(info.param.Name); });

// The values are those of the step table: every results file written so far
// stays byte for byte the same.
TEST(SweepGridValues, ValuesAreTheStepTablesBitForBit) {
  TLoopVars vars = DefaultLoopVars();
  vars[0] = {"Air Velocity", 1.5, 4.0, 20, 1, true};
  vars[1] = {"Dry Bulb On", 35.0, 25.0, 7, 2, true};  // descending
  vars[2] = {"Wet Bulb On", 0.1, 0.7, 13, 3, true};   // steps that are not exact in binary
  vars[3] = {"Discharge", 46.0, 46.0, 3, 4, true};    // equal bounds repeat
  const std::array<double, LoopVarCount> steps = LoopSteps(vars);
  const TSweepGrid grid(vars);
  for (int level = 0; level < grid.Levels(); ++level) {
    const int row = grid.Row(level);
    for (int32_t i = 0; i < vars[row].Count; ++i)
      EXPECT_EQ(grid.Value(vars, level, i), i * steps[row] + vars[row].Start) << row << " " << i;
  }
  EXPECT_EQ(grid.Value(vars, 1, 6), 25.0);
}

// A record's name picks the row whose step and start give its values.
TEST(SweepGridValues, TheNamePicksTheRowOfTheValues) {
  TLoopVars vars = DefaultLoopVars();
  vars[0].Name = "DRY BULB ON";
  const TSweepGrid grid(vars);
  EXPECT_EQ(grid.Input(0), 1);
  EXPECT_EQ(grid.Value(vars, 0, 1), 27.5);
  vars[0].Name = "Fan Speed";
  EXPECT_EQ(TSweepGrid(vars).Input(0), -1);
}

TEST(SweepGridValues, TooManyPointsAreRefused) {
  TLoopVars vars = DefaultLoopVars();
  for (int i = 0; i < LoopVarCount; ++i) vars[i].Order = i + 1, vars[i].Count = 300;
  EXPECT_THROW(TSweepGrid{vars}, ESweepUsage);
  vars[3].Count = 200;  // 300^3 · 200 = 5.4e9 > 2^31
  EXPECT_THROW(TSweepGrid{vars}, ESweepUsage);
  vars[3].Count = 79;  // 2.133e9 < 2^31
  EXPECT_EQ(TSweepGrid(vars).PointCount(), 300LL * 300 * 300 * 79);
}

// Shards cover the sweep in order, each point once, sizes differing by at
// most one: every shard count from 1 to 7 against counts that do not divide.
TEST(ShardRangeTest, ShardsCoverEveryPointOnceInOrder) {
  for (const int64_t points :
       {int64_t{1}, int64_t{5}, int64_t{7}, int64_t{10}, int64_t{13}, int64_t{101}, int64_t{2147483647}}) {
    for (int count = 1; count <= 7; ++count) {
      SCOPED_TRACE(std::to_string(points) + " points in " + std::to_string(count) + " shards");
      int64_t next = 0, smallest = points, largest = 0;
      for (int index = 0; index < count; ++index) {
        const TShardRange range = ShardRange(index, count, points);
        EXPECT_EQ(range.First, next);
        EXPECT_LE(range.First, range.Last);
        smallest = std::min(smallest, range.Last - range.First);
        largest = std::max(largest, range.Last - range.First);
        next = range.Last;
      }
      EXPECT_EQ(next, points);
      EXPECT_LE(largest - smallest, 1);
    }
  }
}

// A design's grid: explicit values, a zipped row moving with its level, and a
// condition whose kept points the global index runs over, in sweep order.
TEST(SweepDesignTest, TheIndexRunsOverTheKeptPointsOfADesign) {
  TLoopVars vars = DefaultLoopVars();  // Air Velocity 2:5:4 outermost
  vars[1].Order = 2, vars[1].Checked = true, vars[1].Count = 3;
  TSweepDesign design;
  design.Values[1] = {20, 25, 30};                         // Dry Bulb On
  design.Values[2] = {18, 24, 26}, design.ZipWith[2] = 1;  // Wet Bulb On moves with it
  design.Where = "DBi - WBi >= 2 and Vfi != 3";
  const TSweepGrid grid(vars, design);

  // The kept points, worked out by hand in sweep order: (Vfi, DBi, WBi).
  std::vector<std::array<double, 3>> expected;
  for (const double v : {2.0, 3.0, 4.0, 5.0})
    for (const auto& [db, wb] : {std::pair{20.0, 18.0}, {25.0, 24.0}, {30.0, 26.0}})
      if (db - wb >= 2 && v != 3) expected.push_back({v, db, wb});
  ASSERT_EQ(grid.PointCount(), static_cast<int64_t>(expected.size()));
  TLevelIndices walked = grid.Split(0);
  for (int64_t p = 0; p < grid.PointCount(); ++p) {
    SCOPED_TRACE(p);
    const TLevelIndices indices = grid.Split(p);
    EXPECT_EQ(indices, walked) << "Advance reaches each kept point in turn";
    EXPECT_EQ(grid.Join(indices), p);
    EXPECT_EQ(grid.Value(vars, 0, indices[0]), expected[static_cast<size_t>(p)][0]);
    EXPECT_EQ(grid.Value(vars, 1, indices[1]), expected[static_cast<size_t>(p)][1]);
    EXPECT_EQ(grid.ZipInput(1), 2);
    EXPECT_EQ(grid.ZipValue(1, indices[1]), expected[static_cast<size_t>(p)][2]);
    const int changed = grid.Advance(walked);
    if (p + 1 < grid.PointCount()) {
      const TLevelIndices next = grid.Split(p + 1);
      int first = 0;
      while (next[first] == indices[first]) ++first;
      EXPECT_EQ(changed, first) << "the outermost level that changed";
    } else {
      EXPECT_EQ(changed, -1);
    }
  }

  struct TRefusal {
    const char* Where;
    const char* Message;
  } refusals[] = {
      {"DBi > 100", "keeps no point of the sweep"},
      {"tc > 40", "tc is not swept"},
      {"DBi >", "at 5: expected"},
  };
  for (const TRefusal& r : refusals) {
    SCOPED_TRACE(r.Where);
    design.Where = r.Where;
    try {
      const TSweepGrid refused(vars, design);
      ADD_FAILURE() << "accepted";
    } catch (const ESweepUsage& e) {
      EXPECT_NE(std::string(e.what()).find(r.Message), std::string::npos) << e.what();
    }
  }
}
