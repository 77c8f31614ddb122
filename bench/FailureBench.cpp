// keltsweep through a local server that crashes on 1% of its points (the test
// fixture's server, killed at every 100th calculation of its process: a fixed
// set of points in sweep order), with --on-error retry=1, side by side with the
// same run without crashes, 10^5 points each, in one run. Then the cost of a
// replacement alone: starting a server process and making its object, the
// step a crash adds to a point.
// Goals: the crashing run finishes and every line equals the clean run's; one
// server replacement costs at most 50 ms.
//
//   failure_bench [--quick]     (--quick: 10^4 points)
#include <unistd.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ChildProcess.h"
#include "platform/com/ComServer.h"
#include "server/CoKeltCoil.h"
#include "server/KeltCoilProxy.h"
#include "sweep/BesideFiles.h"
#include "sweep/FailedPoints.h"
#include "tests/fixtures/RecordingCoil/RecordingCoil.h"

namespace {

using TClock = std::chrono::steady_clock;

double RunKeltSweep(std::vector<std::string> args, const std::string& folder, int& status) {
  args.insert(args.begin(), KELTSWEEP);
  const TChildRun run = RunChild(args, folder);
  status = run.Status;
  return run.Seconds;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Register(const std::string& options) {
  OleCheck(
      RegisterLocalServer(CLASS_RecordingCoil, "bench",
                          std::string("\"") + RECORDING_COIL_LOCAL + "\"" + (options.empty() ? "" : " " + options)));
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  QTemporaryDir configHome, work;
  setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
  const std::string folder = work.path().toStdString();
  const int inner = quick ? 100 : 1000;
  const double points = 100.0 * inner;
  const std::vector<std::string> table = {
      "--class", GUIDToString(CLASS_RecordingCoil),           "--local", "--quiet", "--var", "Air Velocity=1:5:100",
      "--var",   "Dry Bulb On=20:30:" + std::to_string(inner)};

  int status = 0;
  Register("");
  std::vector<std::string> clean = table;
  clean.insert(clean.end(), {"--output", "clean.csv"});
  const double cleanSeconds = RunKeltSweep(clean, folder, status);
  if (status != 0) return std::fprintf(stderr, "failure_bench: the clean run exited with %d\n", status), 1;

  Register("--crash-every 100");
  std::vector<std::string> crashing = table;
  crashing.insert(crashing.end(), {"--output", "crashing.csv", "--on-error", "retry=1"});
  const double crashSeconds = RunKeltSweep(crashing, folder, status);
  if (status != 0) return std::fprintf(stderr, "failure_bench: the crashing run exited with %d\n", status), 1;

  const bool same = ReadAll(folder + "/clean.csv") == ReadAll(folder + "/crashing.csv");
  const std::vector<TFailedPoint> listed = ReadFailedPoints(folder + "/crashing.csv");
  const auto crashes = static_cast<double>(listed.size());
  std::printf("%-40s %8.2f s  %7.1f us/point\n", "clean run (local, --jobs 1)", cleanSeconds,
              cleanSeconds / points * 1e6);
  std::printf(
      "%-40s %8.2f s  %7.1f us/point  %.0f crashes, all recovered: %s\n", "crashing on 1% of points, retry=1",
      crashSeconds, crashSeconds / points * 1e6, crashes,
      listed.size() > 0 && std::all_of(listed.begin(), listed.end(),
                                       [](const TFailedPoint& p) { return p.Status == TPointStatus::psRecovered; })
          ? "yes"
          : "NO");
  std::printf("every line equals the clean run's:       %s\n", same ? "yes" : "NO");
  std::printf("crashing / clean time:                   %.3f\n", crashSeconds / cleanSeconds);
  if (crashes > 0)
    std::printf("time added per crash (run difference):   %.1f ms (goal <= 50)\n",
                (crashSeconds - cleanSeconds) / crashes * 1e3);

  // A replacement alone: a new server process and its object, made ready as a
  // run makes it (its model read), then let go.
  Register("");
  CoInitialize();
  RegisterKeltCoilInterface();
  constexpr int replacements = 50;
  double worst = 0;
  const auto start = TClock::now();
  for (int i = 0; i < replacements; ++i) {
    const auto one = TClock::now();
    ComPtr<IKeltCoil> coil = CoKeltCoil::Create(CLASS_RecordingCoil, CLSCTX_LOCAL_SERVER);
    TBStr model;
    OleCheck(coil->get_CoilModel(model.Put()));
    worst = std::max(worst, std::chrono::duration<double>(TClock::now() - one).count());
    coil = nullptr;
  }
  const double each = std::chrono::duration<double>(TClock::now() - start).count() / replacements;
  CoUninitialize();
  std::printf("server replacement alone (mean of %d):   %.1f ms, worst %.1f ms (goal <= 50)\n", replacements,
              each * 1e3, worst * 1e3);
  return same ? 0 : 1;
}
