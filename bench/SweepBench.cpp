// The cost of a 20^4 sweep (160,000 points) with the bundled coil server, per
// point: (a) the server calls of the sweep alone, (b) the sweep engine writing
// the results file, (c) the main window's run with its progress bar and event
// processing (offscreen platform), with one job and with two. Goals: (c) with
// one job at most 1.1 times (a); with two jobs at least 1.8 times the point
// rate of one.
//
//   sweep_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

#include "app/Application.h"
#include "app/CtrlMain.h"
#include "bench/SweepCalls.h"
#include "server/CoKeltCoil.h"
#include "sweep/Sweep.h"
#include "ui_CtrlMain.h"

namespace {

constexpr int PointsPerVariable = 20;
constexpr double Points = 160000.0;

TLoopVars FullTable() {
  TLoopVars vars = DefaultLoopVars();
  for (int i = 0; i < LoopVarCount; ++i) {
    vars[i].Count = PointsPerVariable;
    vars[i].Order = i + 1;
  }
  return vars;
}

void Report(benchmark::State& state) {
  state.counters["per_point"] =
      benchmark::Counter(Points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// (a) The same server calls as the sweep makes, in the same order, without
// formatting, writing, progress or events.
void ServerCallsAlone(benchmark::State& state) {
  ComPtr<IKeltCoil> coil = CoKeltCoil::Create();
  const TLoopVars vars = FullTable();
  for (auto _ : state) RunServerCallsAlone(*coil.Get(), vars);
  Report(state);
}

// (b) The sweep engine writing the results file; with the argument 0, without
// bringing the file and its record to the disk at each checkpoint (about once
// a second and at the end): what durability costs.
void EngineWritingTheFile(benchmark::State& state) {
  ComPtr<IKeltCoil> coil = CoKeltCoil::Create();
  TQuietSweepSink progress;
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/Results.csv").toStdString();
  for (auto _ : state) {
    TSweepSettings inputs(FullTable(), path, '.', coil);
    inputs.Durable = state.range(0) != 0;
    const TSweepResult result = TSweep(std::move(inputs), progress).Run();
    if (result.End != TSweepEnd::seFinished || result.PointsWritten != static_cast<int32_t>(Points))
      state.SkipWithError("the run did not write every point");
  }
  Report(state);
}

// (c) The main window's "Loop": progress bar and event processing after each
// point with one job; with more, the jobs' objects work on threads of their own.
void WindowRun(benchmark::State& state) {
  TControlForm form;
  form.show();
  auto& ui = *form.Form();
  ui.JobsEd->setMaximum(std::max(ui.JobsEd->maximum(), static_cast<int>(state.range(0))));
  ui.JobsEd->setValue(static_cast<int>(state.range(0)));
  for (int i = 0; i < LoopVarCount; ++i) ui.LoopList->item(i)->setCheckState(Qt::Checked);
  form.SetLoopVars(FullTable());  // the ticks above renumbered the orders
  ui.DataFileNameEd->setText("BenchResults");
  form.ConnectBtnClick();
  for (auto _ : state) {
    form.LoopBtnClick();
    if (form.StatusText() != "Ready... (160000 Points)") state.SkipWithError(form.StatusText().toStdString().c_str());
  }
  QFile::remove(QString::fromStdString(form.ResultsPath()));
  Report(state);
}

}  // namespace

BENCHMARK(ServerCallsAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WindowRun)->ArgName("jobs")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(EngineWritingTheFile)->ArgName("durable")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  QTemporaryDir configHome;
  ::setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TApplication app(argc, argv);
  void* server = ::dlopen(KELT_COIL_SERVER, RTLD_NOW | RTLD_LOCAL);
  auto registerServer = server ? reinterpret_cast<HRESULT (*)()>(::dlsym(server, "DllRegisterServer")) : nullptr;
  if (!registerServer || FAILED(registerServer())) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
