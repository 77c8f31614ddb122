// A local server against the same server in-process, side by side in one run,
// with the bundled coil server registered both ways under its one class:
//   - the floor: a bare socket-pair ping-pong between two processes (one byte
//     each way), beside one get_DryBulbOn through the local server;
//   - the sweep engine writing a 9^4 results file, per point, in-process and
//     through the local server (a point's calls travel as one batch).
//     Goal: local <= 1.3 x in-process;
//   - keltsweep --local on a 20^4 sweep with one and two jobs.
//     Goal: --jobs 2 at least 1.8 x the point rate of --jobs 1.
// Medians of many round trips; the sweeps are each the best of three.
//
//   local_server_bench [--quick]     (--quick: keltsweep on 10^4 points)
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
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
double Percentile99(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() * 99 / 100];
}

// Two processes over a socket pair, one byte each way: what a round trip costs
// on this machine before any frame is encoded, with blocking reads, and with
// reads that poll (as the channel does while an answer is due).
ssize_t Read(int fd, char* byte, bool poll) {
  for (;;) {
    const ssize_t n = ::recv(fd, byte, 1, poll ? MSG_DONTWAIT : 0);
    if (n >= 0 || !poll || errno != EAGAIN) return n;
  }
}

std::vector<double> PingPong(int rounds, bool poll) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    char byte = 0;
    while (Read(fds[1], &byte, poll) == 1)
      if (::write(fds[1], &byte, 1) != 1) break;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::vector<double> times;
  times.reserve(static_cast<size_t>(rounds));
  char byte = 1;
  for (int i = 0; i < rounds; ++i) {
    const auto start = TClock::now();
    if (::write(fds[0], &byte, 1) != 1 || Read(fds[0], &byte, poll) != 1) break;
    times.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count());
  }
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return times;
}

ComPtr<IKeltCoil> Create(bool local) {
  ComPtr<IKeltCoil> coil;
  OleCheck(CoCreateInstance(CLASS_KeltCoil, nullptr, local ? CLSCTX_LOCAL_SERVER : CLSCTX_INPROC_SERVER, IKeltCoil::Iid,
                            coil.PutVoid()));
  return coil;
}

std::vector<double> CallRoundTrips(bool local, int rounds) {
  ComPtr<IKeltCoil> coil = Create(local);
  std::vector<double> times;
  times.reserve(static_cast<size_t>(rounds));
  double value = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto start = TClock::now();
    coil->get_DryBulbOn(&value);
    times.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count());
  }
  return times;
}

constexpr double SweepPoints = 9.0 * 9 * 9 * 9;

// The sweep engine on one object, best of three; seconds per point.
double SecondsPerPoint(bool local, const std::string& folder) {
  ComPtr<IKeltCoil> coil = Create(local);
  TLoopVars vars = DefaultLoopVars();
  for (int i = 0; i < LoopVarCount; ++i) vars[i].Count = 9, vars[i].Order = i + 1;
  TQuietSweepSink progress;
  const std::string path = folder + "/Results.csv";
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    const auto start = TClock::now();
    TSweep sweep({vars, path, '.', coil}, progress);
    if (sweep.Run().PointsWritten != static_cast<int32_t>(SweepPoints)) return 0;
    best = std::min(best, std::chrono::duration<double>(TClock::now() - start).count() / SweepPoints);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  QTemporaryDir configHome, work;
  ::setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
  const std::string folder = work.path().toStdString();
  CoInitialize();
  RegisterKeltCoilInterface();
  void* server = ::dlopen(KELT_COIL_SERVER, RTLD_NOW | RTLD_LOCAL);
  auto registerServer = server ? reinterpret_cast<HRESULT (*)()>(::dlsym(server, "DllRegisterServer")) : nullptr;
  if (!registerServer || FAILED(registerServer())) return 1;
  if (FAILED(RegisterLocalServer(CLASS_KeltCoil, "bench", std::string("\"") + KELT_COIL_SERVER_EXE + "\""))) return 1;

  constexpr int rounds = 20000;
  const std::vector<double> blocking = PingPong(rounds, false), polling = PingPong(rounds, true);
  const std::vector<double> call = CallRoundTrips(true, rounds);
  std::printf("%-44s median %7.2f us  p99 %7.2f us\n", "socket-pair ping-pong, blocking reads", Median(blocking),
              Percentile99(blocking));
  std::printf("%-44s median %7.2f us  p99 %7.2f us\n", "socket-pair ping-pong, polling reads (floor)", Median(polling),
              Percentile99(polling));
  std::printf("%-44s median %7.2f us  p99 %7.2f us\n", "one call through the local server", Median(call),
              Percentile99(call));

  const double inproc = SecondsPerPoint(false, folder), local = SecondsPerPoint(true, folder);
  std::printf("%-44s %7.2f us\n", "sweep per point, in-process (9^4)", inproc * 1e6);
  std::printf("%-44s %7.2f us\n", "sweep per point, local server (9^4)", local * 1e6);
  std::printf("%-44s %7.2f (goal <= 1.3)\n", "local / in-process", local / inproc);
  CoUninitialize();

  const std::string count = quick ? "10" : "20";
  const double points = quick ? 1e4 : 16e4;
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
        std::fprintf(stderr, "local_server_bench: keltsweep --local --jobs %d exited with %d\n", jobs, run.Status);
        return 1;
      }
      best = std::min(best, run.Seconds);
    }
    seconds[jobs - 1] = best;
    std::printf("keltsweep --local --jobs %d (%s^4)%*s %7.2f s  %9.0f points/s\n", jobs, count.c_str(), 14, "", best,
                points / best);
  }
  std::printf("%-44s %7.2f (goal >= 1.8)\n", "local --jobs 2 rate / --jobs 1 rate", seconds[0] / seconds[1]);
  return 0;
}
