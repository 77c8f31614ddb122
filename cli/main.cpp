// keltsweep: the sweep of the coil calculation server from the command line.
#include <QCoreApplication>
#include <QLocale>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "Com.h"
#include "SweepArgs.h"
#include "SweepJob.h"

namespace {

volatile std::sig_atomic_t StopSignal = 0;

extern "C" void OnStopSignal(int signal) { StopSignal = signal; }

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The user's regional decimal separator, as the window takes it.
char RegionalDecimalSeparator() {
  const QString point = QLocale().decimalPoint();
  if (point.size() == 1 && point[0].unicode() < 0x80) return static_cast<char>(point[0].unicode());
  return '.';
}

std::string Duration(double seconds) {
  const long s = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// Progress on standard error: a bar on a terminal, a line now and then otherwise.
class TStderrMonitor final : public TSweepMonitor {
public:
  explicit TStderrMonitor(bool quiet) : FQuiet(quiet), FTerminal(isatty(STDERR_FILENO) == 1) {}

  void Begin(int64_t pointCount) override {
    FTotal = pointCount;
    FStart = TClock::now();
    FLastShown = FStart;
  }

  void Progress(int64_t done) override {
    if (FQuiet || FTotal <= 0) return;
    const auto now = TClock::now();
    const bool last = done >= FTotal;
    if (FTerminal) {
      if (!last && now - FLastShown < std::chrono::milliseconds(100)) return;
    } else {
      // about every tenth of the run, and at least every ten seconds
      const int64_t tenth = FTotal / 10;
      const bool step = tenth > 0 && done / tenth > FLastTenth;
      if (!last && !step && now - FLastShown < std::chrono::seconds(10)) return;
      if (last && FShownLast) return;
      FLastTenth = tenth > 0 ? done / tenth : 0;
    }
    FLastShown = now;
    const double elapsed = std::chrono::duration<double>(now - FStart).count();
    const double rate = elapsed > 0 ? done / elapsed : 0;
    const double left = rate > 0 ? (FTotal - done) / rate : 0;
    if (FTerminal) {
      constexpr int Width = 30;
      const int filled = static_cast<int>(Width * done / FTotal);
      std::string bar(filled, '#');
      bar.resize(Width, '.');
      std::fprintf(stderr, "\r[%s] %lld/%lld points  %.0f points/s  %s left ", bar.c_str(),
                   static_cast<long long>(done), static_cast<long long>(FTotal), rate, Duration(left).c_str());
      if (last) std::fputc('\n', stderr);
      FOpenLine = !last;
    } else {
      std::fprintf(stderr, "keltsweep: %lld of %lld points, %.0f points/s, %s left\n", static_cast<long long>(done),
                   static_cast<long long>(FTotal), rate, Duration(left).c_str());
    }
    if (last) FShownLast = true;
    std::fflush(stderr);
  }

  bool StopRequested() const override { return StopSignal != 0; }

  // Ends a bar line that a stop or failure left open.
  void Finish() {
    if (FOpenLine) std::fputc('\n', stderr);
    FOpenLine = false;
  }

private:
  using TClock = std::chrono::steady_clock;
  bool FQuiet;
  bool FTerminal;
  int64_t FTotal = 0;
  int64_t FLastTenth = 0;
  bool FShownLast = false;
  bool FOpenLine = false;
  TClock::time_point FStart{};
  TClock::time_point FLastShown{};
};

}  // namespace

int main(int argc, char** argv) {
  TSweepArgs args;
  try {
    args = ParseSweepArgs(argc, argv);
  } catch (const EUsageError& error) {
    std::fprintf(stderr, "keltsweep: %s\nTry 'keltsweep --help' for more information.\n", error.what());
    return 2;
  }
  if (args.Help) {
    std::fputs(SweepUsage, stdout);
    return 0;
  }
  if (args.Version) {
    std::printf("keltsweep %s\n", KELT_VERSION);
    return 0;
  }

  QCoreApplication application(argc, argv);  // the settings store and the locale
  CatchStopSignals();
  CoInitialize();

  TSweepJob job;
  job.Vars = args.Vars;
  job.Path = args.Output;
  job.DecimalSeparator = args.DecimalSeparator.value_or(RegionalDecimalSeparator());
  job.Class = args.Class;
  job.LocalOnly = args.LocalOnly;
  job.Setup = args.Setup;
  job.Jobs = args.Jobs;

  TStderrMonitor monitor(args.Quiet);
  const TSweepJobResult result = RunSweepJob(job, monitor);
  monitor.Finish();
  CoUninitialize();

  const auto written = static_cast<long long>(result.PointsWritten);
  const auto total = static_cast<long long>(result.PointCount);
  if (result.End == TSweepEnd::seFailed) {
    if (result.Error.rfind("--jobs:", 0) == 0) {
      std::fprintf(stderr, "keltsweep: %s\n", result.Error.c_str());
      return 2;
    }
    std::fprintf(stderr, "keltsweep: %s\nkeltsweep: %lld of %lld points written to %s\n", result.Error.c_str(), written,
                 total, job.Path.c_str());
    return 3;
  }
  if (result.End == TSweepEnd::seStopped || StopSignal != 0) {
    std::fprintf(stderr, "keltsweep: stopped, %lld of %lld points written to %s; the server's inputs restored\n",
                 written, total, job.Path.c_str());
    return 128 + (StopSignal != 0 ? static_cast<int>(StopSignal) : SIGINT);
  }
  if (result.PointsFlagged > 0) {
    std::fprintf(stderr, "keltsweep: %lld of %lld points flagged by the server as calculation errors\n",
                 static_cast<long long>(result.PointsFlagged), written);
    return 1;
  }
  if (!args.Quiet) std::fprintf(stderr, "keltsweep: %lld points written to %s\n", written, job.Path.c_str());
  return 0;
}
