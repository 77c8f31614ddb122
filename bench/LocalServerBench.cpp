// A local server costs a round trip per call. Measured with the bundled coil
// server, registered both ways under its one class (in-process wins unless the
// caller asks for a local server):
//   RoundTrip/0, /1      one get_DryBulbOn in-process and local; median and p99
//                        per call as counters. Goal: local median <= 5 us.
//   SweepPerPoint/0, /1  the sweep engine writing a 9^4 results file (about 17
//                        calls a point). Goal: local <= 2x in-process per point;
//                        the ratio is printed after the run.
//
//   local_server_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ComServer.h"
#include "KeltCoilProxy.h"
#include "Sweep.h"

namespace {

constexpr int PointsPerVariable = 9;
constexpr double Points = 9.0 * 9 * 9 * 9;

ComPtr<IKeltCoil> Create(bool local) {
  ComPtr<IKeltCoil> coil;
  OleCheck(CoCreateInstance(CLASS_KeltCoil, nullptr, local ? CLSCTX_LOCAL_SERVER : CLSCTX_INPROC_SERVER, IKeltCoil::Iid,
                            coil.PutVoid()));
  return coil;
}

void RoundTrip(benchmark::State& state) {
  ComPtr<IKeltCoil> coil = Create(state.range(0) != 0);
  std::vector<double> times;
  times.reserve(1 << 20);
  double value = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    coil->get_DryBulbOn(&value);
    const auto end = std::chrono::steady_clock::now();
    if (times.size() < times.capacity())
      times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["median_us"] = times[times.size() / 2];
    state.counters["p99_us"] = times[times.size() * 99 / 100];
  }
  state.SetLabel(state.range(0) ? "local" : "in-process");
}

void SweepPerPoint(benchmark::State& state) {
  const bool local = state.range(0) != 0;
  ComPtr<IKeltCoil> coil = Create(local);
  TLoopVars vars = DefaultLoopVars();
  for (int i = 0; i < LoopVarCount; ++i) vars[i].Count = PointsPerVariable, vars[i].Order = i + 1;
  TQuietSweepSink progress;
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/Results.csv").toStdString();
  for (auto _ : state) {
    TSweep sweep({vars, path, '.', coil}, progress);
    if (sweep.Run().PointsWritten != static_cast<int32_t>(Points)) state.SkipWithError("wrong point count");
  }
  state.counters["per_point"] =
      benchmark::Counter(Points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(local ? "local" : "in-process");
}

// Times the sweep once more outside the framework, for the ratio line.
double SecondsPerPoint(bool local) {
  ComPtr<IKeltCoil> coil = Create(local);
  TLoopVars vars = DefaultLoopVars();
  for (int i = 0; i < LoopVarCount; ++i) vars[i].Count = PointsPerVariable, vars[i].Order = i + 1;
  TQuietSweepSink progress;
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/Results.csv").toStdString();
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    TSweep sweep({vars, path, '.', coil}, progress);
    sweep.Run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / Points);
  }
  return best;
}

}  // namespace

BENCHMARK(RoundTrip)->Arg(0)->Arg(1)->MinTime(1.0);
BENCHMARK(SweepPerPoint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  QTemporaryDir configHome;
  ::setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
  CoInitialize();
  RegisterKeltCoilInterface();
  void* server = ::dlopen(KELT_COIL_SERVER, RTLD_NOW | RTLD_LOCAL);
  auto registerServer = server ? reinterpret_cast<HRESULT (*)()>(::dlsym(server, "DllRegisterServer")) : nullptr;
  if (!registerServer || FAILED(registerServer())) return 1;
  if (FAILED(RegisterLocalServer(CLASS_KeltCoil, "bench", std::string("\"") + KELT_COIL_SERVER_EXE + "\""))) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double inproc = SecondsPerPoint(false), local = SecondsPerPoint(true);
  std::printf("sweep per point (best of 3): in-process %.2f us, local %.2f us, local/in-process %.2f (goal <= 2)\n",
              inproc * 1e6, local * 1e6, local / inproc);
  CoUninitialize();
  return 0;
}
