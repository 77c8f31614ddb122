// A run continued where it ended makes the same file, and the same record
// counts, as one that was never stopped; a record of another study, or none,
// is refused with nothing overwritten; a second writer is refused before it
// touches anything.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>

#include <QFile>
#include <QTemporaryDir>

#include "server/CoKeltCoil.h"
#include "sweep/Sweep.h"
#include "tests/common/TestSupport.h"
#include "tests/fixtures/RecordingCoil/RecordingCoilTest.h"
#include "tests/sweep/StopAtSink.h"

namespace {

// The "<missing>" text is also how the checks below tell that the record file does not exist.
std::string ReadAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

// Truncates before writing. A failed ASSERT here returns only from this helper.
void WriteAll(const std::string& path, const std::string& text) {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text.data(), static_cast<qint64>(text.size()));
}

// Appends without a line end, as a run killed mid-line would leave the file.
void Append(const std::string& path, const std::string& text) {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write(text.data(), static_cast<qint64>(text.size()));
}

// Wet bulb 16 to 20 in 3 outside, condensing 40 to 75 °C in 8 inside: the
// server flags the points above 70 °C (7, 15 and 23).
TLoopVars Table() {
  // Order 0 leaves a row out of the sweep. Row 2 is the outer level, so each wet bulb value runs
  // eight discharge points and the flagged points are every eighth.
  TLoopVars vars = DefaultLoopVars();
  for (TLoopVar& v : vars) v.Order = 0;
  vars[2].Order = 1, vars[2].Start = 16, vars[2].End = 20, vars[2].Count = 3;
  vars[3].Order = 2, vars[3].Start = 40, vars[3].End = 75, vars[3].Count = 8;
  return vars;
}

// The parameter is the number of jobs working side by side.
class SweepResumeTest : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    CoInitialize();
    TestSupport::ClearSettings();
    // Registering the library's server in-process makes CoKeltCoil::Create load the object in this
    // process.
    void* library = ::dlopen(KELT_COIL_SERVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    OleCheck(reinterpret_cast<HRESULT (*)()>(::dlsym(library, "DllRegisterServer"))());
    TQuietSweepSink quiet;
    // One uninterrupted run per test is the reference for every comparison. Its three flagged
    // points confirm the table behaves as the comment above it says.
    WholeRun = TSweep(Inputs("whole.csv"), quiet).Run();
    ASSERT_EQ(WholeRun.End, TSweepEnd::seFinished) << WholeRun.ErrorMessage();
    ASSERT_EQ(WholeRun.PointsFlagged, 3);
    Whole = ReadAll(Path("whole.csv"));
  }
  void TearDown() override { CoUninitialize(); }

  std::string Path(const char* name) const { return (Dir.path() + "/" + name).toStdString(); }
  // The default mode starts over, so each stopped run rewrites run.csv from the beginning.
  // rmRequired makes a run continue from the file and its record, or refuse.
  TSweepSettings Inputs(const char* name, TResumeMode resume = TResumeMode::rmStartOver) const {
    TSweepSettings inputs;
    inputs.Vars = Table();
    inputs.Path = Path(name);
    inputs.NewCoil = [] { return CoKeltCoil::Create(); };
    inputs.Jobs = GetParam();
    // Blocks of two points are small enough that several jobs interleave within one level.
    inputs.BlockPoints = 2;
    inputs.Study.ServerClass = "{test}";
    inputs.Resume = resume;
    return inputs;
  }

  QTemporaryDir Dir;
  TSweepResult WholeRun;
  std::string Whole;
};

}  // namespace

TEST_P(SweepResumeTest, AContinuedRunIsTheUninterruptedRun) {
  struct {
    const char* Name;
    int32_t StopAt;
    const char* Torn;  // appended after the stop, as a run killed mid-line leaves it
  } cases[] = {
      {"after the first point", 1, ""},
      {"before a flagged point", 7, ""},
      {"after a flagged point", 8, "0.123, 4"},
      {"mid-run with a torn line", 13, "1.2"},
      {"at the last point", 24, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TStopAt stop(c.StopAt);
    // The stopped run must end without failing, so that it leaves a file and record to continue
    // from.
    const TSweepResult stopped = TSweep(Inputs("run.csv"), stop).Run();
    ASSERT_NE(stopped.End, TSweepEnd::seFailed) << stopped.ErrorMessage();
    // The torn bytes must not survive, since the continued file has to equal the whole run byte
    // for byte.
    Append(Path("run.csv"), c.Torn);

    TQuietSweepSink quiet;
    const TSweepResult resumed = TSweep(Inputs("run.csv", TResumeMode::rmRequired), quiet).Run();
    EXPECT_EQ(resumed.End, TSweepEnd::seFinished) << resumed.ErrorMessage();
    EXPECT_EQ(ReadAll(Path("run.csv")), Whole);
    EXPECT_EQ(resumed.PointsWritten, WholeRun.PointsWritten);
    // Equal counts show that points flagged before the stop, such as point 7 when stopping at 8,
    // are counted once and not again.
    EXPECT_EQ(resumed.PointsFlagged, WholeRun.PointsFlagged);
    // The record is read back after the continued run. It must show the run finished with all 24
    // points and the zero-based flagged points 7, 15 and 23.
    const TRecordedRun record = ReadRunRecord(Path("run.csv"));
    EXPECT_EQ(RunEndText(record.State.End), "finished");
    EXPECT_EQ(record.State.PointsWritten, 24);
    EXPECT_EQ(record.State.Flagged, (std::vector<int32_t>{7, 15, 23}));
  }
}

// The user letting the server go (a window's Disconnect, close, or a Stop
// whose server would not answer) ends the run as a stop: its whole lines stay,
// the record names who stopped it, and the run continues to the uninterrupted file.
TEST_P(SweepResumeTest, AnEndTheUserAskedForIsAStopThatNamesThem) {
  // From the fifth point on, this sink answers that the connection closed and names the user's
  // disconnect as the cause. That is what turns the end into a stop rather than a failure.
  struct TLetGo final : TSweepSink {
    void Started(const std::string&, int32_t) override {}
    TSweepAnswer Point(int32_t done, int32_t) override {
      // Once it is set, Asked stays set, so every later point gets the same answer.
      if (done >= 5) Asked = TSweepCause::scUserDisconnect;
      return Asked == TSweepCause::scNone ? TSweepAnswer::saGoOn : TSweepAnswer::saConnectionClosed;
    }
    void Ended(const TSweepResult&) override {}
    TSweepCause EndCause() const override { return Asked; }
    TSweepCause Asked = TSweepCause::scNone;
  } letGo;
  const TSweepResult stopped = TSweep(Inputs("run.csv"), letGo).Run();
  EXPECT_EQ(stopped.End, TSweepEnd::seStopped) << stopped.ErrorMessage();
  EXPECT_EQ(stopped.Cause, TSweepCause::scUserDisconnect);
  // At least five points, because other jobs can finish points beyond the one that asked to stop.
  EXPECT_GE(stopped.PointsWritten, 5);
  // The stopped file must match the start of the whole run's text.
  EXPECT_EQ(Whole.compare(0, ReadAll(Path("run.csv")).size(), ReadAll(Path("run.csv"))), 0)
      << "a prefix of whole lines";
  const TRecordedRun record = ReadRunRecord(Path("run.csv"));
  EXPECT_EQ(RunEndText(record.State.End), "stopped");
  EXPECT_EQ(RunCauseText(record.State.Cause), "disconnected by the user");
  TQuietSweepSink quiet;
  // Even after a stop named after the user, the file continues to the uninterrupted result.
  EXPECT_EQ(TSweep(Inputs("run.csv", TResumeMode::rmRequired), quiet).Run().End, TSweepEnd::seFinished);
  EXPECT_EQ(ReadAll(Path("run.csv")), Whole);
}

TEST_P(SweepResumeTest, AnUnusableRecordIsRefusedAndNothingIsOverwritten) {
  // A stop at point 5 leaves a file and record to continue from. The record's text is kept so each
  // case can restore it.
  TStopAt stop(5);
  ASSERT_EQ(TSweep(Inputs("run.csv"), stop).Run().End, TSweepEnd::seStopped);
  const std::string record = RunRecordPath(Path("run.csv"));
  const std::string recorded = ReadAll(record);

  struct {
    const char* Name;
    std::function<void(TSweepSettings&)> Change;
    std::string Record;  // the record's text; empty: none
    const char* Named;   // in the refusal
  } cases[] = {
      {"a changed count", [](TSweepSettings& in) { in.Vars[3].Count = 9; }, recorded,
       "Discharge 40:75:8 then, 40:75:9 now"},
      {"a variable more", [](TSweepSettings& in) { ApplyTickRule(in.Vars, 0, true); }, recorded,
       "Air Velocity swept now, not then"},
      {"another nesting", [](TSweepSettings& in) { std::swap(in.Vars[2].Order, in.Vars[3].Order); }, recorded,
       "the nesting order: Wet Bulb On, Discharge then, Discharge, Wet Bulb On now"},
      {"another separator", [](TSweepSettings& in) { in.DecimalSeparator = ','; }, recorded,
       "the decimal separator: \".\" then, \",\" now"},
      {"inputs set first", [](TSweepSettings& in) { in.Study.Setup = {"--model=KC-450x600-3R-12FPI"}; }, recorded,
       "the inputs set before the run"},
      {"another field separator", [](TSweepSettings& in) { in.Study.FieldSeparator = ";"; }, recorded,
       "the field separator: \", \" then, \";\" now"},
      {"no record", [](TSweepSettings&) {}, "", "cannot be read"},
      {"a damaged record", [](TSweepSettings&) {}, "{\"kelt:run\": {\"study\": [1, 2", "is damaged"},
  };
  // Each case first sets the record up (restored, damaged or removed). run.csv carries over
  // between cases because every refusal must leave it unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Record.empty())
      QFile::remove(QString::fromStdString(record));
    else
      WriteAll(record, c.Record);
    const std::string before = ReadAll(Path("run.csv"));
    TSweepSettings inputs = Inputs("run.csv", TResumeMode::rmRequired);
    // The change is applied on top of otherwise identical inputs, so this one difference is what
    // the refusal must name.
    c.Change(inputs);
    TQuietSweepSink quiet;
    const TSweepResult refused = TSweep(std::move(inputs), quiet).Run();
    EXPECT_EQ(refused.End, TSweepEnd::seFailed);
    EXPECT_EQ(refused.Cause, TSweepCause::scUsage);
    EXPECT_NE(refused.ErrorMessage().find(c.Named), std::string::npos) << refused.ErrorMessage();
    EXPECT_EQ(ReadAll(Path("run.csv")), before);
    // The record must be untouched. A removed record stays missing.
    EXPECT_EQ(ReadAll(record), c.Record.empty() ? "<missing>" : c.Record);
  }
}

// Resume trusts lines by what they hold, not by how many there are: a line
// deleted, moved, changed or not a line of the sweep at all is refused by its
// number, and a list of failed points that does not agree with its record is
// refused by name, with nothing changed either way.
TEST_P(SweepResumeTest, ADamagedFileOrListIsRefusedNotBelieved) {
  // A stop at 20 leaves point 7 flagged, so the failed-points list has a line for it that the last
  // case can move.
  TStopAt stop(20);
  ASSERT_EQ(TSweep(Inputs("run.csv"), stop).Run().End, TSweepEnd::seStopped);
  const std::string file = ReadAll(Path("run.csv")), list = ReadAll(FailedPointsPath(Path("run.csv")));
  std::vector<std::string> lines;
  // Each element keeps its own line end, so joining the elements gives back the file's exact
  // bytes.
  for (size_t start = 0; start < file.size();) {
    const size_t end = file.find('\n', start);
    lines.push_back(file.substr(start, end + 1 - start));
    start = end + 1;
  }
  // The damages reach element 12, the 13th line, so the file must hold at least 14 lines.
  ASSERT_GE(lines.size(), 14u);
  const auto join = [](const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += part;
    return text;
  };
  struct {
    const char* Name;
    std::function<void(std::vector<std::string>&, std::string&)> Damage;
    const char* Named;  // in the refusal
  } cases[] = {
      {"a line deleted", [](auto& l, auto&) { l.erase(l.begin() + 6); }, "line 7 of"},
      {"two lines swapped", [](auto& l, auto&) { std::swap(l[3], l[4]); }, "line 4 of"},
      {"an input changed", [](auto& l, auto&) { l[9].replace(l[9].find(", 2.50, ") + 2, 4, "2.51"); }, "line 10 of"},
      {"a garbage line", [](auto& l, auto&) { l[12] = "garbage\r\n"; }, "line 13 of"},
      {"a field missing", [](auto& l, auto&) { l[2].erase(0, l[2].find(", ") + 2); }, "has 9 fields, not 10"},
      {"the list cut short", [](auto&, auto& f) { f.resize(f.find("\r\n") + 2); },
       "lists 0 points where the record counts"},
      {"junk after the list", [](auto&, auto& f) { f += "junk\r\n"; }, ".failures.csv is damaged"},
      {"the list's points moved", [](auto&, auto& f) { f.replace(f.find("\r\n7,"), 4, "\r\n5,"); },
       "its flagged points are not the record's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> damaged = lines;
    std::string damagedList = list;
    c.Damage(damaged, damagedList);
    // Both files are rewritten every case, so no earlier damage is carried into the next case.
    WriteAll(Path("run.csv"), join(damaged));
    WriteAll(FailedPointsPath(Path("run.csv")), damagedList);
    TQuietSweepSink quiet;
    const TSweepResult refused = TSweep(Inputs("run.csv", TResumeMode::rmRequired), quiet).Run();
    EXPECT_EQ(refused.End, TSweepEnd::seFailed);
    EXPECT_EQ(refused.Cause, TSweepCause::scUsage);
    EXPECT_NE(refused.ErrorMessage().find(c.Named), std::string::npos) << refused.ErrorMessage();
    // A refused run must leave the damaged file and list exactly as written.
    EXPECT_EQ(ReadAll(Path("run.csv")), join(damaged));
    EXPECT_EQ(ReadAll(FailedPointsPath(Path("run.csv"))), damagedList);
  }
  // Undamaged, it goes on to the uninterrupted file.
  WriteAll(Path("run.csv"), file);
  // With both files restored as the stopped run left them, continuing must finish with the
  // uninterrupted file.
  WriteAll(FailedPointsPath(Path("run.csv")), list);
  TQuietSweepSink quiet;
  EXPECT_EQ(TSweep(Inputs("run.csv", TResumeMode::rmRequired), quiet).Run().End, TSweepEnd::seFinished);
  EXPECT_EQ(ReadAll(Path("run.csv")), Whole);
}

// Each resume case runs with one job and with two.
INSTANTIATE_TEST_SUITE_P(Jobs, SweepResumeTest, ::testing::Values(1, 2),
                         [](const auto& info) { return std::to_string(info.param) + "Jobs"; });

// While one run holds the results file, a second is refused before it changes
// anything: no input set, the file as the first run left it.
TEST(SweepWriterTest, ASecondWriterIsRefusedBeforeItTouchesAnything) {
  // This test manages COM itself. The coil is released before CoUninitialize at the end.
  CoInitialize();
  TestSupport::ClearSettings();
  RecordingCoil::Reset();
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/Results.csv").toStdString();
  // Known content, to show the refused run leaves the file as it was.
  WriteAll(path, "the first run's lines\r\n");
  TResultsFile first;
  first.Open(path);  // a lock of its own open file: it holds within one process too

  // Two passes: first without a run record, then with one naming the first run's process.
  for (const bool recorded : {false, true}) {
    SCOPED_TRACE(recorded ? "the first run's record names its process" : "no record");
    if (recorded) {
      TRunState state;
      // This process id is what the refusal must quote.
      state.Pid = 4242;
      WriteRunRecord(path, TStudy{}, state);
    }
    ComPtr<IKeltCoil> coil = RecordingCoil::Create();
    // Clears the log, so only the refused run's calls are checked.
    RecordingCoil::TakeLog();
    TQuietSweepSink quiet;
    const TSweepResult refused = TSweep({DefaultLoopVars(), path, '.', coil}, quiet).Run();
    EXPECT_EQ(refused.End, TSweepEnd::seFailed);
    EXPECT_EQ(refused.Cause, TSweepCause::scResultsFile);
    EXPECT_EQ(refused.ErrorMessage(), path + " is being written by another run" + (recorded ? " (process 4242)" : ""));
    // The only server call before the refusal is get_CoilModel, so no input was set.
    EXPECT_EQ(RecordingCoil::TakeLog(), std::vector<std::string>{"get_CoilModel"});
    EXPECT_EQ(ReadAll(path), "the first run's lines\r\n");
  }
  // Closing the first writer releases its lock, so a new run can finish.
  first.Close();
  ComPtr<IKeltCoil> coil = RecordingCoil::Create();
  TQuietSweepSink quiet;
  EXPECT_EQ(TSweep({DefaultLoopVars(), path, '.', coil}, quiet).Run().End, TSweepEnd::seFinished)
      << "the lock goes with the writer";
  // The last reference is released before COM is shut down.
  coil = nullptr;
  CoUninitialize();
}
