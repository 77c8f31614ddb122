// Failed points: a failing call, a crashed server and a hung one cost the
// point (or nothing, with retries), never the run, as the policy says; every
// such point is listed beside the results, and a resume or a retry of the
// failed points keeps the file in sweep order.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "server/KeltCoilProxy.h"
#include "sweep/Sweep.h"
#include "tests/common/TestSupport.h"
#include "tests/fixtures/RecordingCoil/RecordingCoilTest.h"
#include "tests/sweep/StopAtSink.h"

namespace {

// Gives "<missing>" when the file cannot be opened, so a comparison fails with a readable value
// instead of throwing.
std::string ReadAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

// Splits on CRLF and keeps only text that ends with one, so a file whose lines all end in CRLF
// gives exactly its lines; any text after the last CRLF is dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// 4 air velocities × 3 dry bulbs.
TLoopVars Table() {
  TLoopVars vars = DefaultLoopVars();
  // Dry bulb becomes the second varied record, with 3 values from 25 to 29; the lines checked
  // below show point 4 at 27 and point 9 at 25.
  vars[1].Order = 2, vars[1].Checked = true, vars[1].Start = 25, vars[1].End = 29, vars[1].Count = 3;
  return vars;
}
// A complete results file is one header line plus this many point lines.
constexpr int32_t Points = 12;

// "index,status,attempts" of each listed point.
std::vector<std::string> Listed(const std::string& resultsPath) {
  // Flattens the list kept beside the results so whole lists compare as strings.
  std::vector<std::string> listed;
  for (const TFailedPoint& p : ReadFailedPoints(resultsPath))
    listed.push_back(std::to_string(p.Index) + "," + std::string(PointStatusName(p.Status)) + "," +
                     std::to_string(p.Attempts));
  return listed;
}

class SweepFailureTest : public ::testing::Test {
protected:
  // Each test starts from a reset fixture and cleared settings, then runs once without faults to
  // keep the reference file in Clean. The second Reset makes faults armed by the test count
  // Calculate calls from 1 again.
  void SetUp() override {
    CoInitialize();
    TestSupport::ClearSettings();
    RegisterKeltCoilInterface();
    RecordingCoil::Reset();
    // The run without faults, to compare with.
    TQuietSweepSink quiet;
    ASSERT_EQ(TSweep(Inputs("clean.csv"), quiet).Run().End, TSweepEnd::seFinished);
    Clean = ReadAll(Path("clean.csv"));
    ASSERT_EQ(Lines(Clean).size(), 1u + Points);
    RecordingCoil::Reset();
  }
  void TearDown() override { CoUninitialize(); }

  // Every file lives in this test's own temporary directory.
  std::string Path(const std::string& name) const { return (Dir.path() + "/").toStdString() + name; }

  // In-process objects, or local servers started with the fixture's options.
  TSweepSettings Inputs(const std::string& name, int jobs = 1, const char* localOptions = nullptr) {
    // Registers the class in this process, or as a local server with the fault options, and
    // NewCoil creates objects in the matching context.
    if (localOptions)
      RecordingCoil::RegisterLocal(CLASS_RecordingCoil, localOptions);
    else
      RecordingCoil::Register();
    TSweepSettings inputs;
    inputs.Vars = Table();
    inputs.Path = Path(name);
    inputs.Jobs = jobs;
    inputs.NewCoil = [local = localOptions != nullptr] {
      return CoKeltCoil::Create(CLASS_RecordingCoil, local ? CLSCTX_LOCAL_SERVER : CLSCTX_INPROC_SERVER);
    };
    return inputs;
  }

  QTemporaryDir Dir;
  std::string Clean;
};

}  // namespace

TEST_F(SweepFailureTest, EachPolicyMeetsAFailingCallAsItSays) {
  struct TCase {
    const char* Name;
    TErrorPolicy Policy;
    int Failures;  // Calculates that fail in a row, from the 5th (point 4)
    TSweepEnd End;
    int32_t Written;
    std::vector<std::string> Listed;
    bool SkippedLine;  // point 4's line holds its inputs and no results
  };
  // With r retries and f failures in a row, the point recovers after f + 1 attempts when f <= r.
  // Otherwise it ends after r + 1 attempts and either stops the run with points 0 to 3 written or,
  // when the policy skips, leaves its line without results.
  const TCase cases[] = {
      {"stop", {0, false}, 1, TSweepEnd::seFailed, 4, {"4,error,1"}, false},
      {"skip", {0, true}, 1, TSweepEnd::seFinished, Points, {"4,error,1"}, true},
      {"retry=1", {1, false}, 1, TSweepEnd::seFinished, Points, {"4,recovered,2"}, false},
      {"retry=2, two failures", {2, false}, 2, TSweepEnd::seFinished, Points, {"4,recovered,3"}, false},
      {"retry=1, two failures", {1, false}, 2, TSweepEnd::seFailed, 4, {"4,error,2"}, false},
      {"retry=1,skip, two failures", {1, true}, 2, TSweepEnd::seFinished, Points, {"4,error,2"}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    RecordingCoil::Reset();
    // Calls count from 1 and points from 0, so the 5th Calculate is point 4's and the calls after
    // it are its retries.
    for (int i = 0; i < c.Failures; ++i) RecordingCoil::FailCalculate(5 + i, E_FAIL);
    TSweepSettings inputs = Inputs("run.csv");
    inputs.OnError = c.Policy;
    TQuietSweepSink quiet;
    const TSweepResult result = TSweep(std::move(inputs), quiet).Run();
    EXPECT_EQ(result.End, c.End) << result.ErrorMessage();
    EXPECT_EQ(result.PointsWritten, c.Written);
    EXPECT_EQ(Listed(Path("run.csv")), c.Listed);
    EXPECT_EQ(result.PointsSkipped, c.SkippedLine ? 1 : 0);

    std::vector<std::string> expected = Lines(Clean), lines = Lines(ReadAll(Path("run.csv")));
    // A run that stops keeps only the header and the lines written before the failing point.
    expected.resize(1 + static_cast<size_t>(c.Written));
    if (c.SkippedLine) expected[5] = ", , 3.00, 27.00, 19.00, 48.00, , , , ";
    EXPECT_EQ(lines, expected);
    if (c.End == TSweepEnd::seFailed) {
      EXPECT_EQ(result.Cause, TSweepCause::scServerCall);
    }
    // The record kept with the file must agree with the result on skipped points and hold the
    // policy's text.
    const TRecordedRun record = ReadRunRecord(Path("run.csv"));
    EXPECT_EQ(record.State.PointsSkipped, result.PointsSkipped);
    EXPECT_EQ(record.State.Policy, c.Policy.Text());
  }
}

TEST_F(SweepFailureTest, FlaggedPointsAreListedWithTheirInputs) {
  RecordingCoil::FlagCalcError(3);
  RecordingCoil::FlagCalcError(8);
  TQuietSweepSink quiet;
  // Two calculations flag an error of their own while two jobs run; the run still finishes and
  // lists both points as flagged.
  const TSweepResult result = TSweep(Inputs("flagged.csv", 2), quiet).Run();
  EXPECT_EQ(result.End, TSweepEnd::seFinished);
  EXPECT_EQ(result.PointsFlagged, 2);
  const std::vector<TFailedPoint> listed = ReadFailedPoints(Path("flagged.csv"));
  ASSERT_EQ(listed.size(), 2u);
  for (const TFailedPoint& point : listed) {
    EXPECT_EQ(point.Status, TPointStatus::psFlagged);
    // The point's inputs are those of its line.
    const std::string line = Lines(ReadAll(Path("flagged.csv")))[static_cast<size_t>(point.Index) + 1];
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.2f, %.2f, %.2f, %.2f", point.Inputs[0], point.Inputs[1],
                  point.Inputs[2], point.Inputs[3]);
    EXPECT_NE(line.find(expected), std::string::npos) << line << " / " << expected;
  }
  const TRecordedRun record = ReadRunRecord(Path("flagged.csv"));
  EXPECT_EQ(record.State.Flagged.size(), 2u);
}

// A server process that dies now and then, or hangs, is replaced; the lines
// are those of the run without faults.
TEST_F(SweepFailureTest, CrashedAndHungServersAreReplacedAndTheLinesStayTheSame) {
  struct TCase {
    const char* Options;
    int Jobs;
    std::chrono::milliseconds Timeout;
    TPointStatus Recovered;  // what the first listed point met
    const char* Text;
  };
  const TCase cases[] = {
      {"--crash-every 6", 1, {}, TPointStatus::psCrashed, "ended with signal 9"},
      {"--crash-every 4", 2, {}, TPointStatus::psCrashed, "ended with signal 9"},
      {"--hang-on-calculate 3", 1, std::chrono::milliseconds(300), TPointStatus::psTimedOut,
       "was killed after 300 ms without an answer"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Options);
    TSweepSettings inputs = Inputs("replaced.csv", c.Jobs, c.Options);
    // One retry and no skip: each point that meets a crash or a timeout succeeds on its second
    // attempt, so the file still equals Clean.
    inputs.OnError = {1, false};
    inputs.Timeout = c.Timeout;
    inputs.BlockPoints = 3;
    std::vector<TFailedPoint> told;
    // Collects each failed point it hears of, to match against the list written beside the
    // results.
    struct TSink final : TSweepSink {
      std::vector<TFailedPoint>& Told;
      explicit TSink(std::vector<TFailedPoint>& told) : Told(told) {}
      void Started(const std::string&, int32_t) override {}
      TSweepAnswer Point(int32_t, int32_t) override { return TSweepAnswer::saGoOn; }
      void Ended(const TSweepResult&) override {}
      void PointFailed(const TFailedPoint& point) override { Told.push_back(point); }
    } sink(told);
    const TSweepResult result = TSweep(std::move(inputs), sink).Run();
    EXPECT_EQ(result.End, TSweepEnd::seFinished) << result.ErrorMessage();
    // Replacing a server changes no line and no order, with one job or two.
    EXPECT_EQ(ReadAll(Path("replaced.csv")), Clean);
    const std::vector<TFailedPoint> listed = ReadFailedPoints(Path("replaced.csv"));
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(result.PointsRecovered, static_cast<int32_t>(listed.size()));
    ASSERT_EQ(told.size(), listed.size()) << "the sink hears of each listed point";
    for (const TFailedPoint& point : listed) {
      EXPECT_EQ(point.Status, TPointStatus::psRecovered);
      EXPECT_EQ(point.Attempts, 2);
      EXPECT_NE(point.Error.find(c.Text), std::string::npos) << point.Error;
    }
  }
}

TEST_F(SweepFailureTest, ATimedOutPointEndsARunThatStopsOnErrors) {
  // OnError is left as constructed, and the run ends at the point whose Calculate hangs: after 200
  // ms point 2 is listed as timed out, with points 0 and 1 written.
  TSweepSettings inputs = Inputs("hung.csv", 1, "--hang-on-calculate 3");
  inputs.Timeout = std::chrono::milliseconds(200);
  TQuietSweepSink quiet;
  const TSweepResult result = TSweep(std::move(inputs), quiet).Run();
  EXPECT_EQ(result.End, TSweepEnd::seFailed);
  EXPECT_EQ(result.Cause, TSweepCause::scServerGone);
  EXPECT_EQ(result.PointsWritten, 2);
  EXPECT_EQ(Listed(Path("hung.csv")), std::vector<std::string>{"2,timed out,1"});
  EXPECT_EQ(CoLocalServerProcesses(), std::vector<int>{}) << "the hung server is killed, not left behind";
}

TEST_F(SweepFailureTest, ATimeoutIsRefusedForAServerInThisProcess) {
  // Only the in-process class is registered here, so the timeout is refused as a usage error
  // before any results file exists.
  TSweepSettings inputs = Inputs("inproc.csv");
  inputs.Timeout = std::chrono::milliseconds(100);
  TQuietSweepSink quiet;
  const TSweepResult result = TSweep(std::move(inputs), quiet).Run();
  EXPECT_EQ(result.End, TSweepEnd::seFailed);
  EXPECT_EQ(result.Cause, TSweepCause::scUsage);
  EXPECT_EQ(result.ErrorMessage(), InProcessTimeoutRefusal);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("inproc.csv"))));
}

// A resumed run keeps the points listed before it goes on, and lists none twice.
TEST_F(SweepFailureTest, AResumedRunKeepsTheListOfItsFirstPart) {
  RecordingCoil::FailCalculate(3, E_FAIL);   // point 2
  RecordingCoil::FailCalculate(10, E_FAIL);  // point 9 (one Calculate fewer: point 2 had one)
  TSweepSettings inputs = Inputs("resumed.csv");
  inputs.OnError = {0, true};
  // The first run stops after 7 points, with point 2 already skipped and listed; the resumed run
  // goes on in the same file, with no Reset between the runs.
  TStopAt stop(7);
  ASSERT_EQ(TSweep(inputs, stop).Run().End, TSweepEnd::seStopped);
  EXPECT_EQ(Listed(Path("resumed.csv")), std::vector<std::string>{"2,error,1"});
  // rmRequired makes the second run resume the existing file; its skipped count, 2, covers both
  // parts.
  inputs.Resume = TResumeMode::rmRequired;
  TQuietSweepSink quiet;
  const TSweepResult result = TSweep(inputs, quiet).Run();
  EXPECT_EQ(result.End, TSweepEnd::seFinished) << result.ErrorMessage();
  EXPECT_EQ(result.PointsSkipped, 2);
  EXPECT_EQ(Lines(ReadAll(Path("resumed.csv"))).size(), 1u + Points);
  EXPECT_EQ(ReadRunRecord(Path("resumed.csv")).State.PointsSkipped, 2);
  const std::vector<std::string> listed = Listed(Path("resumed.csv"));
  ASSERT_EQ(listed.size(), 2u);
  // The entry from the first part stays first and appears only once.
  EXPECT_EQ(listed[0], "2,error,1");
}

TEST_F(SweepFailureTest, RetryingTheFailedPointsPutsTheirLinesInPlace) {
  RecordingCoil::FailCalculate(3, E_FAIL);   // point 2
  RecordingCoil::FailCalculate(10, E_FAIL);  // point 9
  TSweepSettings inputs = Inputs("retried.csv");
  inputs.OnError = {0, true};
  TQuietSweepSink quiet;
  ASSERT_EQ(TSweep(inputs, quiet).Run().PointsSkipped, 2);
  ASSERT_NE(ReadAll(Path("retried.csv")), Clean);

  // Point 9 fails once more and keeps its line without results.
  RecordingCoil::Reset();
  // RetryFailed recalculates only the listed points, in order, so after Reset call 1 (point 2)
  // succeeds and call 2 (point 9) fails again.
  RecordingCoil::FailCalculate(2, E_FAIL);
  TSweepResult result = TSweep(inputs, quiet).RetryFailed();
  EXPECT_EQ(result.End, TSweepEnd::seFinished) << result.ErrorMessage();
  EXPECT_EQ(result.PointCount, 2);
  EXPECT_EQ(result.PointsRecovered, 1);
  EXPECT_EQ(result.PointsSkipped, 1);
  EXPECT_EQ(Listed(Path("retried.csv")), (std::vector<std::string>{"2,recovered,2", "9,error,2"}));
  std::vector<std::string> expected = Lines(Clean);
  expected[10] = Lines(ReadAll(Path("retried.csv")))[10];
  EXPECT_EQ(Lines(ReadAll(Path("retried.csv"))), expected);
  EXPECT_EQ(expected[10], ", , 5.00, 25.00, 19.00, 48.00, , , , ");

  // With no fault armed, the second retry recovers point 9, the file matches Clean, and the record
  // shows no skipped points and a finished end.
  result = TSweep(inputs, quiet).RetryFailed();
  EXPECT_EQ(result.PointsRecovered, 1);
  EXPECT_EQ(ReadAll(Path("retried.csv")), Clean);
  const TRecordedRun record = ReadRunRecord(Path("retried.csv"));
  EXPECT_EQ(record.State.PointsSkipped, 0);
  EXPECT_EQ(RunEndText(record.State.End), "finished");

  // Another study is refused and changes nothing.
  inputs.Vars[1].Count = 4;
  result = TSweep(inputs, quiet).RetryFailed();
  EXPECT_EQ(result.Cause, TSweepCause::scUsage);
  EXPECT_EQ(ReadAll(Path("retried.csv")), Clean);
}
