#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include "numeric/QzFields.h"
#include "sweep/Sweep.h"
#include "tests/common/TestSupport.h"
#include "tests/fixtures/RecordingCoil/RecordingCoilTest.h"

namespace {

using TLog = std::vector<std::string>;

// A sink that the tests watch: keeps a bar's position as the window does and
// can act while "the window processes its events" after each point.
struct TWatchedProgress : TSweepSink {
  std::string Model;
  int Starts = 0;
  int32_t Maximum = -1;
  int32_t Position = -1;
  int Points = 0;
  int Ends = 0;
  std::function<void(int point)> OnEvents;
  TSweepAnswer Answer = TSweepAnswer::saGoOn;  // what the sink says after each point

  void Started(const std::string& model, int32_t pointCount) override {
    ++Starts;
    Model = model, Maximum = pointCount, Position = 0;
  }
  TSweepAnswer Point(int32_t done, int32_t) override {
    Position = done;
    ++Points;
    if (OnEvents) OnEvents(Points);
    return Answer;
  }
  void Ended(const TSweepResult& result) override {
    ++Ends;
    if (result.End != TSweepEnd::seFailed) Position = 0;
  }
};

std::string Fmt(double v) { return Format("%0.15g", v); }

// The calls before the first point: the model and the four saved inputs.
TLog StartCalls() { return {"get_CoilModel", "get_AirVelocity", "get_DryBulbOn", "get_WetBulbOn", "get_Discharge"}; }

// The calls of one innermost point whose inputs were just set.
TLog PointCalls() {
  return {"Calculate",     "get_CalcError", "get_ma", "get_Qai", "get_AirVelocity", "get_DryBulbOn",
          "get_WetBulbOn", "get_Discharge", "get_Qt", "get_Qs",  "get_DBo",         "get_WBo"};
}

// The calls that set one level's input and write back the model and velocity.
TLog LevelCalls(const std::string& put, const std::string& velocity) {
  return {put, "get_CoilModel", "put_CoilModel(RC-TEST-COIL)", "get_AirVelocity", "put_AirVelocity(" + velocity + ")"};
}

void Append(TLog& log, const TLog& more) { log.insert(log.end(), more.begin(), more.end()); }

using TestSupport::FileLines;

class SweepTest : public ::testing::Test {
protected:
  void SetUp() override {
    CoInitialize();
    RecordingCoil::Reset();
    Coil = RecordingCoil::Create();
    RecordingCoil::TakeLog();
    Path = (Dir.path() + "/Results.csv").toStdString();
    Vars = DefaultLoopVars();
  }
  void TearDown() override {
    Coil = nullptr;
    CoUninitialize();
  }

  // A whole run; a failed one raises its error here.
  int32_t Run(char separator = '.') {
    TSweep sweep({Vars, Path, separator, Coil}, Progress);
    Result = sweep.Run();
    CalcError = Result.PointsFlagged != 0 ? 1 : 0;
    if (Result.Error) std::rethrow_exception(Result.Error);
    return Result.PointCount;
  }

  QTemporaryDir Dir;
  ComPtr<IKeltCoil> Coil;
  TLoopVars Vars;
  TWatchedProgress Progress;
  std::string Path;
  TSweepResult Result;
  int32_t CalcError = -1;
};

TLog RestoreCalls() {
  return {"put_AirVelocity(2.5)", "put_DryBulbOn(27)", "put_WetBulbOn(19)", "put_Discharge(48)", "Calculate"};
}

}  // namespace

TEST_F(SweepTest, DefaultRunCallsTheServerInTheDocumentedOrder) {
  EXPECT_EQ(Run(), 4);

  TLog expected = StartCalls();
  for (double v : {2.0, 3.0, 4.0, 5.0}) {
    Append(expected, LevelCalls("put_AirVelocity(" + Fmt(v) + ")", Fmt(v)));
    Append(expected, PointCalls());
  }
  Append(expected, RestoreCalls());
  EXPECT_EQ(RecordingCoil::TakeLog(), expected);

  const QStringList lines = FileLines(Path);
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0], "ma, Qai, Vfi, DBi, WBi, tc, Qt, Qs, DBo, WBo");
  // The recording server: ma = 0.6 V, Qai = 0.5 V, Qt = ma (DB - 10), Qs = ma (DB - WB).
  EXPECT_EQ(lines[1], "1.200, 1.000, 2.00, 27.00, 19.00, 48.00, 20.400, 9.600, 17.00, 14.00");
  EXPECT_EQ(lines[4], "3.000, 2.500, 5.00, 27.00, 19.00, 48.00, 51.000, 24.000, 17.00, 14.00");
  EXPECT_EQ(Progress.Model, "RC-TEST-COIL");
  EXPECT_EQ(Progress.Maximum, 4);
  EXPECT_EQ(Progress.Points, 4);
  EXPECT_EQ(Progress.Position, 0);  // back to 0 at the end
  EXPECT_EQ(Progress.Starts, 1);
  EXPECT_EQ(Progress.Ends, 1);
  EXPECT_EQ(CalcError, 0);
}

TEST_F(SweepTest, TwoVariablesNestInTickOrder) {
  ApplyTickRule(Vars, 1, true);  // Dry Bulb On inside Air Velocity
  EXPECT_EQ(Run(), 20);

  const TLog log = RecordingCoil::TakeLog();
  TLog expected = StartCalls();
  for (double v : {2.0, 3.0, 4.0, 5.0}) {
    Append(expected, LevelCalls("put_AirVelocity(" + Fmt(v) + ")", Fmt(v)));
    for (double db : {25.0, 27.5, 30.0, 32.5, 35.0}) {
      Append(expected, LevelCalls("put_DryBulbOn(" + Fmt(db) + ")", Fmt(v)));
      Append(expected, PointCalls());
    }
  }
  Append(expected, RestoreCalls());
  EXPECT_EQ(log, expected);

  const QStringList lines = FileLines(Path);
  ASSERT_EQ(lines.size(), 21);
  const char* dryBulbs[] = {"25.00", "27.50", "30.00", "32.50", "35.00"};
  for (int i = 0; i < 20; ++i) {
    const QStringList fields = lines[i + 1].split(", ");
    ASSERT_EQ(fields.size(), 10);
    EXPECT_EQ(fields[2].toStdString(), Format("%0.2f", 2.0 + i / 5)) << i;  // velocity changes slowest
    EXPECT_EQ(fields[3], dryBulbs[i % 5]) << i;
  }
}

TEST_F(SweepTest, NothingTickedReadsTheModelAndLeavesAnEmptyFile) {
  ApplyTickRule(Vars, 0, false);
  {
    QFile old(QString::fromStdString(Path));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older run\r\n");
  }
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(RecordingCoil::TakeLog(), TLog{"get_CoilModel"});
  EXPECT_EQ(QFileInfo(QString::fromStdString(Path)).size(), 0);
  EXPECT_EQ(Progress.Maximum, 0);
  EXPECT_EQ(Progress.Points, 0);
}

TEST_F(SweepTest, StartAboveEndDescendsAndEqualBoundsRepeat) {
  struct {
    double Start, End;
    int32_t Count;
    std::vector<const char*> Velocities;
  } cases[] = {
      {5.0, 2.0, 4, {"5.00", "4.00", "3.00", "2.00"}},
      {3.0, 3.0, 3, {"3.00", "3.00", "3.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Start);
    Vars[0].Start = c.Start, Vars[0].End = c.End, Vars[0].Count = c.Count;
    EXPECT_EQ(Run(), c.Count);
    const QStringList lines = FileLines(Path);
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(c.Velocities.size() + 1));
    for (size_t i = 0; i < c.Velocities.size(); ++i) EXPECT_EQ(lines[i + 1].split(", ")[2], c.Velocities[i]);
  }
}

// A count of 1 divides by zero in the step of its record, ticked or not: the
// run fails before anything is read, written or set.
TEST_F(SweepTest, CountOfOneFailsBeforeTouchingAnything) {
  Vars[3].Count = 1;
  EXPECT_THROW(Run(), EMathError);
  Vars[3].Start = Vars[3].End;
  EXPECT_THROW(Run(), EMathError);
  EXPECT_TRUE(RecordingCoil::TakeLog().empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path)));
}

TEST_F(SweepTest, FlaggedPointIsStillWritten) {
  RecordingCoil::FlagCalcError(2);
  EXPECT_EQ(Run(), 4);
  EXPECT_EQ(CalcError, 1);
  EXPECT_EQ(FileLines(Path).size(), 5);
  EXPECT_EQ(RecordingCoil::TakeLog().back(), "Calculate");  // restored as usual
}

TEST_F(SweepTest, FailingCallEndsTheRunKeepingFinishedLines) {
  // Fails when the third point sets its velocity.
  const size_t perPoint = LevelCalls("", "").size() + PointCalls().size();
  RecordingCoil::FailOperation("put_AirVelocity", static_cast<int>(StartCalls().size() + 2 * perPoint), E_FAIL);
  try {
    Run();
    FAIL() << "the run went on";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), E_FAIL);
  }
  EXPECT_EQ(FileLines(Path).size(), 3);  // header and two points
  const TLog log = RecordingCoil::TakeLog();
  EXPECT_EQ(log.back(), "put_AirVelocity(4)");  // nothing restored after it
  EXPECT_EQ(std::count(log.begin(), log.end(), "put_DryBulbOn(27)"), 0);
  EXPECT_EQ(Progress.Position, 2);  // the bar keeps its place
}

TEST_F(SweepTest, ResultsFileThatCannotBeCreatedFailsBeforeAnyInputChanges) {
  std::vector<std::pair<const char*, std::string>> paths = {
      {"missing folder", (Dir.path() + "/no/such/folder/Results.csv").toStdString()},
      {"a directory", Dir.path().toStdString()},
  };
  const QString locked = Dir.path() + "/locked";
  QDir().mkdir(locked);
  ::chmod(locked.toLocal8Bit().constData(), 0555);
  if (::geteuid() != 0) paths.push_back({"no write permission", (locked + "/Results.csv").toStdString()});
  for (const auto& [name, path] : paths) {
    SCOPED_TRACE(name);
    Path = path;
    EXPECT_THROW(Run(), EInOutError);
    EXPECT_EQ(RecordingCoil::TakeLog(), TLog{"get_CoilModel"});  // the model box was refreshed first
  }
}

TEST_F(SweepTest, WriteFailureEndsTheRun) {
  Path = "/dev/full";  // every write fails: the disk is full
  EXPECT_THROW(Run(), EInOutError);
  const TLog log = RecordingCoil::TakeLog();
  EXPECT_EQ(log.back(), "get_Discharge");  // failed on the header, inputs untouched
}

TEST_F(SweepTest, EachFinishedLineIsOnDiskBeforeTheNextPoint) {
  std::vector<qsizetype> linesSeen;
  Progress.OnEvents = [&](int) { linesSeen.push_back(FileLines(Path).size()); };
  Run();
  EXPECT_EQ(linesSeen, (std::vector<qsizetype>{2, 3, 4, 5}));
}

TEST_F(SweepTest, DisconnectWhileProcessingEventsEndsTheRun) {
  Progress.OnEvents = [&](int point) {
    if (point != 2) return;
    Coil = nullptr;
    Progress.Answer = TSweepAnswer::saConnectionClosed;
  };
  EXPECT_THROW(Run(), EOleSysError);
  EXPECT_EQ(FileLines(Path).size(), 3);
  EXPECT_EQ(RecordingCoil::LiveObjects(), 0);
}

TEST_F(SweepTest, CommaSeparatorIsWrittenAndFieldsStillSplit) {
  Run(',');
  const QStringList lines = FileLines(Path);
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0], "ma, Qai, Vfi, DBi, WBi, tc, Qt, Qs, DBo, WBo");
  const QStringList fields = lines[1].split(", ");
  ASSERT_EQ(fields.size(), 10);
  EXPECT_EQ(fields[0], "1,200");
  EXPECT_EQ(fields[2], "2,00");
  EXPECT_EQ(fields[6], "20,400");
}

namespace {

// The calls of a run's first `points` points: the default table, or with "Dry
// Bulb On" (25 to 35 in 5) nested inside "Air Velocity" (2 to 5 in 4).
TLog SweepCalls(bool nested, int points) {
  TLog log = StartCalls();
  int made = 0;
  for (double v : {2.0, 3.0, 4.0, 5.0}) {
    if (made == points) break;
    Append(log, LevelCalls("put_AirVelocity(" + Fmt(v) + ")", Fmt(v)));
    for (double db : nested ? std::vector<double>{25.0, 27.5, 30.0, 32.5, 35.0} : std::vector<double>{0}) {
      if (made == points) break;
      if (nested) Append(log, LevelCalls("put_DryBulbOn(" + Fmt(db) + ")", Fmt(v)));
      Append(log, PointCalls());
      ++made;
    }
  }
  return log;
}

std::string ReadAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

}  // namespace

// A stop ends the run after the point in progress, and the end is the normal
// one: lines kept, the four inputs restored and calculated, the bar at 0.
TEST_F(SweepTest, StopEndsAfterThePointInProgressAsANormalEnd) {
  struct {
    const char* Name;
    bool Nested;
    int StopAt;
  } cases[] = {
      {"first point", false, 1},
      {"mid-run", false, 2},
      {"last point", false, 4},
      {"inside the inner level", true, 7},
      {"last of an outer value", true, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Vars = DefaultLoopVars();
    if (c.Nested) ApplyTickRule(Vars, 1, true);
    Progress = TWatchedProgress{};
    Progress.OnEvents = [&](int point) {
      if (point == c.StopAt) Progress.Answer = TSweepAnswer::saStop;
    };
    EXPECT_EQ(Run(), LoopPointCount(Vars));
    EXPECT_EQ(Result.End, TSweepEnd::seStopped);
    EXPECT_EQ(Result.PointsWritten, c.StopAt);
    EXPECT_EQ(Progress.Points, c.StopAt) << "asked once per point, and no more after the stop";
    EXPECT_EQ(Progress.Position, 0);
    EXPECT_EQ(FileLines(Path).size(), 1 + c.StopAt);

    TLog expected = SweepCalls(c.Nested, c.StopAt);
    Append(expected, RestoreCalls());
    EXPECT_EQ(RecordingCoil::TakeLog(), expected);
  }
}

TEST_F(SweepTest, FlaggedPointsAreCountedAndWritten) {
  RecordingCoil::FlagCalcError(1);
  RecordingCoil::FlagCalcError(3);
  EXPECT_EQ(Run(), 4);
  EXPECT_EQ(Result.End, TSweepEnd::seFinished);
  EXPECT_EQ(Result.PointsFlagged, 2);
  EXPECT_EQ(Result.PointsWritten, 4);
  EXPECT_EQ(FileLines(Path).size(), 1 + 4);
}

// The answer "connection closed" ends the run at once, as a failing call does,
// and the run's own reference goes with it, so the server object does not
// outlive the window's release.
TEST_F(SweepTest, ConnectionClosedLetsTheServerGoAtOnce) {
  TSweep sweep({Vars, Path, '.', Coil}, Progress);
  Coil = nullptr;  // the run's reference is the last one now
  Progress.OnEvents = [&](int point) {
    if (point == 2) Progress.Answer = TSweepAnswer::saConnectionClosed;
  };
  const TSweepResult result = sweep.Run();
  EXPECT_EQ(RecordingCoil::LiveObjects(), 0);
  EXPECT_EQ(result.End, TSweepEnd::seFailed);
  EXPECT_EQ(result.PointsWritten, 2);
  EXPECT_FALSE(result.ErrorMessage().empty());
  EXPECT_THROW(std::rethrow_exception(result.Error), EOleSysError);
  EXPECT_EQ(RecordingCoil::TakeLog(), SweepCalls(false, 2));  // nothing restored
  EXPECT_EQ(FileLines(Path).size(), 1 + 2);
}

TEST_F(SweepTest, TheRunWorksOnItsOwnCopyOfTheTable) {
  Progress.OnEvents = [&](int) {
    Vars[0].Start = 50;
    Vars[0].Count = 20;
    ApplyTickRule(Vars, 1, true);
  };
  EXPECT_EQ(Run(), 4);
  const QStringList lines = FileLines(Path);
  ASSERT_EQ(lines.size(), 1 + 4);
  EXPECT_EQ(lines[4].split(", ")[2], "5.00");
}

// A record's name picks its input without regard to case; a name that matches
// no input sets nothing, and the run goes on.
TEST_F(SweepTest, NamePicksTheInputItSets) {
  struct {
    const char* Name;
    bool Sets;
  } cases[] = {{"air VELOCITY", true}, {"Fan Speed", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Vars[0].Name = c.Name;
    EXPECT_EQ(Run(), 4);
    const TLog log = RecordingCoil::TakeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "put_AirVelocity(3)"), c.Sets ? 2 : 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Calculate"), 4 + 1);
  }
}

// Workers with connections of their own each take ranges of points; the
// ranges in sweep order make the same file as one run.
TEST_F(SweepTest, BlocksOfTheOutermostLevelJoinToTheWholeRun) {
  ApplyTickRule(Vars, 1, true);
  Run();
  const std::string whole = ReadAll(Path);
  RecordingCoil::TakeLog();

  const std::string joinedPath = Path + ".joined";
  TResultsFile joined;
  joined.Create(joinedPath);
  joined.WriteLine(ResultsHeader);
  const int32_t perOuter = LoopPointCount(Vars) / Vars[0].Count;
  for (auto [first, last] : {std::pair{0, 1}, {1, 3}, {3, 4}}) {
    SCOPED_TRACE(first);
    ComPtr<IKeltCoil> own = RecordingCoil::Create();
    TWatchedProgress progress;
    TSweep worker({Vars, "", '.', own}, progress);
    std::string lines;
    const TSweepResult result = worker.RunRange(first * perOuter, last * perOuter, lines);
    EXPECT_EQ(result.End, TSweepEnd::seFinished);
    EXPECT_EQ(result.PointCount, (last - first) * perOuter);
    EXPECT_EQ(result.PointsWritten, result.PointCount);
    EXPECT_EQ(progress.Points, result.PointCount);
    const TLog log = RecordingCoil::TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "put_AirVelocity(" + Fmt(2.0 + first) + ")") << "no model read or saved inputs first";
    EXPECT_EQ(std::count(log.begin(), log.end(), "Calculate"), result.PointCount) << "no restore";
    joined.WriteText(lines);
  }
  joined.Close();
  EXPECT_EQ(ReadAll(joinedPath), whole);
}

TEST_F(SweepTest, BlockBoundsAreClampedAndAStopEndsABlock) {
  ApplyTickRule(Vars, 1, true);
  const int32_t all = LoopPointCount(Vars);
  struct {
    const char* Name;
    int32_t First, Last;
    int StopAt;
    int32_t Written;
  } cases[] = {
      {"beyond both ends", -3, 99, 0, all},
      {"empty", 2, 2, 0, 0},
      {"reversed", 3, 1, 0, 0},
      {"stopped", 1, 3, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TWatchedProgress progress;
    progress.OnEvents = [&](int point) {
      if (point == c.StopAt) progress.Answer = TSweepAnswer::saStop;
    };
    TSweep worker({Vars, "", '.', Coil}, progress);
    std::string lines;
    const int32_t perOuter = all / Vars[0].Count;  // the cases count whole values of the outer variable
    const TSweepResult result = worker.RunRange(c.First * perOuter, c.Last * perOuter, lines);
    EXPECT_EQ(result.End, c.StopAt ? TSweepEnd::seStopped : TSweepEnd::seFinished);
    EXPECT_EQ(result.PointsWritten, c.Written);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), c.Written);
    const TLog log = RecordingCoil::TakeLog();
    EXPECT_EQ(log.empty(), c.Written == 0) << "a block without points calls nothing";
  }
}

TEST_F(SweepTest, BlockOfATableWithACountOfOneFails) {
  Vars[2].Count = 1;
  std::string lines;
  const TSweepResult result = TSweep({Vars, "", '.', Coil}, Progress).RunRange(0, 4, lines);
  EXPECT_EQ(result.End, TSweepEnd::seFailed);
  EXPECT_THROW(std::rethrow_exception(result.Error), EMathError);
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(RecordingCoil::TakeLog().empty());
}

// The column table is what the file says: the header, the line format, and
// each column's quantity in the unit the server reports it in.
TEST(ResultsColumnsTest, TheTableStatesTheFileAndItsUnits) {
  EXPECT_EQ(ResultsHeader, "ma, Qai, Vfi, DBi, WBi, tc, Qt, Qs, DBo, WBo");
  EXPECT_EQ(ResultsLineFormat, "%0.3f, %0.3f, %0.2f, %0.2f, %0.2f, %0.2f, %0.3f, %0.3f, %0.2f, %0.2f");
  const char* units[ResultColumnCount] = {"kg/s",
                                          "m\xB3/s",
                                          "m/s",
                                          "\xB0"
                                          "C",
                                          "\xB0"
                                          "C",
                                          "\xB0"
                                          "C",
                                          "kW",
                                          "kW",
                                          "\xB0"
                                          "C",
                                          "\xB0"
                                          "C"};
  for (int i = 0; i < ResultColumnCount; ++i) {
    const TResultsColumn& c = ResultsColumns[i];
    EXPECT_EQ(GetUnitsText(c.Quantity, c.UnitIndex), units[i]) << c.Name;
  }
  for (int row = 0; row < LoopVarCount; ++row)
    EXPECT_EQ(ResultsColumns[LoopInputColumns[row]].Read, LoopInputs[row].Get) << LoopInputs[row].Name;
  EXPECT_EQ(FindResultsColumn(DefaultResultColumn), 6);
}

// A run that fails before its first point (a range the server refuses) leaves
// an existing results file and its record as they were.
TEST_F(SweepTest, AFailureBeforeTheFirstPointLeavesTheFileAsItWas) {
  EXPECT_EQ(Run(), 4);
  const std::string file = ReadAll(Path), record = ReadAll(RunRecordPath(Path));
  ASSERT_FALSE(record.empty());
  RecordingCoil::TakeLog();
  RecordingCoil::FailOperation("put_AirVelocity", 1, E_FAIL);  // the first point's input
  EXPECT_THROW(Run(), EOleSysError);
  EXPECT_EQ(ReadAll(Path), file);
  EXPECT_EQ(ReadAll(RunRecordPath(Path)), record);
}

// A swept value that the server refuses as no valid input is named, with its
// variable, as the sweep's own fault (usage), not a failure of the server.
TEST_F(SweepTest, AValueTheServerRefusesIsNamed) {
  Vars[1].Order = 2, Vars[1].Checked = true, Vars[1].Start = -1e308, Vars[1].End = 30, Vars[1].Count = 2;
  RecordingCoil::FailOperation("put_DryBulbOn", 0, E_INVALIDARG);
  EXPECT_THROW(Run(), ESweepUsage);
  EXPECT_EQ(Result.Cause, TSweepCause::scUsage);
  EXPECT_EQ(Result.ErrorMessage(), "Dry Bulb On = -1e+308 refused by the coil server: The parameter is incorrect.");
}
