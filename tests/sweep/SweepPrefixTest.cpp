// However many objects work side by side, in-process or each in a server
// process of its own, a run that is stopped or fails leaves the points 0 ... k−1
// of the sweep as whole lines: the same bytes as the first k lines of the
// whole run.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/com/ComServer.h"
#include "server/CoKeltCoil.h"
#include "sweep/Sweep.h"
#include "tests/common/TestSupport.h"
#include "tests/sweep/StopAtSink.h"

namespace {

std::string ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

// The first `lines` lines of a file's text (the header and points), each with its line end.
std::string Prefix(const std::string& text, int lines) {
  size_t end = 0;
  for (int i = 0; i < lines; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// 5 × 5 × 4 points over three levels.
constexpr int32_t Points = 100;
TLoopVars Table() {
  TLoopVars vars = DefaultLoopVars();
  vars[1].Order = 2, vars[1].Count = 5;
  vars[2].Order = 3, vars[2].Count = 4;
  vars[0].Count = 5;
  return vars;
}

enum class TServer { svInProcess, svLocal };

void RegisterBundledServer(TServer server) {
  TestSupport::ClearSettings();
  if (server == TServer::svLocal) {
    OleCheck(RegisterLocalServer(CLASS_KeltCoil, "bundled", std::string("\"") + KELT_COIL_SERVER_EXE + "\""));
    return;
  }
  void* library = ::dlopen(KELT_COIL_SERVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  OleCheck(reinterpret_cast<HRESULT (*)()>(::dlsym(library, "DllRegisterServer"))());
}

TSweepSettings Inputs(const std::string& path, int jobs) {
  TSweepSettings inputs;
  inputs.Vars = Table();
  inputs.Path = path;
  inputs.NewCoil = [] { return CoKeltCoil::Create(); };
  inputs.Jobs = jobs;
  inputs.BlockPoints = 4;  // blocks smaller than a level: jobs interleave within one
  return inputs;
}

struct TCase {
  TServer Server;
  int Jobs;
};

class SweepPrefixTest : public ::testing::TestWithParam<TCase> {
protected:
  void SetUp() override {
    CoInitialize();
    RegisterBundledServer(GetParam().Server);
    TQuietSweepSink quiet;
    TSweepSettings inputs = Inputs(Path("whole.csv"), 1);
    ASSERT_EQ(TSweep(std::move(inputs), quiet).Run().End, TSweepEnd::seFinished);
    Whole = ReadAll(QString::fromStdString(Path("whole.csv")));
    ASSERT_EQ(std::count(Whole.begin(), Whole.end(), '\n'), 1 + Points);
  }
  void TearDown() override { CoUninitialize(); }
  std::string Path(const char* name) const { return (Dir.path() + "/" + name).toStdString(); }

  QTemporaryDir Dir;
  std::string Whole;
};

}  // namespace

TEST_P(SweepPrefixTest, AStoppedRunIsAPrefixOfTheWholeRun) {
  int32_t fewest = Points;
  for (int32_t stopAt : {1, 3, 4, 5, 17, 40, Points - 1, Points}) {
    SCOPED_TRACE(stopAt);
    TStopAt sink(stopAt);
    const TSweepResult result = TSweep(Inputs(Path("stopped.csv"), GetParam().Jobs), sink).Run();
    ASSERT_NE(result.End, TSweepEnd::seFailed) << result.ErrorMessage();
    const std::string file = ReadAll(QString::fromStdString(Path("stopped.csv")));
    EXPECT_EQ(file, Prefix(Whole, 1 + result.PointsWritten)) << "written " << result.PointsWritten;
    if (GetParam().Jobs == 1) {
      EXPECT_EQ(result.PointsWritten, stopAt) << "one job stops after the point in progress";
    }
    if (result.PointsWritten < Points) {
      EXPECT_EQ(result.End, TSweepEnd::seStopped);
    }
    fewest = std::min(fewest, result.PointsWritten);
  }
  EXPECT_LT(fewest, Points) << "no stop came before the end: nothing was tested";
}

TEST_P(SweepPrefixTest, UnstoppedRunWritesTheWholeFile) {
  TQuietSweepSink quiet;
  const TSweepResult result = TSweep(Inputs(Path("all.csv"), GetParam().Jobs), quiet).Run();
  EXPECT_EQ(result.End, TSweepEnd::seFinished) << result.ErrorMessage();
  EXPECT_EQ(result.PointsWritten, Points);
  EXPECT_EQ(ReadAll(QString::fromStdString(Path("all.csv"))), Whole);
}

// A disk that fills in the middle of a block: the file is cut back to its last
// whole line and the count reported is the count on disk.
TEST_P(SweepPrefixTest, AFullDiskLeavesWholeLinesCounted) {
  // The limit holds for every file: the record beside the results must fit under it.
  const qint64 record = QFileInfo(QString::fromStdString(RunRecordPath(Path("whole.csv")))).size();
  ASSERT_GT(record, 0);
  int fits = 0;
  while (static_cast<qint64>(Prefix(Whole, 1 + fits).size()) < record + 64) ++fits;
  ASSERT_LE(fits, Points - 10) << "the record is too big for this table";
  // (whole lines that fit, bytes of the next line that fit too)
  for (auto [linesFit, partial] : {std::pair{fits, 5}, {fits + 3, 20}, {fits + 8, 0}, {Points - 1, 30}}) {
    SCOPED_TRACE(linesFit);
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = static_cast<rlim_t>(Prefix(Whole, 1 + linesFit).size() + partial);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    TQuietSweepSink quiet;
    TSweepSettings inputs = Inputs(Path("full.csv"), GetParam().Jobs);
    inputs.BlockPoints = 8;
    const TSweepResult result = TSweep(std::move(inputs), quiet).Run();
    ::setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(result.End, TSweepEnd::seFailed);
    EXPECT_EQ(result.Cause, TSweepCause::scResultsFile) << result.ErrorMessage();
    EXPECT_EQ(result.PointsWritten, linesFit);
    EXPECT_EQ(ReadAll(QString::fromStdString(Path("full.csv"))), Prefix(Whole, 1 + result.PointsWritten));
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, SweepPrefixTest,
                         ::testing::Values(TCase{TServer::svInProcess, 1}, TCase{TServer::svInProcess, 2},
                                           TCase{TServer::svInProcess, 3}, TCase{TServer::svLocal, 1},
                                           TCase{TServer::svLocal, 2}, TCase{TServer::svLocal, 3}),
                         [](const auto& info) {
                           return std::string(info.param.Server == TServer::svLocal ? "Local" : "InProcess") +
                                  std::to_string(info.param.Jobs) + "Jobs";
                         });

// The cause of a failure comes from the error's type and code, never its text.
TEST(SweepCauseTest, CauseFollowsTheErrorsTypeAndCode) {
  struct {
    const char* Name;
    std::function<void()> Raise;
    TSweepCause Cause;
  } cases[] = {
      {"file", [] { throw EInOutError("Cannot write"); }, TSweepCause::scResultsFile},
      {"count of one", [] { throw EMathError("Floating point division by zero"); }, TSweepCause::scUsage},
      {"too many points", [] { throw ESweepUsage("too many"); }, TSweepCause::scUsage},
      {"one thread only", [] { throw EOleSysError("x", RPC_E_WRONG_THREAD); }, TSweepCause::scUsage},
      {"server died", [] { throw EOleSysError("x", HResultFromWin32(RPC_S_CALL_FAILED)); }, TSweepCause::scServerGone},
      {"disconnected", [] { throw EOleSysError("x", RPC_E_DISCONNECTED); }, TSweepCause::scServerGone},
      {"server refused a call", [] { throw EOleSysError("The remote procedure call failed.", E_FAIL); },
       TSweepCause::scServerCall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      c.Raise();
    } catch (...) {
      EXPECT_EQ(CurrentSweepCause(), c.Cause);
    }
  }
}
