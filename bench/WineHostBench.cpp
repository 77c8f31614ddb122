// The bundled coil server built for Windows, served through KeltComHost.exe
// under Wine, against the Linux local server, side by side in one run:
//   - one call's round trip through each;
//   - the sweep engine writing a 7^4 results file, per point, through each
//     (a point's calls travel as one batch both ways).
//     Goal: through the Wine host <= 1.5 x the Linux local server;
//   - the host's start (Wine already running): CoCreateInstance to the first
//     answer, the median of ten;
//   - the same per point through the Windows local server (KeltCoilServer.exe,
//     marshaled by its type library inside Wine; a 4^4 sweep), for the record;
//   - keltsweep through the Wine host with one and two jobs.
//     Goal: --jobs 2 at least 1.8 x the point rate of --jobs 1.
// The Wine prefix is the bench's own, made by the tests' fixture script and
// stopped at the end.
//
//   wine_host_bench [--quick]     (--quick: keltsweep on 8^4 points)
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ChildProcess.h"
#include "platform/com/ComServer.h"
#include "server/KeltCoilProxy.h"
#include "sweep/Sweep.h"

namespace {

using TClock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

ComPtr<IKeltCoil> Create() {
  ComPtr<IKeltCoil> coil;
  OleCheck(CoCreateInstance(CLASS_KeltCoil, nullptr, CLSCTX_LOCAL_SERVER, IKeltCoil::Iid, coil.PutVoid()));
  return coil;
}

std::vector<double> CallRoundTrips(int rounds) {
  ComPtr<IKeltCoil> coil = Create();
  std::vector<double> times;
  double value = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto start = TClock::now();
    coil->get_DryBulbOn(&value);
    times.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count());
  }
  return times;
}

// The sweep engine on one object over count^4 points, best of `rounds`; seconds per point.
double SecondsPerPoint(const std::string& folder, int count = 7, int rounds = 3) {
  ComPtr<IKeltCoil> coil = Create();
  TLoopVars vars = DefaultLoopVars();
  for (int i = 0; i < LoopVarCount; ++i) vars[i].Count = count, vars[i].Order = i + 1;
  const double points = static_cast<double>(count) * count * count * count;
  TQuietSweepSink progress;
  const std::string path = folder + "/Results.csv";
  double best = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const auto start = TClock::now();
    TSweep sweep({vars, path, '.', coil}, progress);
    if (sweep.Run().PointsWritten != static_cast<int32_t>(points)) return 0;
    best = std::min(best, std::chrono::duration<double>(TClock::now() - start).count() / points);
  }
  return best;
}

// From CoCreateInstance to the first answer; milliseconds, median of ten.
double StartMs() {
  std::vector<double> times;
  for (int i = 0; i < 10; ++i) {
    const auto start = TClock::now();
    ComPtr<IKeltCoil> coil = Create();
    double value = 0;
    coil->get_DryBulbOn(&value);
    times.push_back(std::chrono::duration<double, std::milli>(TClock::now() - start).count());
  }
  return Median(times);
}

void RegisterHosted(const std::string& prefix, const char* context) {
  UnregisterLocalServer(CLASS_KeltCoil);
  UnregisterWineServer(CLASS_KeltCoil);
  TWineServer server;
  server.Prefix = prefix;
  server.Host = KELT_COM_HOST;
  server.Context = context;
  server.Machine = "x64";
  OleCheck(RegisterWineServer(CLASS_KeltCoil, "bench", server));
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  QTemporaryDir configHome, work;
  ::setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
  const std::string folder = work.path().toStdString();
  const std::string prefix = folder + "/prefix";
  std::printf("making the bench's Wine prefix...\n");
  if (RunChild({WINE_PREFIX_SCRIPT, "start", prefix, KELT_WINDOWS_DIR}, folder).Status != 0) return 1;

  CoInitialize();
  RegisterKeltCoilInterface();
  constexpr int rounds = 5000;
  if (FAILED(RegisterLocalServer(CLASS_KeltCoil, "bench", std::string("\"") + KELT_COIL_SERVER_EXE + "\""))) return 1;
  const std::vector<double> linuxCall = CallRoundTrips(rounds);
  const double linuxPoint = SecondsPerPoint(folder);
  const double linuxStart = StartMs();

  RegisterHosted(prefix, "inproc");
  Create();  // Wine running from here on
  const std::vector<double> wineCall = CallRoundTrips(rounds);
  const double winePoint = SecondsPerPoint(folder);
  const double wineStart = StartMs();
  RegisterHosted(prefix, "local");
  const double exePoint = SecondsPerPoint(folder, 4, 1);
  RegisterHosted(prefix, "inproc");
  CoUninitialize();

  std::printf("%-52s median %8.2f us\n", "one call, Linux local server", Median(linuxCall));
  std::printf("%-52s median %8.2f us\n", "one call, Wine host (DLL in process)", Median(wineCall));
  std::printf("%-52s %8.2f us\n", "sweep per point, Linux local server (7^4)", linuxPoint * 1e6);
  std::printf("%-52s %8.2f us\n", "sweep per point, Wine host, DLL (7^4)", winePoint * 1e6);
  std::printf("%-52s %8.2f (goal <= 1.5)\n", "Wine host / Linux local server", winePoint / linuxPoint);
  std::printf("%-52s %8.2f us\n", "sweep per point, Wine host, EXE marshaled (4^4)", exePoint * 1e6);
  std::printf("%-52s %8.2f ms\n", "start, Linux local server", linuxStart);
  std::printf("%-52s %8.2f ms\n", "start, Wine host (Wine running)", wineStart);

  const std::string count = quick ? "8" : "12";
  const double points = quick ? 4096 : 20736;
  double seconds[2] = {};
  for (int jobs = 1; jobs <= 2; ++jobs) {
    const std::vector<std::string> args = {KELTSWEEP,
                                           "--local",
                                           "--jobs",
                                           std::to_string(jobs),
                                           "--quiet",
                                           "--output",
                                           "bench.csv",
                                           "--var",
                                           "Air Velocity=2:5:" + count,
                                           "--var",
                                           "Dry Bulb On=25:35:" + count,
                                           "--var",
                                           "Wet Bulb On=16:20:" + count,
                                           "--var",
                                           "Discharge=46:50:" + count};
    double best = 1e300;
    for (int t = 0; t < 3; ++t) {
      const TChildRun run = RunChild(args, folder);
      if (run.Status != 0) {
        std::fprintf(stderr, "wine_host_bench: keltsweep --jobs %d exited with %d\n", jobs, run.Status);
        return 1;
      }
      best = std::min(best, run.Seconds);
    }
    seconds[jobs - 1] = best;
    std::printf("keltsweep, Wine host, --jobs %d (%s^4)%*s %8.2f s  %9.0f points/s\n", jobs, count.c_str(), 17, "",
                best, points / best);
  }
  std::printf("%-52s %8.2f (goal >= 1.8)\n", "--jobs 2 rate / --jobs 1 rate", seconds[0] / seconds[1]);
  RunChild({WINE_PREFIX_SCRIPT, "stop", prefix}, folder);
  return 0;
}
