// keltsweep side by side in one run, on a 20^4 sweep (160,000 points) of the
// bundled coil server: the server calls alone in this process, then keltsweep
// with one and two in-process objects, and with one and two local servers;
// then keltsweep's peak memory at 10^4 and 10^6 points.
// The in-process figures are each the best of three runs.
// Goals: --jobs 2 at least 1.8 times the point rate of --jobs 1; --jobs 1
// within 1.05 times the server calls alone; memory that does not grow with
// the point count.
//
//   keltsweep_bench [--quick]     (--quick: 10^4 points in place of 10^6)
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ChildProcess.h"
#include "bench/SweepCalls.h"
#include "platform/com/ComServer.h"
#include "server/CoKeltCoil.h"
#include "server/KeltCoilIds.h"

namespace {

using TClock = std::chrono::steady_clock;

using TRun = TChildRun;

TRun RunKeltSweep(std::vector<std::string> args, const std::string& folder) {
  args.insert(args.begin(), KELTSWEEP);
  return RunChild(args, folder);
}

TLoopVars Table20x4() {
  TLoopVars vars = DefaultLoopVars();
  for (int i = 0; i < LoopVarCount; ++i) vars[i].Count = 20, vars[i].Order = i + 1;
  return vars;
}

const std::vector<std::string> Vars20x4 = {"--var", "Air Velocity=2:5:20",  "--var", "Dry Bulb On=25:35:20",
                                           "--var", "Wet Bulb On=16:20:20", "--var", "Discharge=46:50:20"};

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  QTemporaryDir configHome, work;
  setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
  const std::string folder = work.path().toStdString();

  // The bundled server both ways: in-process (Apartment) and as a local server.
  void* library = dlopen(KELT_COIL_SERVER, RTLD_NOW | RTLD_LOCAL);
  if (!library || FAILED(reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"))())) {
    std::fprintf(stderr, "keltsweep_bench: cannot register %s\n", KELT_COIL_SERVER);
    return 1;
  }
  OleCheck(RegisterLocalServer(CLASS_KeltCoil, "bundled", std::string("\"") + KELT_COIL_SERVER_EXE + "\""));

  constexpr double points = 160000;
  CoInitialize();
  // The in-process figures are the best of three: this machine's noise between
  // runs is larger than the differences the goals are about.
  constexpr int tries = 3;
  double alone = 1e300;
  for (int t = 0; t < tries; ++t) {
    ComPtr<IKeltCoil> coil = CoKeltCoil::Create();
    const auto start = TClock::now();
    RunServerCallsAlone(*coil.Get(), Table20x4());
    alone = std::min(alone, std::chrono::duration<double>(TClock::now() - start).count());
  }
  CoUninitialize();
  std::printf("%-34s %8.2f s  %9.0f points/s  %7.1f us/point\n", "server calls alone (in-process)", alone,
              points / alone, alone / points * 1e6);

  struct TCase {
    const char* Name;
    std::vector<std::string> Extra;
  } cases[] = {
      {"keltsweep --jobs 1", {"--jobs", "1"}},
      {"keltsweep --jobs 2", {"--jobs", "2"}},
      {"keltsweep --local --jobs 1", {"--local", "--jobs", "1"}},
      {"keltsweep --local --jobs 2", {"--local", "--jobs", "2"}},
  };
  double seconds[4] = {};
  for (int i = 0; i < 4; ++i) {
    std::vector<std::string> args = Vars20x4;
    args.insert(args.end(), {"--quiet", "--output", "bench.csv"});
    args.insert(args.end(), cases[i].Extra.begin(), cases[i].Extra.end());
    const bool local = i >= 2;
    TRun run;
    for (int t = 0; t < (local ? 1 : tries); ++t) {
      const TRun one = RunKeltSweep(args, folder);
      if (one.Status != 0) {
        std::fprintf(stderr, "keltsweep_bench: %s exited with %d\n", cases[i].Name, one.Status);
        return 1;
      }
      if (t == 0 || one.Seconds < run.Seconds) run = one;
    }
    seconds[i] = run.Seconds;
    std::printf("%-34s %8.2f s  %9.0f points/s  %7.1f us/point  peak %ld KiB\n", cases[i].Name, run.Seconds,
                points / run.Seconds, run.Seconds / points * 1e6, run.PeakKb);
  }
  std::printf("--jobs 1 / server calls alone:        %.3f (goal <= 1.05)\n", seconds[0] / alone);
  std::printf("--jobs 2 rate / --jobs 1 rate:        %.2f (goal >= 1.8)\n", seconds[0] / seconds[1]);
  std::printf("local --jobs 2 rate / local --jobs 1: %.2f\n", seconds[2] / seconds[3]);
  std::printf("local / in-process, --jobs 1:         %.2f\n", seconds[2] / seconds[0]);

  // Memory: the same program at 10^4 and 10^6 points, one and two jobs.
  const std::vector<std::pair<const char*, std::vector<std::string>>> sizes = {
      {"10^4 points", {"--var", "Air Velocity=2:5:100", "--var", "Dry Bulb On=25:35:100"}},
      {quick ? "10^4 points (again)" : "10^6 points",
       quick ? std::vector<std::string>{"--var", "Air Velocity=2:5:100", "--var", "Dry Bulb On=25:35:100"}
             : std::vector<std::string>{"--var", "Air Velocity=2:5:1000", "--var", "Dry Bulb On=25:35:1000"}},
  };
  for (const char* jobs : {"1", "2"}) {
    for (const auto& [name, vars] : sizes) {
      std::vector<std::string> args = vars;
      args.insert(args.end(), {"--quiet", "--output", "memory.csv", "--jobs", jobs});
      const TRun run = RunKeltSweep(args, folder);
      std::printf("peak RSS, %-12s --jobs %s:       %6ld KiB  (%.1f s, exit %d)\n", name, jobs, run.PeakKb, run.Seconds,
                  run.Status);
    }
  }
  return 0;
}
