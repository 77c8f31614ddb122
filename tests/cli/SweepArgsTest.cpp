// The command line of keltsweep: what it builds from good arguments, and the
// message that names every bad one.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/SweepArgs.h"
#include "cli/SweepArgsParser.h"
#include "cli/SweepOptions.h"
#include "cli/SweepShards.h"
#include "cli/UsageError.h"
#include "server/KeltCoilIds.h"

namespace {

// Puts "keltsweep" in front as argv[0], the way a process receives it, so the parser sees the
// given arguments from index 1 on. Any EUsageError from ParseSweepArgs passes straight through to
// the test.
TSweepArgs Parse(std::initializer_list<const char*> args) {
  std::vector<const char*> argv{"keltsweep"};
  argv.insert(argv.end(), args);
  return ParseSweepArgs(static_cast<int>(argv.size()), argv.data());
}

// With no arguments, every loop variable keeps the order and count from DefaultLoopVars. The other
// fields take their plain defaults: Results.csv, CLASS_KeltCoil, one job, not local only and no
// decimal separator override.
TEST(SweepArgs, NoArgumentsRunTheWindowsDefaultTable) {
  const TSweepArgs args = Parse({});
  const TLoopVars defaults = DefaultLoopVars();
  for (int i = 0; i < LoopVarCount; ++i) {
    // Names the variable in any failure report, so a mismatch says which row of the default table
    // differs.
    SCOPED_TRACE(defaults[i].Name);
    EXPECT_EQ(args.Vars[i].Order, defaults[i].Order);
    EXPECT_EQ(args.Vars[i].Count, defaults[i].Count);
  }
  EXPECT_EQ(args.Output, "Results.csv");
  EXPECT_FALSE(args.DecimalSeparator.has_value());
  EXPECT_EQ(args.Class, CLASS_KeltCoil);
  EXPECT_FALSE(args.LocalOnly);
  EXPECT_EQ(args.Jobs, 1);
}

TEST(SweepArgs, VarsNestInTheOrderGivenAndReplaceTheDefaults) {
  // Covers both ways of giving a value: a separate argument, and "--var=...". Names match
  // regardless of case, and spaces around '=' and ':' are dropped. Only the named variables are
  // swept after this, so the default sweep of index 0 is gone.
  const TSweepArgs args = Parse({"--var", "wet bulb on=16:20:3", "--var=DISCHARGE = 46 : 50 : 100"});
  EXPECT_EQ(args.Vars[0].Order, 0);  // Air Velocity is no longer swept
  // Orders count from 1 in the sequence the --var options appear. Wet Bulb On (index 2) comes
  // first and Discharge (index 3) second, while 0 marks a variable that is not swept.
  EXPECT_EQ(args.Vars[2].Order, 1);
  EXPECT_EQ(args.Vars[3].Order, 2);
  EXPECT_EQ(args.Vars[3].Start, 46.0);
  EXPECT_EQ(args.Vars[3].End, 50.0);
  EXPECT_EQ(args.Vars[3].Count, 100);  // beyond the window's 20
  // The point count is the product of the swept counts: 3 × 100 = 300. The unswept variable adds
  // no factor.
  EXPECT_EQ(LoopPointCount(args.Vars), 300);
}

// --set and --model both append to Setup in command-line order, interleaved with each other, while
// the remaining flags only set their fields. "Dry Bulb On" resolves to input 1 and "Discharge" to
// input 3.
TEST(SweepArgs, SetupStepsKeepTheirOrder) {
  const TSweepArgs args =
      Parse({"--set", "Dry Bulb On=27", "--model", "KC-600x900-4R-10FPI", "--set", "Discharge=48.5", "--jobs", "3",
             "--local", "--decimal-separator", ",", "--output", "out.csv", "--quiet"});
  // ASSERT rather than EXPECT, so the test stops before indexing past a shorter Setup.
  ASSERT_EQ(args.Setup.size(), 3u);
  EXPECT_EQ(args.Setup[0].Kind, TSetupStep::TKind::skInput);
  EXPECT_EQ(args.Setup[0].Input, 1);
  EXPECT_EQ(args.Setup[0].Value, 27.0);
  EXPECT_EQ(args.Setup[1].Kind, TSetupStep::TKind::skModel);
  EXPECT_EQ(args.Setup[1].Model, "KC-600x900-4R-10FPI");
  EXPECT_EQ(args.Setup[2].Input, 3);
  EXPECT_EQ(args.Jobs, 3);
  EXPECT_TRUE(args.LocalOnly);
  EXPECT_EQ(args.DecimalSeparator, ',');
  EXPECT_EQ(args.Output, "out.csv");
  EXPECT_TRUE(args.Quiet);
}

// A zero timeout and no flags read as the default policy: stop, with 0 retries. "retry=N,skip"
// sets both fields. --timeout takes seconds and keeps whole milliseconds, rounding a fraction up:
// 1.0001 s is 1000.1 ms and reads as 1001.
TEST(SweepArgs, ErrorPoliciesAndTimeoutsReadAsWritten) {
  struct TCase {
    std::vector<const char*> Args;
    int Retries;
    bool Skip;
    int64_t TimeoutMs;
  } cases[] = {
      {{}, 0, false, 0},
      {{"--on-error", "stop"}, 0, false, 0},
      {{"--on-error=skip"}, 0, true, 0},
      {{"--on-error", "retry=3"}, 3, false, 0},
      {{"--on-error", "retry=2,skip", "--timeout", "0.25"}, 2, true, 250},
      {{"--timeout", "1.0001"}, 0, false, 1001},
  };
  for (const TCase& c : cases) {
    // Builds argv from a vector, because an initializer_list cannot be kept as a member of the
    // table rows.
    std::vector<const char*> argv{"keltsweep"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    const TSweepArgs args = ParseSweepArgs(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(args.OnError.Retries, c.Retries);
    EXPECT_EQ(args.OnError.Skip, c.Skip);
    EXPECT_EQ(args.Timeout.count(), c.TimeoutMs);
  }
}

// A refused command line. Name becomes the suffix of the generated test name, so each Name must be
// unique and made only of letters, digits and underscores. Message is searched for as a substring
// of the error text.
struct TBadArgumentCase {
  const char* Name;
  std::vector<const char*> Args;
  const char* Message;
};

// gtest finds this PrintTo by argument-dependent lookup. It prints a failing parameter by its Name
// instead of dumping the struct's bytes.
void PrintTo(const TBadArgumentCase& c, std::ostream* os) { *os << c.Name; }

// Short Message texts check only that the flag and its quoted value are named. In the point-count
// row, 50000 × 50000 = 2.5e9 points exceeds the int limit of 2147483647.
const TBadArgumentCase BadArgumentCases[] = {
    {"FrobnicateUnknownArgument", {"--frobnicate"}, "\"--frobnicate\": unknown argument"},
    {"VarAValueIsMissing", {"--var"}, "--var: a value is missing"},
    {"VarAirVelocityExpectedNameStartEndCount",
     {"--var", "Air Velocity"},
     "--var \"Air Velocity\": expected NAME=START:END:COUNT"},
    {"VarUnknownVariableHumidity", {"--var", "Humidity=1:2:3"}, "--var: unknown variable \"Humidity\""},
    {"ExpectedNameStartEndCountTwoParts", {"--var", "Air Velocity=1:2"}, "expected NAME=START:END:COUNT"},
    {"ExpectedNameStartEndCountFourParts", {"--var", "Air Velocity=1:2:3:4"}, "expected NAME=START:END:COUNT"},
    {"StartIsNotANumber", {"--var", "Air Velocity=a:2:3"}, "START is not a number"},
    {"EndIsNotANumber", {"--var", "Air Velocity=1:nan:3"}, "END is not a number"},
    {"CountIsNotAWholeNumber", {"--var", "Air Velocity=1:2:3.5"}, "COUNT is not a whole number"},
    {"CountMustBeAtLeast2", {"--var", "Air Velocity=1:2:1"}, "COUNT must be at least 2"},
    {"AirVelocityIsSweptTwice",
     {"--var", "Air Velocity=1:2:3", "--var", "air velocity=2:3:4"},
     "Air Velocity is swept twice"},
    {"MoreThan2147483647Points",
     {"--var", "Air Velocity=1:2:50000", "--var", "Dry Bulb On=1:2:50000"},
     "more than 2147483647 points"},
    {"DecimalSeparatorExpectedDotOrComma", {"--decimal-separator", ";"}, "--decimal-separator \";\": expected . or ,"},
    {"ClassKeltCoilNotAClassIdentifier", {"--class", "KeltCoil"}, "--class \"KeltCoil\": not a class identifier"},
    {"SetAirVelocityTheVariableIsSwept", {"--set", "Air Velocity=3"}, "--set \"Air Velocity\": the variable is swept"},
    {"SetWetBulbOnExpectedNameValue", {"--set", "Wet Bulb On"}, "--set \"Wet Bulb On\": expected NAME=VALUE"},
    {"ValueIsNotANumber", {"--set", "Dry Bulb On=warm"}, "VALUE is not a number"},
    {"Jobs0ExpectedAWholeNumberFrom1To256", {"--jobs", "0"}, "--jobs \"0\": expected a whole number from 1 to 256"},
    {"JobsTwo", {"--jobs", "two"}, "--jobs \"two\""},
    {"OutputTheFileNameIsEmpty", {"--output", ""}, "--output: the file name is empty"},
    {"QuietTakesNoValue", {"--quiet=yes"}, "--quiet: takes no value"},
    {"OnErrorIgnoreExpectedStopSkipRetryNOrRetryNSkip",
     {"--on-error", "ignore"},
     "--on-error \"ignore\": expected stop, skip, retry=N or retry=N,skip"},
    {"OnErrorRetry0", {"--on-error", "retry=0"}, "--on-error \"retry=0\""},
    {"OnErrorRetryX", {"--on-error", "retry=x"}, "--on-error \"retry=x\""},
    {"OnErrorStopSkip", {"--on-error", "stop,skip"}, "--on-error \"stop,skip\""},
    {"OnErrorSkipSkip", {"--on-error", "skip,skip"}, "--on-error \"skip,skip\""},
    {"Timeout0ExpectedSeconds", {"--timeout", "0"}, "--timeout \"0\": expected seconds"},
    {"TimeoutMinus1", {"--timeout", "-1"}, "--timeout \"-1\""},
    {"TimeoutSoon", {"--timeout", "soon"}, "--timeout \"soon\""},
    {"RetryFailedNotWithResume", {"--retry-failed", "a.csv", "--resume", "a.csv"}, "--retry-failed: not with --resume"},
    {"Shard0Of3ExpectedKOfN", {"--shard", "0/3"}, "--shard \"0/3\": expected K/N"},
    {"Shard4Of3", {"--shard", "4/3"}, "--shard \"4/3\""},
    {"Shard3", {"--shard", "3"}, "--shard \"3\""},
    {"Shards0", {"--shards", "0"}, "--shards \"0\""},
};

class SweepArgsBadArgumentTest : public ::testing::TestWithParam<TBadArgumentCase> {};

// Any parse that returns is a failure. Only EUsageError is caught, so any other exception type
// escapes and also fails the test.
TEST_P(SweepArgsBadArgumentTest, IsNamedInItsMessage) {
  const TBadArgumentCase& c = GetParam();
  std::vector<const char*> argv{"keltsweep"};
  argv.insert(argv.end(), c.Args.begin(), c.Args.end());
  try {
    ParseSweepArgs(static_cast<int>(argv.size()), argv.data());
    ADD_FAILURE() << "accepted";
  } catch (const EUsageError& error) {
    EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << error.what();
  }
}

// The lambda names each instance after its row, e.g.
// Rows/SweepArgsBadArgumentTest.IsNamedInItsMessage/Shard3.
INSTANTIATE_TEST_SUITE_P(Rows, SweepArgsBadArgumentTest, ::testing::ValuesIn(BadArgumentCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

// The shard index is zero-based. "--shard 2/3" gives index 1 of 3 and takes precedence over any
// environment. A Slurm array gives (TASK_ID − TASK_MIN) / TASK_STEP: (3 − 1) / 1 = 2, and (6 − 0)
// / 3 = 2. JOB_COMPLETION_INDEX counts only when --shards gives the count. The returned source
// text names the variable and its value, and is empty when the shard came from an option or there
// is none.
TEST(SweepArgs, TheShardComesFromTheOptionOrTheEnvironment) {
  struct TCase {
    const char* Name;
    std::vector<const char*> Args;
    std::map<std::string, std::string> Environment;
    int Index, Count;  // Count 0: no shard
    const char* Source;
    const char* Error;  // a refusal's text, or null
  } cases[] = {
      {"nothing", {}, {}, 0, 0, "", nullptr},
      {"--shard",
       {"--shard", "2/3"},
       {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "3"}},
       1,
       3,
       "",
       nullptr},
      {"Slurm array 1-3",
       {},
       {{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_COUNT", "3"}, {"SLURM_ARRAY_TASK_MIN", "1"}},
       2,
       3,
       "SLURM_ARRAY_TASK_ID 3",
       nullptr},
      {"Slurm array 0-9:3",
       {},
       {{"SLURM_ARRAY_TASK_ID", "6"},
        {"SLURM_ARRAY_TASK_COUNT", "4"},
        {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_STEP", "3"}},
       2,
       4,
       "SLURM_ARRAY_TASK_ID 6",
       nullptr},
      {"Kubernetes", {"--shards", "5"}, {{"JOB_COMPLETION_INDEX", "4"}}, 4, 5, "JOB_COMPLETION_INDEX 4", nullptr},
      {"an index without --shards is no shard", {}, {{"JOB_COMPLETION_INDEX", "4"}}, 0, 0, "", nullptr},
      {"task past the count",
       {},
       {{"SLURM_ARRAY_TASK_ID", "5"}, {"SLURM_ARRAY_TASK_COUNT", "3"}, {"SLURM_ARRAY_TASK_MIN", "1"}},
       0,
       0,
       "",
       "names no shard"},
      {"not a number",
       {},
       {{"SLURM_ARRAY_TASK_ID", "x"}, {"SLURM_ARRAY_TASK_COUNT", "3"}},
       0,
       0,
       "",
       "not a whole number"},
      {"index past --shards", {"--shards", "2"}, {{"JOB_COMPLETION_INDEX", "2"}}, 0, 0, "", "names no shard of 2"},
      {"--shards without an index", {"--shards", "2"}, {}, 0, 0, "", "no JOB_COMPLETION_INDEX"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<const char*> argv{"keltsweep"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    TSweepArgs args = ParseSweepArgs(static_cast<int>(argv.size()), argv.data());
    // Looks names up in the row's map and returns null for absent names, as getenv does. The
    // returned pointer stays valid because the map outlives the call.
    const auto getenv = [&](const char* name) -> const char* {
      const auto found = c.Environment.find(name);
      return found == c.Environment.end() ? nullptr : found->second.c_str();
    };
    // A refusal must be an EUsageError carrying the row's text. continue skips the value checks,
    // which mean nothing after a throw.
    if (c.Error) {
      try {
        ShardFromEnvironment(args, getenv);
        ADD_FAILURE() << "accepted";
      } catch (const EUsageError& error) {
        EXPECT_NE(std::string(error.what()).find(c.Error), std::string::npos) << error.what();
      }
      continue;
    }
    EXPECT_EQ(ShardFromEnvironment(args, getenv), c.Source);
    EXPECT_EQ(args.ShardCount, c.Count);
    EXPECT_EQ(args.ShardIndex, c.Index);
  }
  // ShardOutput turns the zero-based index into a one-based part number before ".csv": index 1 of
  // 3 gives part-2-of-3. The part number is zero-padded to the width of the count (07 of 12), and
  // a name without ".csv" gets it appended.
  EXPECT_EQ(ShardOutput("big.csv", 1, 3), "big.part-2-of-3.csv");
  EXPECT_EQ(ShardOutput("runs/big", 6, 12), "runs/big.part-07-of-12.csv");
}

TEST(SweepArgs, DesignsReadAsWritten) {
  // Design.Values is indexed by variable: 0 Air Velocity, 1 Dry Bulb On, 2 Wet Bulb On. "list:"
  // takes the values as written, with a space allowed after a comma. "geom:1:8:4" gives four
  // values with ratio (8/1)^(1/3) = 2, that is 1, 2, 4, 8.
  const char* argv[] = {"keltsweep",
                        "--var",
                        "Dry Bulb On=list:26.7,29.4, 35",
                        "--var",
                        "Air Velocity=geom:1:8:4",
                        "--var",
                        "Wet Bulb On=list:19.4,20.6,23.9",
                        "--zip",
                        "Dry Bulb On,Wet Bulb On",
                        "--where",
                        "WBi <= DBi"};
  const TSweepArgs args = ParseSweepArgs(static_cast<int>(std::size(argv)), argv);
  EXPECT_EQ(args.Design.Values[1], (std::vector<double>{26.7, 29.4, 35}));
  ASSERT_EQ(args.Design.Values[0].size(), 4u);
  // 1 << i gives 1, 2, 4, 8. A tolerance is used because the inner powers are computed in floating
  // point.
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(args.Design.Values[0][i], double(1 << i), 1e-12) << i;
  // Exact equality: the last geometric value is END itself, not the product of the steps.
  EXPECT_EQ(args.Design.Values[0].back(), 8) << "the end exactly as given";
  EXPECT_EQ(args.Design.Values[2], (std::vector<double>{19.4, 20.6, 23.9}));
  // --zip pairs Wet Bulb On with Dry Bulb On, so ZipWith[2] holds 1. The zipped variable takes no
  // order, and the remaining orders follow --var order: Dry Bulb On 1, Air Velocity 2.
  EXPECT_EQ(args.Design.ZipWith[2], 1);
  EXPECT_EQ(args.Vars[1].Order, 1);
  EXPECT_EQ(args.Vars[0].Order, 2);
  EXPECT_EQ(args.Vars[2].Order, 0) << "a zipped variable forms no level";
  EXPECT_EQ(args.Design.Where, "WBi <= DBi");
}

// List values are numbered from 1, so the empty item in "27,,30" is value 2. Zero counts as having
// no sign, so geom:0:4 is refused like geom:-1:4. A --where error gives an offset into its text:
// "WBi <= " is 7 characters long, so offset 7 is its end, and the unknown name "Humidity" is
// reported at 0.
TEST(SweepArgs, EveryBadDesignIsNamedInItsMessage) {
  struct TCase {
    std::vector<const char*> Args;
    const char* Message;
  } cases[] = {
      {{"--var", "Dry Bulb On=list:27"}, "a list needs two values at least"},
      {{"--var", "Dry Bulb On=list:27,,30"}, "value 2 (\"\") is not a number"},
      {{"--var", "Dry Bulb On=list:27,warm"}, "value 2 (\"warm\") is not a number"},
      {{"--var", "Air Velocity=geom:0:4:3"}, "geometric steps need START and END of one sign"},
      {{"--var", "Air Velocity=geom:-1:4:3"}, "of one sign"},
      {{"--var", "Air Velocity=geom:1:4"}, "expected NAME=geom:START:END:COUNT"},
      {{"--var", "Dry Bulb On=list:25,30", "--var", "Wet Bulb On=list:18,19,20", "--zip", "Dry Bulb On,Wet Bulb On"},
       "Dry Bulb On has 2 values and Wet Bulb On 3"},
      {{"--var", "Dry Bulb On=list:25,30", "--zip", "Dry Bulb On,Wet Bulb On"}, "both variables need a --var"},
      {{"--var", "Dry Bulb On=list:25,30", "--zip", "Dry Bulb On,Dry Bulb On"}, "paired with itself"},
      {{"--var", "Dry Bulb On=list:25,30", "--zip", "Dry Bulb On"}, "expected NAME1,NAME2"},
      {{"--where", "WBi <= "}, "--where \"WBi <= \": at 7: expected"},
      {{"--where", "Humidity > 3"}, "--where \"Humidity > 3\": at 0"},
  };
  for (const TCase& c : cases) {
    std::vector<const char*> argv{"keltsweep"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    SCOPED_TRACE(c.Message);
    try {
      ParseSweepArgs(static_cast<int>(argv.size()), argv.data());
      ADD_FAILURE() << "accepted";
    } catch (const EUsageError& error) {
      EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << error.what();
    }
  }
}

// One table of options: the parser takes each, the usage shows each, and the
// manual page has an item for each, with the same short name; the manual's
// options are the table's.
TEST(SweepArgs, TheFlagTableTheUsageAndTheManualAgree) {
  const std::string usage = SweepUsageText();
  std::string manual;
  {
    // The manual is read whole from the path in KELTSWEEP_MANUAL. A missing or unreadable file
    // leaves the text empty, and the ASSERT below stops the test.
    std::ifstream in(KELTSWEEP_MANUAL);
    std::stringstream text;
    text << in.rdbuf();
    manual = text.str();
  }
  ASSERT_FALSE(manual.empty());
  // Renders a name as it appears in roff source: each '-' escaped as "\-", wrapped in bold
  // \fB...\fR. For example, "--var" becomes "\fB\-\-var\fR".
  const auto roff = [](std::string name) {
    std::string out;
    for (const char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return "\\fB" + out + "\\fR";
  };
  // The header line of each item of the OPTIONS section.
  const size_t options = manual.find(".SH OPTIONS"), end = manual.find(".SH ", options + 1);
  std::vector<std::string> items;
  // Each item header is the line after a ".TP" line between ".SH OPTIONS" and the next ".SH".
  // Without a later section, end is npos and the scan runs to the end of the text.
  for (size_t at = manual.find(".TP\n", options); at < end; at = manual.find(".TP\n", at + 1)) {
    // Skips the four characters of ".TP\n".
    const size_t from = at + 4;
    items.push_back(manual.substr(from, manual.find('\n', from) - from));
  }
  for (const TSweepFlag& flag : SweepFlags) {
    SCOPED_TRACE(flag.Long);
    // The usage lists "SHORT, LONG" for a flag with a short name. Otherwise it lists four spaces
    // and then LONG.
    EXPECT_NE(usage.find(flag.Short ? std::string(flag.Short) + ", " + flag.Long : std::string("    ") + flag.Long),
              std::string::npos);
    const auto item = std::find_if(items.begin(), items.end(), [&](const std::string& header) {
      return header.find(roff(flag.Long)) != std::string::npos;
    });
    ASSERT_NE(item, items.end()) << "no manual item";
    if (flag.Short) {
      EXPECT_NE(item->find(roff(flag.Short) + ", " + roff(flag.Long)), std::string::npos) << *item;
    }
    // The parser takes it, by either name.
    for (const char* name : {flag.Long, flag.Short}) {
      if (!name) continue;
      std::vector<const char*> argv{"keltsweep", name};
      if (flag.Value) argv.push_back("x");
      try {
        ParseSweepArgs(static_cast<int>(argv.size()), argv.data());
      } catch (const EUsageError& e) {
        EXPECT_EQ(std::string(e.what()).find("unknown argument"), std::string::npos) << name << ": " << e.what();
      }
    }
  }
  // The reverse check: every manual header must begin with some flag's bold long or short name.
  // rfind(..., 0) == 0 is a starts-with test.
  for (const std::string& header : items) {
    const bool known = std::any_of(SweepFlags.begin(), SweepFlags.end(), [&](const TSweepFlag& flag) {
      return header.rfind(roff(flag.Long), 0) == 0 || (flag.Short && header.rfind(roff(flag.Short), 0) == 0);
    });
    EXPECT_TRUE(known) << "the manual has an option the table does not: " << header;
  }
}
