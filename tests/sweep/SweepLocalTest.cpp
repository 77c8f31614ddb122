// The same sweep through an in-process and a local server: the same calls in
// the same order, and the same results file byte for byte.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QFile>
#include <QTemporaryDir>

#include "server/KeltCoilProxy.h"
#include "sweep/Sweep.h"
#include "tests/common/TestSupport.h"
#include "tests/fixtures/RecordingCoil/RecordingCoilTest.h"

namespace {

// A file that cannot be opened reads as the text "<missing>", so a missing results or log file
// makes the comparisons below fail instead of ending the test.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct TRun {
  std::array<bool, 4> Ticks{};  // as the list shows them; the orders decide
  TLoopVars Vars = DefaultLoopVars();
  int FailCall = 0;  // the nth server call fails with E_FAIL; 0 for none
};

// Runs the sweep with the coil; the points, or -1 when the run failed.
int32_t Sweep(const ComPtr<IKeltCoil>& coil, TRun run, const std::string& path) {
  TQuietSweepSink progress;
  // The settings are the loop table, the results path, '.' as the decimal separator and the coil.
  // Progress goes to a sink that shows nothing.
  TSweep sweep({run.Vars, path, '.', coil}, progress);
  const TSweepResult result = sweep.Run();
  // A failed run maps to -1, so a failed run only matches another failed run. Any other end
  // reports the points actually written.
  return result.End == TSweepEnd::seFailed ? -1 : result.PointsWritten;
}

class SweepLocalTest : public ::testing::Test {
protected:
  void SetUp() override {
    // COM starts before the interface is registered. Settings are cleared so nothing left by an
    // earlier test changes this run.
    CoInitialize();
    TestSupport::ClearSettings();
    RegisterKeltCoilInterface();
  }
  void TearDown() override { CoUninitialize(); }
  // Holds the results and log files. QTemporaryDir removes it when the fixture is destroyed.
  QTemporaryDir Dir;
};

}  // namespace

TEST_F(SweepLocalTest, RecordingServerSeesTheSameCallsBothWays) {
  std::vector<std::pair<const char*, TRun>> runs;
  runs.push_back({"default", TRun{{true, false, false, false}}});
  TRun nested{{true, true, false, false}};
  nested.Vars[1].Order = 2;
  runs.push_back({"two nested", nested});
  TRun all{{true, true, true, true}};
  // Three points on every row, with orders 4, 3, 2, 1, so row 3 is the outermost level: 3^4 = 81
  // points.
  for (int i = 0; i < LoopVarCount; ++i) all.Vars[i].Count = 3, all.Vars[i].Order = 4 - i;
  runs.push_back({"all four, reversed order", all});
  TRun failing = all;
  // The same 81-point table with its 60th server call failing, so the failure lands inside the
  // run.
  failing.FailCall = 60;
  runs.push_back({"a call fails mid-run", failing});

  for (const auto& [name, run] : runs) {
    SCOPED_TRACE(name);
    const QString inprocPath = Dir.path() + "/inproc.csv", localPath = Dir.path() + "/local.csv";
    // The recording is reset before each run, so the log holds only this run's calls. The
    // in-process coil is armed with the same failing call as the local server.
    RecordingCoil::Reset();
    if (run.FailCall) RecordingCoil::FailCall(run.FailCall, E_FAIL);
    const int32_t inprocPoints = Sweep(RecordingCoil::Create(), run, inprocPath.toStdString());
    std::string inprocLog;
    // Joined with '\n' line ends so it compares directly with the text of the server's log file.
    for (const std::string& line : RecordingCoil::TakeLog()) inprocLog += line + "\n";

    const QString logPath = Dir.path() + "/local.log";
    // The path is quoted so a temporary directory with spaces stays one argument. "--fail" passes
    // the same call number and error code that the in-process coil was given.
    RecordingCoil::RegisterLocal(CLASS_RecordingCoil,
                                 "--log \"" + logPath.toStdString() + "\"" +
                                     (run.FailCall ? " --fail " + std::to_string(run.FailCall) + ":80004005" : ""));
    int32_t localPoints = 0;
    {
      // The block scope releases the coil, so the server process ends and writes its log before it
      // is read.
      ComPtr<IKeltCoil> coil = CoKeltCoil::Create(CLASS_RecordingCoil);
      // A nonzero process id shows the object lives in a server process of its own.
      ASSERT_NE(CoLocalServerProcessId(coil.Get()), 0);
      localPoints = Sweep(coil, run, localPath.toStdString());
    }  // the server writes its log as it ends

    EXPECT_EQ(localPoints, inprocPoints);
    EXPECT_EQ(localPoints < 0, run.FailCall != 0);
    EXPECT_EQ(ReadAll(logPath).toStdString(), inprocLog);
    // Guards against both logs being empty and so trivially equal.
    EXPECT_GT(inprocLog.size(), 100u);
    EXPECT_EQ(ReadAll(localPath), ReadAll(inprocPath));
  }
}

TEST_F(SweepLocalTest, BundledServerWritesTheSameFileBothWays) {
  // Six points on each of four rows, row 0 outermost: 6^4 = 1296 points.
  TRun run{{true, true, true, true}};
  for (int i = 0; i < LoopVarCount; ++i) run.Vars[i].Count = 6, run.Vars[i].Order = i + 1;
  const QString inprocPath = Dir.path() + "/inproc.csv", localPath = Dir.path() + "/local.csv";

  OleCheck(RegisterLocalServer(CLASS_KeltCoil, "bundled", std::string("\"") + KELT_COIL_SERVER_EXE + "\""));
  {
    ComPtr<IKeltCoil> coil = CoKeltCoil::Create();
    ASSERT_NE(CoLocalServerProcessId(coil.Get()), 0);
    EXPECT_EQ(Sweep(coil, run, localPath.toStdString()), 1296);
  }
  // Calling the library's DllRegisterServer registers the same class in-process. The check below
  // of a zero process id shows the next Create no longer starts a server.
  void* library = ::dlopen(KELT_COIL_SERVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  OleCheck(reinterpret_cast<HRESULT (*)()>(::dlsym(library, "DllRegisterServer"))());
  {
    ComPtr<IKeltCoil> coil = CoKeltCoil::Create();
    ASSERT_EQ(CoLocalServerProcessId(coil.Get()), 0);
    EXPECT_EQ(Sweep(coil, run, inprocPath.toStdString()), 1296);
  }
  const QByteArray local = ReadAll(localPath);
  // One header line plus 1296 point lines, each ending in CRLF.
  EXPECT_EQ(local.count("\r\n"), 1297);
  // A plain truth check avoids printing two large files when they differ.
  EXPECT_TRUE(local == ReadAll(inprocPath)) << "the results files differ";
}
