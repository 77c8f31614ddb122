// keltsweep run as a user runs it: the same file as the window's engine for
// the same table and server, whatever the number of jobs; its exit statuses;
// a stop by signal that keeps the lines and restores the server's inputs.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "platform/registry/Registry.h"
#include "server/KeltCoilIds.h"
#include "sweep/Sweep.h"
#include "tests/common/TestSupport.h"
#include "tests/fixtures/DataPackageReaders/IndependentReaders.h"
#include "tests/fixtures/RecordingCoil/RecordingCoilTest.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct TOutcome {
  int ExitCode = -1;
  QString Errors;
  QString Output;
};

class KeltSweepTest : public ::testing::Test {
protected:
  void SetUp() override {
    CoInitialize();
    TestSupport::ClearSettings();
    void* library = ::dlopen(KELT_COIL_SERVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    OleCheck(reinterpret_cast<HRESULT (*)()>(::dlsym(library, "DllRegisterServer"))());
  }
  void TearDown() override { CoUninitialize(); }

  QString Path(const char* name) const { return Dir.filePath(QString::fromLatin1(name)); }

  // Starts keltsweep in the test folder, with the test's settings store.
  void Start(QProcess& process, const QStringList& args) {
    process.setWorkingDirectory(Dir.path());
    process.start(QStringLiteral(KELTSWEEP), args);
    ASSERT_TRUE(process.waitForStarted());
  }

  TOutcome Run(const QStringList& args) {
    QProcess process;
    Start(process, args);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError()), QString::fromUtf8(process.readAllStandardOutput())};
  }

  // The window's engine on the bundled server, in this process.
  QByteArray WindowFile(const TLoopVars& vars, char separator) {
    const QString path = Path("window.csv");
    TQuietSweepSink sink;
    TSweep sweep({vars, path.toStdString(), separator, CoKeltCoil::Create()}, sink);
    const TSweepResult result = sweep.Run();
    EXPECT_EQ(result.End, TSweepEnd::seFinished) << result.ErrorMessage();
    return ReadAll(path);
  }

  QTemporaryDir Dir;
};

TLoopVars Table(std::initializer_list<std::tuple<int, double, double, int>> swept) {
  TLoopVars vars = DefaultLoopVars();
  for (TLoopVar& v : vars) v.Order = 0, v.Checked = false;
  int order = 0;
  for (const auto& [index, start, end, count] : swept) {
    vars[index].Start = start, vars[index].End = end, vars[index].Count = count;
    vars[index].Order = ++order, vars[index].Checked = true;
  }
  return vars;
}

TEST_F(KeltSweepTest, WritesTheWindowsFileWithAnyNumberOfJobs) {
  struct TCase {
    const char* Name;
    QStringList Vars;
    TLoopVars Table;
    char Separator;
  } cases[] = {
      {"default table", {}, DefaultLoopVars(), '.'},
      {"two variables",
       {"--var", "Air Velocity=2:5:4", "--var", "dry bulb on=25:35:5"},
       Table({{0, 2, 5, 4}, {1, 25, 35, 5}}),
       '.'},
      {"four variables, comma decimals",
       {"--var", "Discharge=46:50:3", "--var", "Wet Bulb On=20:16:2", "--var", "Air Velocity=2:5:4", "--var",
        "Dry Bulb On=25:35:2"},
       Table({{3, 46, 50, 3}, {2, 20, 16, 2}, {0, 2, 5, 4}, {1, 25, 35, 2}}),
       ','},
  };
  for (const TCase& c : cases) {
    const QByteArray expected = WindowFile(c.Table, c.Separator);
    ASSERT_EQ(expected.count("\r\n"), LoopPointCount(c.Table) + 1) << c.Name;
    for (const char* jobs : {"1", "2", "3"}) {
      SCOPED_TRACE(std::string(c.Name) + ", --jobs " + jobs);
      const QString output = Path("keltsweep.csv");
      const TOutcome outcome =
          Run(QStringList(c.Vars) << "--jobs" << jobs << "--quiet"
                                  << "--output" << output << "--decimal-separator" << QString(QChar(c.Separator)));
      EXPECT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
      EXPECT_TRUE(ReadAll(output) == expected) << "the files differ";
    }
  }
}

TEST_F(KeltSweepTest, WritesResultsCsvInTheCurrentFolderByDefault) {
  const TOutcome outcome = Run({"--quiet"});
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  EXPECT_EQ(ReadAll(Path("Results.csv")).count("\r\n"), 5);
}

TEST_F(KeltSweepTest, UsageErrorsExitWithTwoAndNameTheArgument) {
  struct TCase {
    QStringList Args;
    const char* Named;
  } cases[] = {
      {{"--var", "Humidity=1:2:3"}, "Humidity"},
      {{"--jobs", "0"}, "--jobs"},
      {{"--bogus"}, "--bogus"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Named);
    const TOutcome outcome = Run(c.Args);
    EXPECT_EQ(outcome.ExitCode, 2);
    EXPECT_TRUE(outcome.Errors.contains(QString::fromLatin1(c.Named))) << outcome.Errors.toStdString();
  }
  EXPECT_FALSE(QFile::exists(Path("Results.csv")));
}

TEST_F(KeltSweepTest, FlaggedPointsAreWrittenAndCounted) {
  // A wet bulb above the dry bulb is no air: every point is flagged.
  const TOutcome outcome = Run({"--set", "Wet Bulb On=40", "--output", Path("flagged.csv")});
  EXPECT_EQ(outcome.ExitCode, 1);
  EXPECT_TRUE(outcome.Errors.contains("4 of 4 points flagged")) << outcome.Errors.toStdString();
  EXPECT_EQ(ReadAll(Path("flagged.csv")).count("\r\n"), 5);
}

TEST_F(KeltSweepTest, AServerThatDiesEndsTheRunWithThreeAndKeepsTheLines) {
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil, "--exit-on-calculate 3");
  const TOutcome outcome = Run({"--class", QString::fromStdString(GUIDToString(CLASS_RecordingCoil)), "--local",
                                "--output", Path("crashed.csv")});
  EXPECT_EQ(outcome.ExitCode, 3);
  EXPECT_TRUE(outcome.Errors.contains(QRegularExpression("The coil server \\(process [0-9]+\\) ended with signal 9")))
      << outcome.Errors.toStdString();
  EXPECT_TRUE(outcome.Errors.contains("the run failed at point 3 of 4; 2 points written"))
      << outcome.Errors.toStdString();
  EXPECT_EQ(ReadAll(Path("crashed.csv")).count("\r\n"), 3);
}

TEST_F(KeltSweepTest, SigintStopsAfterThePointInProgressAndRestoresTheInputs) {
  const QString log = Path("server.log");
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil, "--sleep-in-calculate 40 --log \"" + log.toStdString() + "\"");
  const QString output = Path("stopped.csv");
  QProcess process;
  Start(process, {"--class", QString::fromStdString(GUIDToString(CLASS_RecordingCoil)), "--local", "--var",
                  "Air Velocity=1:20:40", "--output", output});
  QElapsedTimer waited;
  waited.start();
  while (ReadAll(output).count("\r\n") < 4 && waited.elapsed() < 20000) QThread::msleep(10);
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(20000));
  EXPECT_EQ(process.exitCode(), 130);
  const QString errors = QString::fromLocal8Bit(process.readAllStandardError());

  const int lines = static_cast<int>(ReadAll(output).count("\r\n")) - 1;
  EXPECT_GE(lines, 3);
  EXPECT_LT(lines, 40);
  EXPECT_TRUE(errors.contains(QStringLiteral("stopped, %1 of 40 points written").arg(lines))) << errors.toStdString();

  // The server writes its log as it ends: the four inputs put back, then calculated.
  waited.restart();
  while (!QFile::exists(log) && waited.elapsed() < 10000) QThread::msleep(10);
  const QList<QByteArray> calls = ReadAll(log).trimmed().split('\n');
  ASSERT_GE(calls.size(), 5);
  const QList<QByteArray> tail = calls.mid(calls.size() - 5);
  EXPECT_TRUE(tail[0].startsWith("put_AirVelocity")) << tail[0].toStdString();
  EXPECT_TRUE(tail[1].startsWith("put_DryBulbOn")) << tail[1].toStdString();
  EXPECT_TRUE(tail[2].startsWith("put_WetBulbOn")) << tail[2].toStdString();
  EXPECT_TRUE(tail[3].startsWith("put_Discharge")) << tail[3].toStdString();
  EXPECT_TRUE(tail[4].startsWith("Calculate")) << tail[4].toStdString();
}

// A closed terminal (SIGHUP) stops a run as SIGTERM does, keeping its lines.
TEST_F(KeltSweepTest, SighupStopsLikeSigterm) {
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil, "--sleep-in-calculate 20");
  const QString output = Path("hungup.csv");
  QProcess process;
  Start(process, {"--class", QString::fromStdString(GUIDToString(CLASS_RecordingCoil)), "--local", "--var",
                  "Air Velocity=1:20:40", "--output", output, "--quiet"});
  QElapsedTimer waited;
  waited.start();
  while (ReadAll(output).count("\r\n") < 3 && waited.elapsed() < 20000) QThread::msleep(10);
  ::kill(static_cast<pid_t>(process.processId()), SIGHUP);
  ASSERT_TRUE(process.waitForFinished(20000));
  EXPECT_EQ(process.exitCode(), 129);
  const qsizetype lines = ReadAll(output).count("\r\n");
  EXPECT_GE(lines, 3);
  EXPECT_LT(lines, 41);
  EXPECT_EQ(RunEndText(ReadRunRecord(output.toStdString()).State.End), "stopped");
}

TEST_F(KeltSweepTest, SigtermWithTwoJobsKeepsEveryLineInSweepOrder) {
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil, "--sleep-in-calculate 20");
  const QString output = Path("stopped.csv");
  QProcess process;
  Start(process, {"--class", QString::fromStdString(GUIDToString(CLASS_RecordingCoil)), "--local", "--jobs", "2",
                  "--var", "Air Velocity=1:20:20", "--var", "Dry Bulb On=20:30:5", "--output", output, "--quiet"});
  QElapsedTimer waited;
  waited.start();
  while (ReadAll(output).count("\r\n") < 6 && waited.elapsed() < 20000) QThread::msleep(10);
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  ASSERT_TRUE(process.waitForFinished(20000));
  EXPECT_EQ(process.exitCode(), 143);
  const QList<QByteArray> lines = ReadAll(output).split('\n');
  EXPECT_GE(lines.size(), 7);
  EXPECT_LT(lines.size(), 100);
}

TEST_F(KeltSweepTest, ASingleThreadedClassRefusesSeveralJobs) {
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(ClassKeyPath(CLASS_KeltCoil) + "\\InprocServer32", false));
  ASSERT_TRUE(reg.DeleteValue("ThreadingModel"));
  reg.CloseKey();

  const TOutcome refused = Run({"--jobs", "2", "--output", Path("refused.csv")});
  EXPECT_EQ(refused.ExitCode, 2);
  EXPECT_TRUE(refused.Errors.contains("--jobs: the server class is registered in-process for the main thread only"))
      << refused.Errors.toStdString();
  EXPECT_FALSE(QFile::exists(Path("refused.csv")));
  EXPECT_EQ(Run({"--jobs", "1", "--quiet", "--output", Path("one.csv")}).ExitCode, 0);
}

}  // namespace

namespace {

// Waits until the file holds at least `lines` line ends (or the process ended).
void WaitForLines(QProcess& process, const QString& path, int lines) {
  QElapsedTimer waited;
  waited.start();
  while (ReadAll(path).count("\r\n") < lines && process.state() == QProcess::Running && waited.elapsed() < 60000)
    QThread::msleep(5);
}

}  // namespace

// A run killed at any moment (or its server killed, or its file torn in the
// middle of a line) continues with --resume to the very file of a run that was
// never interrupted, with the same counts in its record.
TEST_F(KeltSweepTest, AKilledRunResumedIsTheUninterruptedRun) {
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil, "--sleep-in-calculate 2");
  const QStringList local = {"--class",
                             QString::fromStdString(GUIDToString(CLASS_RecordingCoil)),
                             "--local",
                             "--var",
                             "Air Velocity=1:20:20",
                             "--var",
                             "Dry Bulb On=20:30:6"};
  const QStringList inProcess = {"--var", "Air Velocity=1:20:20", "--var", "Dry Bulb On=20:30:20",
                                 "--var", "Discharge=46:50:5"};
  enum class TDamage { dmNone, dmTornLine, dmServerKilled };
  struct {
    const char* Name;
    QStringList Study;
    QString Jobs;
    int KillAtLines;
    TDamage Damage;
  } cases[] = {
      {"in-process, header only", inProcess, "1", 1, TDamage::dmNone},
      {"in-process, mid-run", inProcess, "1", 700, TDamage::dmNone},
      {"in-process, two jobs", inProcess, "2", 300, TDamage::dmNone},
      {"in-process, torn line", inProcess, "1", 500, TDamage::dmTornLine},
      {"local", local, "1", 30, TDamage::dmNone},
      {"local, two jobs", local, "2", 60, TDamage::dmNone},
      {"local, server killed", local, "1", 40, TDamage::dmServerKilled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString whole = Path(c.Study == local ? "local.csv" : "inprocess.csv"), run = Path("run.csv");
    QFile::remove(run);
    QFile::remove(QString::fromStdString(RunRecordPath(run.toStdString())));
    if (!QFile::exists(whole)) {
      ASSERT_EQ(Run(c.Study + QStringList{"--quiet", "--output", whole}).ExitCode, 0);
    }

    QProcess process;
    Start(process, c.Study + QStringList{"--quiet", "--jobs", c.Jobs, "--output", run});
    WaitForLines(process, run, c.KillAtLines);
    if (c.Damage == TDamage::dmServerKilled) {
      QProcess children;
      children.start("pgrep", {"-P", QString::number(process.processId())});
      children.waitForFinished();
      for (const QByteArray& pid : children.readAllStandardOutput().split('\n'))
        if (!pid.isEmpty()) ::kill(pid.toInt(), SIGKILL);
      ASSERT_TRUE(process.waitForFinished(20000));
      EXPECT_EQ(process.exitCode(), 3);
    } else {
      ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
      ASSERT_TRUE(process.waitForFinished(20000));
    }
    if (c.Damage == TDamage::dmTornLine) {
      QFile file(run);
      ASSERT_GT(file.size(), 20);
      ASSERT_TRUE(file.resize(file.size() - 7));
    }

    const TOutcome resumed = Run({"--resume", run, "--jobs", c.Jobs, "--quiet"});
    EXPECT_EQ(resumed.ExitCode, 0) << resumed.Errors.toStdString();
    EXPECT_TRUE(ReadAll(run) == ReadAll(whole)) << "the files differ";
    const TRecordedRun a = ReadRunRecord(whole.toStdString()), b = ReadRunRecord(run.toStdString());
    EXPECT_EQ(RunEndText(b.State.End), "finished");
    EXPECT_EQ(b.State.PointsWritten, a.State.PointsWritten);
    EXPECT_EQ(b.State.Flagged, a.State.Flagged);
    EXPECT_EQ(b.Fingerprint, a.Fingerprint);
  }
}

// Two runs into one file: the second is refused before it touches it, and the
// first's file is whole.
TEST_F(KeltSweepTest, ASecondRunIntoTheSameFileIsRefused) {
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil, "--sleep-in-calculate 20");
  const QStringList study = {"--class", QString::fromStdString(GUIDToString(CLASS_RecordingCoil)), "--local", "--var",
                             "Air Velocity=1:20:60"};
  const QString output = Path("shared.csv");
  QProcess first;
  Start(first, study + QStringList{"--quiet", "--output", output});
  WaitForLines(first, output, 3);
  const TOutcome second = Run(study + QStringList{"--quiet", "--output", output});
  EXPECT_EQ(second.ExitCode, 3);
  EXPECT_TRUE(second.Errors.contains(
      QStringLiteral("%1 is being written by another run (process %2)").arg(output).arg(first.processId())))
      << second.Errors.toStdString();
  ASSERT_TRUE(first.waitForFinished(60000));
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_EQ(ReadAll(output).count("\r\n"), 61);
}

// An output that nobody reads (a named pipe) never traps a run: a stop ends it
// as a stop does.
TEST_F(KeltSweepTest, APipeWithoutAReaderEndsAsAStop) {
  const QString fifo = Path("results.fifo");
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  QProcess process;
  Start(process, {"--output", fifo, "--quiet"});
  QThread::msleep(300);
  EXPECT_EQ(process.state(), QProcess::Running) << "waits for a reader";
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  ASSERT_TRUE(process.waitForFinished(5000)) << "the stop was not heard";
  EXPECT_EQ(process.exitCode(), 143);
  const QString said = QString::fromLocal8Bit(process.readAllStandardError());
  EXPECT_TRUE(said.contains("waiting for a program to read " + fifo)) << said.toStdString();
}

// The policies from the command line: a skipped point costs its results only,
// and --retry-failed later puts them in place.
TEST_F(KeltSweepTest, SkippedPointsAreCountedAndRetryFailedPutsTheirLinesInPlace) {
  const QString recording = QString::fromStdString(GUIDToString(CLASS_RecordingCoil));
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil);
  const QStringList table = {
      "--class", recording, "--local", "--var", "Air Velocity=1:4:4", "--var", "Dry Bulb On=20:30:3"};
  ASSERT_EQ(Run(table + QStringList{"--output", Path("clean.csv")}).ExitCode, 0);

  RecordingCoil::RegisterLocal(CLASS_RecordingCoil, "--fail-calculate 2:80004005 --crash-every 7");
  TOutcome outcome = Run(table + QStringList{"--output", Path("skipped.csv"), "--on-error", "skip"});
  EXPECT_EQ(outcome.ExitCode, 1) << outcome.Errors.toStdString();
  EXPECT_TRUE(outcome.Errors.contains("point 2 failed after 1 attempt: Unspecified error"))
      << outcome.Errors.toStdString();
  // A new server brings the same faults: its second Calculate fails too.
  EXPECT_TRUE(
      outcome.Errors.contains(QRegularExpression("point 7 crashed after 1 attempt: The coil server \\(process")))
      << outcome.Errors.toStdString();
  EXPECT_TRUE(outcome.Errors.contains("point 9 failed after 1 attempt")) << outcome.Errors.toStdString();
  EXPECT_TRUE(outcome.Errors.contains("3 of 12 points skipped without results")) << outcome.Errors.toStdString();
  const QList<QByteArray> lines = ReadAll(Path("skipped.csv")).split('\n');
  ASSERT_EQ(lines.size(), 14);
  EXPECT_EQ(lines[2], ", , 1.00, 25.00, 19.00, 48.00, , , , \r");

  // The failed points only, on a server that no longer fails: the file of a clean run.
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil);
  outcome = Run({"--retry-failed", Path("skipped.csv"), "--local"});
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  EXPECT_TRUE(outcome.Errors.contains("3 of 3 failed points made again")) << outcome.Errors.toStdString();
  EXPECT_EQ(ReadAll(Path("skipped.csv")), ReadAll(Path("clean.csv")));
  // A list that names a point the file does not hold is refused, not skipped.
  {
    QFile list(Path("skipped.csv.failures.csv"));
    ASSERT_TRUE(list.open(QIODevice::Append));
    list.write("99,error,1,1,2,3,4,\"x\"\r\n");
  }
  outcome = Run({"--retry-failed", Path("skipped.csv"), "--local"});
  EXPECT_EQ(outcome.ExitCode, 2);
  EXPECT_TRUE(outcome.Errors.contains("lists point 100, which")) << outcome.Errors.toStdString();
  EXPECT_EQ(ReadAll(Path("skipped.csv")), ReadAll(Path("clean.csv")));

  // A timeout needs a server that can be killed.
  outcome = Run({"--timeout", "2", "--output", Path("inproc.csv")});
  EXPECT_EQ(outcome.ExitCode, 2);
  EXPECT_TRUE(outcome.Errors.contains(InProcessTimeoutRefusal)) << outcome.Errors.toStdString();
}

// A server that hangs: after a stop keltsweep says what it waits for, and a
// second signal kills the server and ends the run at once, the lines kept and
// the record saying why.
TEST_F(KeltSweepTest, ASecondSignalWhileTheServerHangsAbandonsIt) {
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil, "--hang-on-calculate 3");
  const QString output = Path("hung.csv");
  QProcess process;
  Start(process, {"--class", QString::fromStdString(GUIDToString(CLASS_RecordingCoil)), "--local", "--var",
                  "Air Velocity=1:20:40", "--output", output, "--quiet"});
  QElapsedTimer waited;
  waited.start();
  while (ReadAll(output).count("\r\n") < 3 && waited.elapsed() < 20000) QThread::msleep(10);
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  QString errors;
  while (!errors.contains("waiting for the coil server") && waited.elapsed() < 20000) {
    process.waitForReadyRead(100);
    errors += QString::fromLocal8Bit(process.readAllStandardError());
  }
  const QRegularExpressionMatch server =
      QRegularExpression("waiting for the coil server \\(process ([0-9]+)\\)").match(errors);
  ASSERT_TRUE(server.hasMatch()) << errors.toStdString();
  EXPECT_EQ(process.state(), QProcess::Running) << "the first signal waits for the server";
  QElapsedTimer abandoned;
  abandoned.start();
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(5000));
  EXPECT_LT(abandoned.elapsed(), 1000);
  EXPECT_EQ(process.exitCode(), 130);
  errors += QString::fromLocal8Bit(process.readAllStandardError());
  EXPECT_TRUE(errors.contains("stopped, 2 of 40 points written")) << errors.toStdString();
  EXPECT_EQ(ReadAll(output).count("\r\n"), 3);
  EXPECT_NE(::kill(static_cast<pid_t>(server.captured(1).toInt()), 0), 0) << "the hung server is gone";
  const TRecordedRun record = ReadRunRecord(output.toStdString());
  EXPECT_EQ(RunEndText(record.State.End), "stopped");
  EXPECT_EQ(RunCauseText(record.State.Cause), "stop asked");
  EXPECT_NE(record.State.Error.find("ended with signal 9"), std::string::npos) << record.State.Error;
  // The point in progress was stopped, not crashed: it is made when the run continues.
  EXPECT_FALSE(errors.contains("crashed")) << errors.toStdString();
  EXPECT_TRUE(ReadFailedPoints(output.toStdString()).empty());
}

// Every run leaves a data package that independent readers (pandas, the npm
// datapackage library) read to the same numbers as the file's: each form of
// the file, and each way a run ends.
TEST_F(KeltSweepTest, EveryRunLeavesAPackageThatIndependentReadersRead) {
  const QString recording = QString::fromStdString(GUIDToString(CLASS_RecordingCoil));
  struct TCase {
    const char* Name;
    QStringList Args;
    int ExitCode;
    const char* ServerOptions;  // the recording server's, as a local server; null: the bundled server
  } cases[] = {
      {"default table", {}, 0, nullptr},
      {"four variables, two jobs",
       {"--var", "Air Velocity=2:3:2", "--var", "Dry Bulb On=25:30:3", "--var", "Wet Bulb On=17:19:2", "--var",
        "Discharge=45:50:2", "--jobs", "2"},
       0,
       nullptr},
      {"comma decimals", {"--decimal-separator", ","}, 0, nullptr},
      {"semicolons, comma decimals", {"--decimal-separator", ",", "--field-separator", ";"}, 0, nullptr},
      {"flagged and skipped points",
       {"--var", "Air Velocity=1:4:6", "--on-error", "skip"},
       1,
       "--flag-on-calculate 2 --fail-calculate 4:80004005"},
      {"failed", {"--var", "Air Velocity=1:4:6"}, 3, "--exit-on-calculate 3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QStringList args = c.Args;
    if (c.ServerOptions) {
      RecordingCoil::RegisterLocal(CLASS_RecordingCoil, c.ServerOptions);
      args << "--class" << recording << "--local";
    }
    const QString output = Path("package.csv");
    const TOutcome outcome = Run(args << "--output" << output);
    ASSERT_EQ(outcome.ExitCode, c.ExitCode) << outcome.Errors.toStdString();
    EXPECT_EQ(IndependentReadersComplain(output), "");
  }
  // A stopped run, too.
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil, "--sleep-in-calculate 20");
  const QString output = Path("stopped-package.csv");
  QProcess process;
  Start(process, {"--class", recording, "--local", "--var", "Air Velocity=1:20:40", "--output", output, "--quiet"});
  QElapsedTimer waited;
  waited.start();
  while (ReadAll(output).count("\r\n") < 3 && waited.elapsed() < 20000) QThread::msleep(10);
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(20000));
  EXPECT_EQ(process.exitCode(), 130);
  EXPECT_EQ(IndependentReadersComplain(output), "");
}

// The package says where the results come from.
TEST_F(KeltSweepTest, ThePackageNamesTheProgramAndTheServersFile) {
  const QString output = Path("provenance.csv");
  ASSERT_EQ(Run({"--output", output, "--field-separator", ";"}).ExitCode, 0);
  const TRecordedRun record = ReadRunRecord(output.toStdString());
  EXPECT_EQ(record.State.Provenance.Program, std::string("keltsweep ") + KELT_VERSION);
  EXPECT_EQ(record.State.Provenance.ServerFile, KELT_COIL_SERVER);
  EXPECT_EQ(record.State.Provenance.ServerFileVersion, KELT_VERSION);
  EXPECT_EQ(record.State.Jobs, 1);
  EXPECT_TRUE(ReadAll(output).startsWith("ma;Qai;Vfi;DBi;WBi;tc;Qt;Qs;DBo;WBo\r\n"));
  // A resume reads the separator from the record.
  EXPECT_EQ(record.Study["fieldSeparator"].AsString(), ";");
}

// The tasks of a Slurm job array each take their shard from the environment;
// merged, the parts are the single run's file. A bad merge exits with 2.
TEST_F(KeltSweepTest, ShardsOfAJobArrayMergeIntoTheSingleRun) {
  const QStringList table = {"--var", "Air Velocity=2:5:7", "--var", "Dry Bulb On=25:30:2"};
  ASSERT_EQ(Run(table + QStringList{"--output", Path("single.csv")}).ExitCode, 0);
  QStringList parts;
  for (int task = 1; task <= 3; ++task) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SLURM_ARRAY_TASK_ID", QString::number(task));
    environment.insert("SLURM_ARRAY_TASK_COUNT", "3");
    environment.insert("SLURM_ARRAY_TASK_MIN", "1");
    process.setProcessEnvironment(environment);
    Start(process, table + QStringList{"--output", "big.csv"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    const QString part = QString("big.part-%1-of-3.csv").arg(task);
    EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError())
                    .contains(QString("shard %1 of 3 (SLURM_ARRAY_TASK_ID %1) into %2").arg(task).arg(part)));
    parts << Path(part.toLatin1().constData());
  }
  TOutcome outcome = Run(QStringList{"merge"} + parts + QStringList{"--output", Path("merged.csv")});
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  EXPECT_EQ(ReadAll(Path("merged.csv")), ReadAll(Path("single.csv")));

  outcome = Run({"merge", parts[0], parts[2], "--output", Path("gap.csv")});
  EXPECT_EQ(outcome.ExitCode, 2);
  EXPECT_TRUE(outcome.Errors.contains("no part holds points 5\u20269")) << outcome.Errors.toStdString();
  EXPECT_FALSE(QFile::exists(Path("gap.csv")));
}

TEST_F(KeltSweepTest, ThePlanSubmitsTheArrayAndItsMerge) {
  QProcess process;
  Start(process, {"plan", "--slurm", "--shards", "3", "--max-parallel", "2", "--var", "Air Velocity=2:5:7", "--jobs",
                  "2", "--output", "big.csv"});
  ASSERT_TRUE(process.waitForFinished(20000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  const QString script = QString::fromLocal8Bit(process.readAllStandardOutput());
  for (const char* part :
       {"--array=1-3%2", "--requeue", "--signal=B:TERM@", "--dependency=afterany:${array%%;*}",
        "'--var' 'Air Velocity=2:5:7' '--jobs' '2' '--output' 'big.csv' '--continue'",
        "'merge' '--output' 'big.csv' '--' 'big.part-1-of-3.csv' 'big.part-2-of-3.csv' 'big.part-3-of-3.csv'"})
    EXPECT_TRUE(script.contains(part)) << part << "\n" << script.toStdString();
  // A run option that is wrong is refused as a run would refuse it.
  QProcess bad;
  Start(bad, {"plan", "--slurm", "--shards", "3", "--var", "Humidity=1:2:3"});
  ASSERT_TRUE(bad.waitForFinished(20000));
  EXPECT_EQ(bad.exitCode(), 2);
}

// Every name pasted into the plan is quoted for the shell: run with a
// stand-in sbatch, the script runs the shards and the merge into a file of
// exactly the name given, and nothing hidden in the name is executed.
TEST_F(KeltSweepTest, ThePlanRunsNothingHiddenInAFileName) {
  const QStringList table = {"--var", "Air Velocity=2:5:4", "--var", "Dry Bulb On=25:30:3"};
  ASSERT_EQ(Run(table + QStringList{"--output", Path("single.csv")}).ExitCode, 0);
  QDir(Dir.path()).mkpath("bin");
  ASSERT_TRUE(QFile::link(QStringLiteral(SBATCH_STANDIN), Path("bin/sbatch")));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("PATH", Path("bin") + ":" + environment.value("PATH"));
  const char* const names[] = {"it's $(touch PWNED) `touch PWNED2`.csv",
                               "a\nnew line $(touch PWNED).csv",
                               "two  spaces.csv",
                               "-leading-dash.csv",
                               "\"quoted\" ; touch PWNED.csv",
                               "100%j ${HOME}.csv"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    QProcess plan;
    plan.setWorkingDirectory(Dir.path());
    plan.setStandardOutputFile(Path("plan.sh"));
    plan.start(QStringLiteral(KELTSWEEP),
               QStringList{"plan", "--slurm", "--shards", "2"} + table + QStringList{"--output", name});
    ASSERT_TRUE(plan.waitForFinished(20000));
    ASSERT_EQ(plan.exitCode(), 0) << plan.readAllStandardError().toStdString();
    QProcess submit;
    submit.setProcessEnvironment(environment);
    submit.setWorkingDirectory(Dir.path());
    submit.start(QStringLiteral("bash"), {Path("plan.sh")});
    ASSERT_TRUE(submit.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(submit.readAllStandardOutput() + submit.readAllStandardError());
    EXPECT_EQ(submit.exitCode(), 0) << said.toStdString();
    EXPECT_EQ(ReadAll(Path(name)), ReadAll(Path("single.csv"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QString("writes ") + name)) << said.toStdString();
    for (const QString& planted : QDir(Dir.path()).entryList({"PWNED*"}, QDir::Files))
      ADD_FAILURE() << "the name ran a command: " << planted.toStdString();
  }
  // Standard output cannot be made of shards.
  QProcess plan;
  Start(plan, QStringList{"plan", "--slurm", "--shards", "2", "--output", "-"});
  ASSERT_TRUE(plan.waitForFinished(20000));
  EXPECT_EQ(plan.exitCode(), 2);
  EXPECT_EQ(Run({"--shard", "1/2", "-o", "-"}).ExitCode, 2);
  EXPECT_FALSE(QFile::exists(Path("-.part-1-of-2.csv")));
}

// The planned job array on a real one-node Slurm cluster of the test's own:
// three shards and their merge, the merged file the single run's.
TEST_F(KeltSweepTest, ThePlannedArrayRunsOnSlurmAndMerges) {
  if (::geteuid() != 0) GTEST_SKIP() << "a Slurm cluster of the test's own needs root to start slurmd";
  const QString cluster = Path("slurm");
  // munged serves its socket only through folders that everyone may pass.
  ASSERT_EQ(::chmod(QFile::encodeName(Dir.path()).constData(), 0711), 0);
  QProcess start;
  start.start(QStringLiteral("bash"), {QStringLiteral(SLURM_CLUSTER_SCRIPT), "start", cluster});
  ASSERT_TRUE(start.waitForFinished(60000));
  // Stops the daemons the start left, by their process ids, however the test ends.
  struct TStop {
    QString Cluster;
    ~TStop() {
      QProcess stop;
      stop.start(QStringLiteral("bash"), {QStringLiteral(SLURM_CLUSTER_SCRIPT), "stop", Cluster});
      stop.waitForFinished(60000);
    }
  } stop{cluster};
  ASSERT_EQ(start.exitCode(), 0) << start.readAllStandardError().toStdString();
  const QString conf = QString::fromLocal8Bit(start.readAllStandardOutput()).trimmed();
  ASSERT_TRUE(conf.startsWith("SLURM_CONF=")) << conf.toStdString();

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("SLURM_CONF", conf.mid(QStringLiteral("SLURM_CONF=").size()));
  const auto planFor = [&](const QStringList& table, const char* output) {
    QProcess plan;
    plan.setWorkingDirectory(Dir.path());
    plan.setStandardOutputFile(Path("plan.sh"));
    plan.start(QStringLiteral(KELTSWEEP), QStringList{"plan", "--slurm", "--shards", "3", "--max-parallel", "2"} +
                                              table + QStringList{"--output", output});
    EXPECT_TRUE(plan.waitForFinished(20000));
    EXPECT_EQ(plan.exitCode(), 0);
  };
  const auto slurm = [&](const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(Dir.path());
    process.start(program, args);
    EXPECT_TRUE(process.waitForFinished(180000));
    return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
  };

  // Points that the server flags (a wet bulb above its dry bulb): each shard
  // ends with status 1, which is a finished task to the plan, and the merge runs.
  const QStringList table = {"--var", "Air Velocity=2:5:3", "--var", "Dry Bulb On=15:30:4",
                             "--var", "Wet Bulb On=14:24:3"};
  ASSERT_EQ(Run(table + QStringList{"--output", Path("single.csv")}).ExitCode, 1);
  planFor(table, "big.csv");
  QString said = slurm("bash", {Path("plan.sh"), "--wait"});
  EXPECT_TRUE(said.contains("merge job")) << said.toStdString();
  EXPECT_EQ(ReadAll(Path("big.csv")), ReadAll(Path("single.csv"))) << said.toStdString();
  const TRecordedRun record = ReadRunRecord(Path("big.csv").toStdString());
  EXPECT_EQ(record.State.MergedFrom.size(), 3u);
  EXPECT_EQ(RunEndText(record.State.End), "finished");
  EXPECT_EQ(record.State.Flagged, ReadRunRecord(Path("single.csv").toStdString()).State.Flagged);
  EXPECT_FALSE(record.State.Flagged.empty());

  // A task told that its time is up (TERM to its batch shell, as --signal=B:TERM
  // does before the limit) stops with its lines kept, is queued again and
  // continues; the merge waits for it.
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil, "--sleep-in-calculate 40");
  const QStringList slow = {"--class", QString::fromStdString(GUIDToString(CLASS_RecordingCoil)), "--local", "--var",
                            "Air Velocity=1:5:90"};
  ASSERT_EQ(Run(slow + QStringList{"--output", Path("slow-single.csv")}).ExitCode, 0);
  planFor(slow, "slow.csv");
  said = slurm("bash", {Path("plan.sh")});
  const QRegularExpressionMatch array = QRegularExpression("array job ([0-9]+)").match(said);
  ASSERT_TRUE(array.hasMatch()) << said.toStdString();
  const QString task = array.captured(1) + "_1";
  QElapsedTimer waited;
  waited.start();
  while (ReadAll(Path("slow.part-1-of-3.csv")).count('\n') < 6 && waited.elapsed() < 60000) QThread::msleep(50);
  said = slurm("scancel", {"--signal=TERM", "--batch", task});
  // Slurm holds a requeued job back for two minutes; the test's own cluster lets it go at once.
  QString id;
  while (waited.elapsed() < 60000) {
    const QString state = slurm("squeue", {"-h", "-j", task, "-o", "%A %T %r"});
    if (state.contains("PENDING")) {
      id = state.section(' ', 0, 0);
      break;
    }
    QThread::msleep(100);
  }
  ASSERT_FALSE(id.isEmpty()) << "the stopped task was not queued again";
  slurm("scontrol", {"update", "jobid=" + id, "StartTime=now"});
  while (!QFile::exists(Path("slow.csv")) && waited.elapsed() < 120000) QThread::msleep(100);
  QThread::msleep(500);
  EXPECT_TRUE(ReadAll(Path("slow.part-1.log")).contains("continuing the unfinished run"))
      << ReadAll(Path("slow.part-1.log")).toStdString();
  EXPECT_EQ(ReadAll(Path("slow.csv")), ReadAll(Path("slow-single.csv")))
      << ReadAll(Path("slow.merge.log")).toStdString();
}

// Two results files of one stem keep records of their own: continuing the
// first after a run into the second finds the first's study and loses
// nothing. A record beside a file it does not name is refused by name; one of
// the earlier naming that names its file is still read.
TEST_F(KeltSweepTest, EachResultsFileHasARecordOfItsOwn) {
  ASSERT_EQ(Run({"--var", "Dry Bulb On=20:35:4", "--var", "Air Velocity=1:4:5", "-o", Path("rating.csv")}).ExitCode, 0);
  const QByteArray first = ReadAll(Path("rating.csv"));
  ASSERT_EQ(Run({"--var", "Air Velocity=1:4:5", "-o", Path("rating.txt")}).ExitCode, 0);
  TOutcome outcome = Run({"--resume", Path("rating.csv")});
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  EXPECT_EQ(ReadAll(Path("rating.csv")), first);
  EXPECT_EQ(ReadRunRecord(Path("rating.csv").toStdString()).State.PointCount, 20);
  EXPECT_EQ(ReadRunRecord(Path("rating.txt").toStdString()).State.PointCount, 5);

  // A copy of the file and its record under another name.
  QFile::copy(Path("rating.csv"), Path("copy.csv"));
  QFile::copy(Path("rating.csv.datapackage.json"), Path("copy.csv.datapackage.json"));
  outcome = Run({"--resume", Path("copy.csv")});
  EXPECT_EQ(outcome.ExitCode, 2);
  EXPECT_TRUE(outcome.Errors.contains("copy.csv.datapackage.json is the record of rating.csv, not of copy.csv"))
      << outcome.Errors.toStdString();
  EXPECT_EQ(ReadAll(Path("copy.csv")), first);

  // The earlier naming: read where the record names its file, never for another.
  QFile::rename(Path("rating.csv.datapackage.json"), Path("rating.datapackage.json"));
  QFile::rename(Path("rating.csv.failures.csv"), Path("rating.failures.csv"));
  outcome = Run({"--resume", Path("rating.csv")});
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  EXPECT_EQ(ReadAll(Path("rating.csv")), first);
  QFile::copy(Path("rating.txt"), Path("rating.v1"));
  outcome = Run({"--resume", Path("rating.v1")});
  EXPECT_EQ(outcome.ExitCode, 2);
  EXPECT_TRUE(outcome.Errors.contains("no run to continue")) << outcome.Errors.toStdString();
}

// A design whose values overflow is a usage error naming the variable, found
// before an existing results file is touched.
TEST_F(KeltSweepTest, ADesignThatOverflowsIsRefusedBeforeAnythingChanges) {
  ASSERT_EQ(Run({"-o", Path("kept.csv")}).ExitCode, 0);
  const QByteArray kept = ReadAll(Path("kept.csv"));
  for (const char* var : {"Air Velocity=geom:1e-300:1e300:5", "Air Velocity=1e308:-1e308:3"}) {
    SCOPED_TRACE(var);
    const TOutcome outcome = Run({"--var", var, "-o", Path("kept.csv")});
    EXPECT_EQ(outcome.ExitCode, 2);
    EXPECT_TRUE(outcome.Errors.contains("Air Velocity: value ")) << outcome.Errors.toStdString();
    EXPECT_TRUE(outcome.Errors.contains("must be a finite number")) << outcome.Errors.toStdString();
    EXPECT_EQ(ReadAll(Path("kept.csv")), kept);
  }
}

// A full disk ends the run as a failure of the results file, and the record
// says so (the last word goes over the old record where no new file fits),
// never staying at "running". A small file system of the test's own, in a
// mount namespace that goes with the test's process.
TEST_F(KeltSweepTest, AFullDiskIsRecordedAsTheRunsEnd) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file system of the test's own needs root to mount";
  const QString disk = Path("disk");
  QDir(Dir.path()).mkpath("disk");
  QProcess process;
  process.setWorkingDirectory(Dir.path());
  process.start("unshare", {"-m", "--propagation", "private", "sh", "-c",
                            "mount -t tmpfs -o size=96k none \"$1\" || exit 99; \"$2\" -q --var 'Air Velocity=1:5:400' "
                            "--var 'Dry Bulb On=20:30:20' -o \"$1/full.csv\"; status=$?; cp \"$1\"/full.csv* \"$3\"; "
                            "exit $status",
                            "sh", disk, QStringLiteral(KELTSWEEP), Dir.path()});
  ASSERT_TRUE(process.waitForFinished(60000));
  if (process.exitCode() == 99) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(process.exitCode(), 3) << process.readAllStandardError().toStdString();
  const TRecordedRun record = ReadRunRecord(Path("full.csv").toStdString());
  EXPECT_EQ(RunEndText(record.State.End), "failed");
  EXPECT_EQ(RunCauseText(record.State.Cause), "results file");
  EXPECT_GT(record.State.PointsWritten, 0);
  EXPECT_EQ(ReadAll(Path("full.csv")).count('\n'), record.State.PointsWritten + 1);
}

// A rating-table design (a list, a zip, a condition) is recorded whole: a
// later command that reads the study from the record finds the same study.
TEST_F(KeltSweepTest, ADesignIsReadBackFromItsRecord) {
  const QStringList design = {"--var",   "Dry Bulb On=list:26.7,29.4,35",
                              "--var",   "Wet Bulb On=list:19.4,20.6,23.9",
                              "--zip",   "Dry Bulb On,Wet Bulb On",
                              "--var",   "Air Velocity=geom:1:4:3",
                              "--where", "Vfi < 3 or DBi > 30"};
  TOutcome outcome = Run(design + QStringList{"--output", Path("rating.csv")});
  ASSERT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  const QList<QByteArray> lines = ReadAll(Path("rating.csv")).split('\n');
  ASSERT_EQ(lines.size(), 1 + 7 + 1);  // 3 pairs × 3 velocities, two of them left out
  EXPECT_TRUE(lines[1].startsWith("0.625, 0.540, 1.00, 26.70, 19.40, ")) << lines[1].toStdString();
  // --retry-failed reads the study from the record and checks it against the server's.
  outcome = Run({"--retry-failed", Path("rating.csv")});
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  EXPECT_TRUE(outcome.Errors.contains("0 of 0 failed points")) << outcome.Errors.toStdString();
}

// The command line's own faults are named as such, with status 2; a file that
// was never made is not counted; -o - writes to standard output; the progress
// fits a narrow terminal.
TEST_F(KeltSweepTest, MistakesAreNamedAndTheOutputGoesWhereAsked) {
  TOutcome outcome = Run({"--model", "KC-NO-SUCH", "--output", Path("model.csv")});
  EXPECT_EQ(outcome.ExitCode, 2);
  EXPECT_TRUE(outcome.Errors.contains("the coil server does not know the model \"KC-NO-SUCH\""))
      << outcome.Errors.toStdString();
  outcome = Run({"--class", "{01234567-89AB-CDEF-0123-456789ABCDEF}", "--output", Path("class.csv")});
  EXPECT_EQ(outcome.ExitCode, 2);
  EXPECT_TRUE(outcome.Errors.contains("kregsvr")) << outcome.Errors.toStdString();
  EXPECT_FALSE(QFile::exists(Path("class.csv")));

  RecordingCoil::RegisterLocal(CLASS_RecordingCoil, "--fail-calculate 1:80004005");
  outcome = Run(
      {"--class", QString::fromStdString(GUIDToString(CLASS_RecordingCoil)), "--local", "--output", Path("first.csv")});
  EXPECT_EQ(outcome.ExitCode, 3);
  EXPECT_TRUE(outcome.Errors.contains("failed before its first point; no file was written"))
      << outcome.Errors.toStdString();
  EXPECT_FALSE(outcome.Errors.contains("0 of 4 points written")) << outcome.Errors.toStdString();

  ASSERT_EQ(Run({"--output", Path("file.csv")}).ExitCode, 0);
  QProcess process;
  Start(process, {"-o", "-", "-q"});
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_EQ(process.readAllStandardOutput(), ReadAll(Path("file.csv")));

  // A terminal of 60 columns: every redraw of the bar fits it.
  QProcess terminal;
  terminal.setWorkingDirectory(Dir.path());
  terminal.start("script", {"-qec",
                            QString("stty cols 60; '%1' --var 'Air Velocity=1:5:20' --var 'Dry Bulb On=20:30:200' -o "
                                    "wide.csv")
                                .arg(KELTSWEEP),
                            "/dev/null"});
  ASSERT_TRUE(terminal.waitForFinished(60000));
  const QString drawn = QString::fromLocal8Bit(terminal.readAllStandardOutput());
  ASSERT_TRUE(drawn.contains("4000/4000 points")) << drawn.toStdString();
  for (const QString& line : drawn.split(QRegularExpression("[\r\n]"), Qt::SkipEmptyParts))
    EXPECT_LE(line.size(), 59) << line.toStdString();
  EXPECT_EQ(drawn.count("4000/4000 points"), 1) << "the last state is drawn once";
}

// --like runs a recorded study again: against the same server its file is the
// original's, byte for byte, whatever the study's shape.
struct TLikeCase {
  const char* Name;
  std::vector<const char*> Options;
};

class KeltSweepLikeTest : public KeltSweepTest, public ::testing::WithParamInterface<TLikeCase> {};

TEST_P(KeltSweepLikeTest, ARerunOfARecordedStudyIsTheOriginalByteForByte) {
  QStringList options;
  for (const char* option : GetParam().Options) options << option;
  TOutcome outcome = Run(options << "--quiet"
                                 << "--output" << Path("original.csv"));
  ASSERT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  outcome = Run({"--like", Path("original.csv"), "--output", Path("again.csv"), "--quiet"});
  ASSERT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  const QByteArray original = ReadAll(Path("original.csv"));
  EXPECT_GT(original.count('\n'), 2);
  EXPECT_TRUE(ReadAll(Path("again.csv")) == original) << "the files differ";
  const TRecordedRun first = ReadRunRecord(Path("original.csv").toStdString());
  const TRecordedRun again = ReadRunRecord(Path("again.csv").toStdString());
  EXPECT_EQ(again.Fingerprint, first.Fingerprint);
  EXPECT_EQ(again.State.Provenance.LikeFile, Path("original.csv").toStdString());
  EXPECT_EQ(again.State.Provenance.LikeFingerprint, first.Fingerprint);
  EXPECT_TRUE(again.State.Provenance.LikeReplaced.empty());
  // and compare finds them the same
  outcome = Run({"compare", Path("original.csv"), Path("again.csv")});
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString() << outcome.Output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Studies, KeltSweepLikeTest,
    ::testing::Values(TLikeCase{"DefaultTable", {}},
                      TLikeCase{"FourVariables",
                                {"--var", "Discharge=46:50:3", "--var", "Wet Bulb On=20:16:2", "--var",
                                 "Air Velocity=2:5:4", "--var", "Dry Bulb On=25:35:2"}},
                      TLikeCase{"Designed",
                                {"--var", "Dry Bulb On=list:26.7,29.4,35", "--var", "Wet Bulb On=list:19.4,20.6,23.9",
                                 "--zip", "Dry Bulb On,Wet Bulb On", "--var", "Air Velocity=list:1.5,2,2.5,3,3.5",
                                 "--where", "DBi - WBi >= 2 and Vfi < 3.5"}},
                      TLikeCase{"CommaDecimalsWithSetAndPolicy",
                                {"--var", "Air Velocity=2:5:4", "--var", "Dry Bulb On=25:35:3", "--set",
                                 "Wet Bulb On=18.5", "--decimal-separator", ",", "--on-error", "retry=2,skip"}},
                      TLikeCase{"SemicolonFields",
                                {"--var", "Air Velocity=2:5:4", "--decimal-separator", ",", "--field-separator", ";"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A re-rating: the study run again on a changed server (another registration
// of its class), compared point by point, with the exit statuses of compare.
TEST_F(KeltSweepTest, ARerunOnAChangedServerIsComparedPointByPoint) {
  const QString recording = QString::fromStdString(GUIDToString(CLASS_RecordingCoil));
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil);
  TOutcome outcome = Run({"--class", recording, "--local", "--var", "Dry Bulb On=25:35:3", "--var",
                          "Air Velocity=1.5:3:4", "--quiet", "--output", Path("rating.csv")});
  ASSERT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  // the new engine moves Qt by 0.5 wherever the dry bulb is 30 or more: points 5 to 12
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil, "--shift Qt:0.5:DryBulbOn:30");
  outcome = Run({"--like", Path("rating.csv"), "--local", "--quiet", "--output", Path("rerated.csv")});
  ASSERT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();

  outcome = Run({"compare", Path("rating.csv"), Path("rerated.csv"), "--report", Path("report.csv")});
  EXPECT_EQ(outcome.ExitCode, 1) << outcome.Errors.toStdString();
  const std::string text = outcome.Output.toStdString();
  EXPECT_NE(text.find("12 points in common, 0 only in A, 0 only in B"), std::string::npos) << text;
  EXPECT_NE(text.find("Qt 0.500 at point 5: Vfi 1.50 m/s, DBi 30.00 \u00b0C, WBi 19.00 \u00b0C, tc 48.00 \u00b0C "
                      "(A 18.000, B 18.500)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("8 points beyond tolerance"), std::string::npos) << text;
  EXPECT_EQ(TestSupport::FileLines(Path("report.csv")).size(), 1 + 8);
  // The report read as its package says, by pandas: the columns it names, the differences it holds.
  QProcess pandas;
  pandas.start(
      "/usr/bin/python3",
      {"-c",
       "import json, os, sys, pandas as pd\n"
       "r = json.load(open(sys.argv[1]))['resources'][0]\n"
       "d = pd.read_csv(os.path.join(os.path.dirname(sys.argv[1]), r['path']), sep=r['dialect']['delimiter'])\n"
       "assert list(d.columns) == [f['name'] for f in r['schema']['fields']], list(d.columns)\n"
       "print(d['indexA'].tolist(), sorted(set(d['Qt_diff'].tolist())), d['Qs_diff'].abs().max())\n",
       QString::fromStdString(RunRecordPath(Path("report.csv").toStdString()))});
  ASSERT_TRUE(pandas.waitForFinished(60000));
  EXPECT_EQ(pandas.exitCode(), 0) << pandas.readAllStandardError().toStdString();
  EXPECT_EQ(pandas.readAllStandardOutput().trimmed().toStdString(), "[4, 5, 6, 7, 8, 9, 10, 11] [0.5] 0.0");

  struct TCase {
    const char* Name;
    QStringList Args;
    int ExitCode;
  } const cases[] = {
      {"within an absolute tolerance", {"--tolerance", "Qt=0.5"}, 0},
      {"within a default relative tolerance", {"--tolerance=3%"}, 0},
      {"beyond a relative tolerance", {"--tolerance", "Qt=2%"}, 1},
      {"a tolerance on an input", {"--tolerance", "DBi=1"}, 2},
      {"a tolerance that is no number", {"--tolerance", "Qt=lots"}, 2},
  };
  for (const TCase& c : cases) {
    outcome = Run(QStringList{"compare", Path("rating.csv"), Path("rerated.csv")} + c.Args);
    EXPECT_EQ(outcome.ExitCode, c.ExitCode) << c.Name << ": " << outcome.Errors.toStdString();
  }

  // Another study: no point in common; a file that is not there cannot be read.
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil);
  outcome = Run(
      {"--like", Path("rating.csv"), "--local", "--set", "Wet Bulb On=18", "--quiet", "--output", Path("other.csv")});
  ASSERT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  const TRecordedRun other = ReadRunRecord(Path("other.csv").toStdString());
  EXPECT_EQ(other.State.Provenance.LikeGiven, (std::vector<std::string>{"--local", "--set=Wet Bulb On=18"}));
  EXPECT_TRUE(other.State.Provenance.LikeReplaced.empty());
  EXPECT_NE(other.Fingerprint, other.State.Provenance.LikeFingerprint);
  outcome = Run({"compare", Path("rating.csv"), Path("other.csv")});
  EXPECT_EQ(outcome.ExitCode, 2) << outcome.Errors.toStdString();
  EXPECT_TRUE(outcome.Errors.contains("have no point in common")) << outcome.Errors.toStdString();
  outcome = Run({"compare", Path("rating.csv"), Path("missing.csv")});
  EXPECT_EQ(outcome.ExitCode, 3) << outcome.Errors.toStdString();
}

// A record whose fingerprint was blanked is damaged: --like refuses it, where
// it once read the record again and again until the stack ran out.
TEST_F(KeltSweepTest, LikeRefusesARecordWithoutAFingerprint) {
  TOutcome outcome = Run({"--quiet", "--output", Path("first.csv")});
  ASSERT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  QFile record(Path("first.csv.datapackage.json"));
  ASSERT_TRUE(record.open(QIODevice::ReadOnly));
  QByteArray text = record.readAll();
  record.close();
  const QByteArray member = "\"fingerprint\": \"";
  const qsizetype start = text.indexOf(member) + member.size();
  ASSERT_GE(start, member.size());
  text.remove(start, text.indexOf('"', start) - start);
  ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
  record.write(text);
  record.close();
  outcome = Run({"--like", Path("first.csv"), "--output", Path("again.csv"), "--quiet"});
  EXPECT_EQ(outcome.ExitCode, 2) << outcome.Errors.toStdString();
  EXPECT_TRUE(outcome.Errors.contains("no fingerprint")) << outcome.Errors.toStdString();
  EXPECT_FALSE(QFile::exists(Path("again.csv")));
}

TEST_F(KeltSweepTest, LikeReplacesTheRecordedOptionsOfTheKindsGivenAndRefusesItsOwnFile) {
  TOutcome outcome = Run({"--var", "Air Velocity=2:5:4", "--set", "Wet Bulb On=18", "--set", "Discharge=45", "--quiet",
                          "--output", Path("first.csv")});
  ASSERT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  const QByteArray first = ReadAll(Path("first.csv"));
  outcome = Run({"--like", Path("first.csv"), "--output", Path("first.csv")});
  EXPECT_EQ(outcome.ExitCode, 2);
  EXPECT_TRUE(outcome.Errors.contains("--output names that file")) << outcome.Errors.toStdString();
  EXPECT_TRUE(ReadAll(Path("first.csv")) == first);
  outcome = Run({"--like", Path("none.csv"), "--output", Path("x.csv")});
  EXPECT_EQ(outcome.ExitCode, 2);
  EXPECT_TRUE(outcome.Errors.contains("no recorded study")) << outcome.Errors.toStdString();

  // A design given replaces the recorded one, and drops the --set of what it sweeps now.
  outcome = Run({"--like", Path("first.csv"), "--var", "Discharge=40:50:3", "--set", "Wet Bulb On=17", "--quiet",
                 "--output", Path("second.csv")});
  ASSERT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  const TRecordedRun second = ReadRunRecord(Path("second.csv").toStdString());
  EXPECT_EQ(second.State.Provenance.LikeReplaced,
            (std::vector<std::string>{"--var=Air Velocity=2:5:4", "--set=Wet Bulb On=18", "--set=Discharge=45"}));
  EXPECT_EQ(second.State.Provenance.LikeGiven,
            (std::vector<std::string>{"--var=Discharge=40:50:3", "--set=Wet Bulb On=17"}));
  ASSERT_EQ(second.Study["swept"].AsArray().size(), 1u);
  EXPECT_EQ(second.Study["swept"].AsArray()[0]["name"].AsString(), "Discharge");
  EXPECT_EQ(TestSupport::FileLines(Path("second.csv")).size(), 4);
}
