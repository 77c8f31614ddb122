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
#include "Sweep.h"
#include "SweepArgs.h"

namespace {

volatile std::sig_atomic_t StopSignal = 0;

extern "C" void OnStopSignal(int signal) { StopSignal = signal; }

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed terminal or ssh session stops the run as SIGTERM does: the lines stay.
  sigaction(SIGHUP, &action, nullptr);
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
class TStderrProgress final : public TSweepSink {
public:
  explicit TStderrProgress(bool quiet) : FQuiet(quiet), FTerminal(isatty(STDERR_FILENO) == 1) {}

  void Started(const std::string&, int32_t pointCount) override {
    FTotal = pointCount;
    FStart = TClock::now();
    FLastShown = FStart;
  }

  TSweepAnswer Point(int32_t done, int32_t) override {
    Show(done);
    return StopSignal != 0 ? TSweepAnswer::saStop : TSweepAnswer::saGoOn;
  }

  void Ended(const TSweepResult& result) override {
    if (result.End == TSweepEnd::seFinished) Show(result.PointsWritten);
    // ends a bar line that a stop or failure left open
    if (FOpenLine) std::fputc('\n', stderr);
    FOpenLine = false;
  }

private:
  void Show(int64_t done) {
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

  TSweepInputs inputs;
  inputs.Vars = args.Vars;
  inputs.Path = args.Output;
  inputs.DecimalSeparator = args.DecimalSeparator.value_or(RegionalDecimalSeparator());
  inputs.NewCoil = SweepCoilFactory(args);
  inputs.Jobs = args.Jobs;
  inputs.BlockPoints = 0;  // whole blocks in one write each
  inputs.Study = SweepStudyInfo(args);
  inputs.Resume = args.Resume ? TResumeMode::rmRequired : TResumeMode::rmStartOver;

  TStderrProgress progress(args.Quiet);
  const TSweepResult result = TSweep(std::move(inputs), progress).Run();
  CoUninitialize();

  const auto written = static_cast<long long>(result.PointsWritten);
  const auto total = static_cast<long long>(result.PointCount);
  const char* path = args.Output.c_str();
  if (result.End == TSweepEnd::seFailed) {
    const std::string error = result.ErrorMessage();
    if (result.Cause == TSweepCause::scUsage) {
      std::fprintf(stderr, "keltsweep: %s\n", error.c_str());
      return 2;
    }
    std::fprintf(stderr, "keltsweep: %s\nkeltsweep: %lld of %lld points written to %s\n", error.c_str(), written, total,
                 path);
    return 3;
  }
  if (result.End == TSweepEnd::seStopped || StopSignal != 0) {
    std::fprintf(stderr, "keltsweep: stopped, %lld of %lld points written to %s; the server's inputs restored\n",
                 written, total, path);
    return 128 + (StopSignal != 0 ? static_cast<int>(StopSignal) : SIGINT);
  }
  if (result.PointsFlagged > 0) {
    std::fprintf(stderr, "keltsweep: %lld of %lld points flagged by the server as calculation errors\n",
                 static_cast<long long>(result.PointsFlagged), written);
    return 1;
  }
  if (!args.Quiet) std::fprintf(stderr, "keltsweep: %lld points written to %s\n", written, path);
  return 0;
}
