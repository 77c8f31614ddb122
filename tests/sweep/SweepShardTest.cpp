// A sweep split into shards and merged is the single run, byte for byte, with
// its failed points and counts; a merge that would not be refuses, naming
// what is wrong, and changes nothing; a shard that was stopped continues.
#include <gtest/gtest.h>

#include <functional>

#include <QFile>
#include <QTemporaryDir>

#include "sweep/Merge.h"
#include "sweep/Sweep.h"
#include "tests/common/TestSupport.h"
#include "tests/fixtures/RecordingCoil/RecordingCoilTest.h"
#include "tests/sweep/StopAtSink.h"

namespace {

std::string ReadAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

// 5 air velocities × 4 dry bulbs: 20 points, which 3 shards do not divide.
TLoopVars Table() {
  TLoopVars vars = DefaultLoopVars();
  vars[0].Count = 5;
  vars[1].Order = 2, vars[1].Checked = true, vars[1].Start = 25, vars[1].End = 31, vars[1].Count = 4;
  return vars;
}

class SweepShardTest : public ::testing::Test {
protected:
  void SetUp() override {
    CoInitialize();
    TestSupport::ClearSettings();
    RecordingCoil::Reset();
    RecordingCoil::Register();
  }
  void TearDown() override { CoUninitialize(); }
  std::string Path(const std::string& name) const { return (Dir.path() + "/").toStdString() + name; }

  TSweepSettings Inputs(const std::string& name, int index = 0, int count = 0) {
    TSweepSettings inputs;
    inputs.Vars = Table();
    inputs.Path = Path(name);
    inputs.NewCoil = [] { return CoKeltCoil::Create(CLASS_RecordingCoil); };
    inputs.ShardIndex = index;
    inputs.ShardCount = count;
    inputs.OnError = {0, true};
    return inputs;
  }
  // The sweep as `count` shards run one after the other; their files.
  std::vector<std::string> Shards(int count, const std::string& stem) {
    std::vector<std::string> parts;
    for (int k = 0; k < count; ++k) {
      parts.push_back(stem + "-" + std::to_string(k) + ".csv");
      TQuietSweepSink quiet;
      EXPECT_EQ(TSweep(Inputs(parts.back(), k, count), quiet).Run().End, TSweepEnd::seFinished);
      parts.back() = Path(parts.back());
    }
    return parts;
  }

  QTemporaryDir Dir;
};

}  // namespace

TEST_F(SweepShardTest, MergedShardsAreTheSingleRun) {
  TQuietSweepSink quiet;
  ASSERT_EQ(TSweep(Inputs("single.csv"), quiet).Run().End, TSweepEnd::seFinished);
  for (const int count : {1, 3, 7}) {
    SCOPED_TRACE(std::to_string(count) + " shards");
    std::vector<std::string> parts = Shards(count, "part" + std::to_string(count));
    std::reverse(parts.begin(), parts.end());  // the order given does not matter
    const TMergeResult merged = MergeShards(parts, Path("merged.csv"));
    EXPECT_EQ(merged.Points, 20);
    EXPECT_EQ(ReadAll(Path("merged.csv")), ReadAll(Path("single.csv")));
    const TRecordedRun record = ReadRunRecord(Path("merged.csv"));
    EXPECT_EQ(record.Fingerprint, ReadRunRecord(Path("single.csv")).Fingerprint);
    EXPECT_EQ(RunEndText(record.State.End), "finished");
    EXPECT_EQ(record.State.PointsWritten, 20);
    EXPECT_EQ(record.State.ShardCount, 0);
    EXPECT_EQ(record.State.MergedFrom.size(), static_cast<size_t>(count));
  }
}

// The failed points of every part, in sweep order, and their counts summed.
TEST_F(SweepShardTest, TheMergeKeepsEveryPartsFailedPoints) {
  std::vector<std::string> parts;
  for (int k = 0; k < 3; ++k) {
    // In each shard its second point is flagged and its third fails.
    RecordingCoil::Reset();
    RecordingCoil::FlagCalcError(2);
    RecordingCoil::FailCalculate(3, E_FAIL);
    parts.push_back(Path("faulty-" + std::to_string(k) + ".csv"));
    TQuietSweepSink quiet;
    ASSERT_EQ(TSweep(Inputs("faulty-" + std::to_string(k) + ".csv", k, 3), quiet).Run().End, TSweepEnd::seFinished);
  }
  const TMergeResult merged = MergeShards(parts, Path("merged.csv"));
  EXPECT_EQ(merged.Flagged, 3);
  EXPECT_EQ(merged.Skipped, 3);
  std::vector<std::string> listed;
  for (const TFailedPoint& p : ReadFailedPoints(Path("merged.csv")))
    listed.push_back(std::to_string(p.Index) + " " + std::string(PointStatusName(p.Status)));
  EXPECT_EQ(listed,
            (std::vector<std::string>{"1 flagged", "2 error", "7 flagged", "8 error", "14 flagged", "15 error"}));
  const TRecordedRun record = ReadRunRecord(Path("merged.csv"));
  EXPECT_EQ(record.State.Flagged, (std::vector<int32_t>{1, 7, 14}));
  EXPECT_EQ(record.State.PointsSkipped, 3);
}

TEST_F(SweepShardTest, AMergeThatWouldNotBeTheSweepIsRefused) {
  const std::vector<std::string> three = Shards(3, "three");
  const std::vector<std::string> two = Shards(2, "two");
  // Another study: one more dry bulb.
  TSweepSettings other = Inputs("other.csv", 2, 3);
  other.Vars[1].Count = 5;
  TQuietSweepSink quiet;
  ASSERT_EQ(TSweep(other, quiet).Run().End, TSweepEnd::seFinished);
  // A shard stopped before its end.
  TStopAt stop(2);
  ASSERT_EQ(TSweep(Inputs("stopped.csv", 1, 3), stop).Run().End, TSweepEnd::seStopped);
  // Copies of the second shard with their records, each file damaged: the
  // merge finds a line that does not hold its point, not just a count.
  const auto damaged = [&](const char* name, const std::function<void(std::string&)>& damage) {
    QByteArray record = QByteArray::fromStdString(ReadAll(RunRecordPath(three[1])));
    record.replace("\"path\": \"three-1.csv\"", "\"path\": \"" + QByteArray(name) + "\"");
    QFile r(QString::fromStdString(RunRecordPath(Path(name))));
    ASSERT_TRUE(r.open(QIODevice::WriteOnly));
    r.write(record);
    std::string text = ReadAll(three[1]);
    damage(text);
    QFile f(QString::fromStdString(Path(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
  };
  const auto line = [](const std::string& text, int n) {  // the n-th line's start, from 1
    size_t at = 0;
    for (int i = 1; i < n; ++i) at = text.find('\n', at) + 1;
    return at;
  };
  damaged("short.csv", [](std::string& t) { t.resize(t.rfind('\n', t.size() - 2) + 1); });
  damaged("garbage.csv", [&](std::string& t) { t.insert(line(t, 4), "x, y\r\n"); });
  damaged("swapped.csv", [&](std::string& t) {
    const size_t a = line(t, 3), b = line(t, 4), c = line(t, 5);
    t = t.substr(0, a) + t.substr(b, c - b) + t.substr(a, b - a) + t.substr(c);
  });
  damaged("changed.csv", [&](std::string& t) { t.replace(t.find(", ", t.find(", ", line(t, 6)) + 2) + 2, 1, "9"); });
  // A copy whose record still names the file it was copied from.
  QFile::copy(QString::fromStdString(three[1]), QString::fromStdString(Path("copy.csv")));
  QFile::copy(QString::fromStdString(RunRecordPath(three[1])), QString::fromStdString(RunRecordPath(Path("copy.csv"))));

  struct TCase {
    const char* Name;
    std::vector<std::string> Parts;
    const char* Message;
  } cases[] = {
      {"a gap", {three[0], three[2]}, "no part holds points 7\u202613"},
      {"the end missing", {three[0], three[1]}, "no part holds the points after point 13"},
      {"an overlap", {three[0], three[1], two[1], three[2]}, "both hold points 11\u202613"},
      {"another study", {three[0], three[1], Path("other.csv")}, "is of another study than"},
      {"unfinished",
       {three[0], Path("stopped.csv"), three[2]},
       "stopped.csv is unfinished (stopped after 2 of 7 points)"},
      {"a short file", {three[0], Path("short.csv"), three[2]}, "short.csv holds 6 points where its record says 7"},
      {"a line that is none", {three[0], Path("garbage.csv"), three[2]}, "line 4 of"},
      {"two lines swapped", {three[0], Path("swapped.csv"), three[2]}, "line 3 of"},
      {"an input changed", {three[0], Path("changed.csv"), three[2]}, "line 6 of"},
      {"no record", {three[0], Path("nothing.csv")}, "nothing.csv: no run record to merge"},
      {"another file's record",
       {three[0], Path("copy.csv"), three[2]},
       "is the record of three-1.csv, not of copy.csv"},
      {"the output a part", {three[0], three[1], three[2], Path("out.csv")}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string output = std::string(c.Name) == "the output a part" ? three[2] : Path("out.csv");
    const std::string before = ReadAll(output);
    try {
      MergeShards(c.Parts, output);
      ADD_FAILURE() << "merged";
    } catch (const ESweepUsage& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadAll(output), before) << "nothing changes";
  }
}

// A shard stopped (a preempted task) continues where it ended, and its file
// is then the uninterrupted shard's.
TEST_F(SweepShardTest, AStoppedShardContinues) {
  TQuietSweepSink quiet;
  ASSERT_EQ(TSweep(Inputs("whole-shard.csv", 1, 3), quiet).Run().End, TSweepEnd::seFinished);
  TStopAt stop(3);
  ASSERT_EQ(TSweep(Inputs("shard.csv", 1, 3), stop).Run().End, TSweepEnd::seStopped);
  TSweepSettings again = Inputs("shard.csv", 1, 3);
  again.Resume = TResumeMode::rmRequired;
  const TSweepResult result = TSweep(again, quiet).Run();
  EXPECT_EQ(result.End, TSweepEnd::seFinished) << result.ErrorMessage();
  EXPECT_EQ(result.PointsWritten, 7);
  EXPECT_EQ(ReadAll(Path("shard.csv")), ReadAll(Path("whole-shard.csv")));
  // Another shard of the same study does not continue it.
  TSweepSettings otherShard = Inputs("shard.csv", 2, 3);
  otherShard.Resume = TResumeMode::rmRequired;
  EXPECT_EQ(TSweep(otherShard, quiet).Run().Cause, TSweepCause::scUsage);
}

// Over a filtered design the index runs over the points kept: shards, merge
// and a resume work on them unchanged.
TEST_F(SweepShardTest, AFilteredDesignShardsMergesAndResumes) {
  const auto design = [this](const std::string& name, int index, int count) {
    TSweepSettings inputs = Inputs(name, index, count);
    inputs.Design.Values[1] = {25, 26, 29, 31};
    inputs.Design.Where = "DBi - Vfi <= 25";
    return inputs;
  };
  TQuietSweepSink quiet;
  const TSweepResult single = TSweep(design("single.csv", 0, 0), quiet).Run();
  ASSERT_EQ(single.End, TSweepEnd::seFinished) << single.ErrorMessage();
  EXPECT_LT(single.PointsWritten, 20);
  EXPECT_GT(single.PointsWritten, 5);
  std::vector<std::string> parts;
  for (int k = 0; k < 3; ++k) {
    parts.push_back(Path("kept-" + std::to_string(k) + ".csv"));
    TStopAt stop(2);
    // Each shard stopped once, then continued.
    ASSERT_EQ(TSweep(design("kept-" + std::to_string(k) + ".csv", k, 3), stop).Run().End, TSweepEnd::seStopped);
    TSweepSettings again = design("kept-" + std::to_string(k) + ".csv", k, 3);
    again.Resume = TResumeMode::rmRequired;
    ASSERT_EQ(TSweep(again, quiet).Run().End, TSweepEnd::seFinished);
  }
  MergeShards(parts, Path("merged.csv"));
  EXPECT_EQ(ReadAll(Path("merged.csv")), ReadAll(Path("single.csv")));
  EXPECT_EQ(ReadRunRecord(Path("merged.csv")).Study["where"].AsString(), "DBi - Vfi <= 25");
}
