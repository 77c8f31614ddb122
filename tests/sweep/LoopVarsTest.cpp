/*
 * Checks the loop-variable table that drives a sweep: its defaults, the tick rule, lookup of names
 * in LoopInputs, the point count, and where the results file goes. The Order fields are the
 * observable state: 0 marks a record that is not varied, and the ticked records hold the loop
 * positions.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "sweep/LoopVars.h"
#include "sweep/ResultsFile.h"

namespace {
// Gathers the four Order fields so one comparison checks the whole table.
std::array<int32_t, 4> Orders(const TLoopVars& v) { return {v[0].Order, v[1].Order, v[2].Order, v[3].Order}; }
}  // namespace

TEST(LoopVarsTest, DefaultsVaryOnlyAirVelocity) {
  const TLoopVars v = DefaultLoopVars();
  EXPECT_EQ(v[0].Name, "Air Velocity");
  EXPECT_EQ(v[3].Name, "Discharge");
  EXPECT_EQ(Orders(v), (std::array<int32_t, 4>{1, 0, 0, 0}));
  EXPECT_TRUE(v[0].Checked);
  EXPECT_FALSE(v[1].Checked || v[2].Checked || v[3].Checked);
  // With one varied record, asking for 0 gives that record's index and asking for 1 finds none.
  EXPECT_EQ(FindLoopOrder(v, 0), 0);
  EXPECT_EQ(FindLoopOrder(v, 1), -1);
}

// Each step ticks (+) or unticks (-) a record; the orders after it.
TEST(LoopVarsTest, TickRuleKeepsOrdersOneToK) {
  struct TStep {
    int Index;
    bool Ticked;
    std::array<int32_t, 4> Orders;
  };
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
  } cases[] = {
      {"tick dry bulb then discharge, untick dry bulb",
       {{1, true, {1, 2, 0, 0}}, {3, true, {1, 2, 0, 3}}, {1, false, {1, 0, 0, 2}}}},
      {"untick the only ticked variable", {{0, false, {0, 0, 0, 0}}}},
      {"untick the outermost of three", {{1, true, {1, 2, 0, 0}}, {2, true, {1, 2, 3, 0}}, {0, false, {0, 1, 2, 0}}}},
      {"tick, untick, tick again: innermost",
       {{1, true, {1, 2, 0, 0}}, {2, true, {1, 2, 3, 0}}, {1, false, {1, 0, 2, 0}}, {1, true, {1, 3, 2, 0}}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoopVars v = DefaultLoopVars();
    for (const TStep& s : c.Steps) {
      // Unticking closes the gap: {1,2,0,3} without record 1 becomes {1,0,0,2}. A tick takes the
      // next free order, so {1,0,2,0} with record 1 ticked again is {1,3,2,0}.
      ApplyTickRule(v, s.Index, s.Ticked);
      EXPECT_EQ(Orders(v), s.Orders);
    }
  }
}

TEST(ResultsFilePathTest, ReplacesOrAppendsTheExtension) {
  struct {
    const char* Name;
    const char* Path;
  } cases[] = {
      {"Results", "/x/Results.csv"},       {"Results.dat", "/x/Results.csv"}, {"Results.csv", "/x/Results.csv"},
      {"run.2024.txt", "/x/run.2024.csv"}, {"sub/run", "/x/sub/run.csv"},     {"sub.d/run", "/x/sub.d/run.csv"},
  };
  // Only a dot in the last path part starts an extension: "sub.d/run" gains .csv, and
  // "run.2024.txt" loses only ".txt".
  for (const auto& c : cases) EXPECT_EQ(ResultsFilePath("/x/", c.Name), c.Path) << c.Name;
}

// The input table is the one place that names the variables: the defaults use
// its names, and a name finds its input without regard to case.
TEST(LoopVarsTest, NamesComeFromTheInputTable) {
  const TLoopVars v = DefaultLoopVars();
  for (int i = 0; i < LoopVarCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].Name, LoopInputs[i].Name);
    EXPECT_EQ(FindLoopInput(v[i].Name), i);
    std::string upper = v[i].Name;
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(FindLoopInput(upper), i);
  }
  EXPECT_EQ(LoopInputs[1].Put, &IKeltCoil::put_DryBulbOn);
  EXPECT_EQ(LoopInputs[3].Get, &IKeltCoil::get_Discharge);
  for (const char* other : {"", "Air", "Air Velocity ", "Discharge2"}) EXPECT_EQ(FindLoopInput(other), -1) << other;
}

// The point count follows the orders: the product of the varied records' counts.
TEST(LoopVarsTest, PointCountIsTheProductOverTheVariedRecords) {
  TLoopVars v = DefaultLoopVars();
  EXPECT_EQ(LoopPointCount(v), v[0].Count);
  ApplyTickRule(v, 2, true);
  EXPECT_EQ(LoopPointCount(v), v[0].Count * v[2].Count);
  ApplyTickRule(v, 0, false);
  EXPECT_EQ(LoopPointCount(v), v[2].Count);
  ApplyTickRule(v, 2, false);
  // With nothing varied the count is 0, not the empty product 1.
  EXPECT_EQ(LoopPointCount(v), 0);

  TLoopVars huge = DefaultLoopVars();
  for (int i = 0; i < LoopVarCount; ++i) {
    // All four varied at 1000 each make 1000^4 = 10^12 points.
    huge[i].Count = 1000;
    huge[i].Order = i + 1;
  }
  EXPECT_THROW(LoopPointCount(huge), Exception);  // 10^12 points: refused, not wrapped round
}
