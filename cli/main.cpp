// keltsweep: the sweep of the coil calculation server from the command line.
#include <QCoreApplication>
#include <QLocale>

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "cli/SweepArgs.h"
#include "cli/SweepCompare.h"
#include "cli/SweepPlan.h"
#include "platform/com/Com.h"
#include "sweep/Merge.h"
#include "sweep/Sweep.h"

namespace {

volatile std::sig_atomic_t StopSignal = 0;    // the first stop signal
volatile std::sig_atomic_t SecondSignal = 0;  // one more SIGINT or SIGTERM after it

extern "C" void OnStopSignal(int signal) {
  if (StopSignal == 0)
    StopSignal = signal;
  else if (signal != SIGHUP)
    SecondSignal = signal;
}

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

// The terminal's width on standard error; 80 when it cannot be told.
int TerminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS"); columns && std::atoi(columns) > 0) return std::atoi(columns);
  return 80;
}

// "1 point", "2 points".
std::string Points(long long count) { return std::to_string(count) + (count == 1 ? " point" : " points"); }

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

  // With --continue: an unfinished run of this study goes on; another study's is kept.
  TResumeAnswer OfferResume(int32_t written, int32_t pointCount) override {
    std::fprintf(stderr, "keltsweep: continuing the unfinished run (%d of %d points written)\n",
                 static_cast<int>(written), static_cast<int>(pointCount));
    return TResumeAnswer::raContinue;
  }
  bool StartOverChangedStudy(const std::string& difference) override {
    std::fprintf(stderr, "keltsweep: the file holds an unfinished run of another study (%s); it is kept\n",
                 difference.c_str());
    return false;
  }

  void WaitingForReader(const std::string& path) override {
    std::fprintf(stderr, "keltsweep: waiting for a program to read %s (a pipe without a reader)\n", path.c_str());
  }

  void Started(const std::string&, int32_t pointCount) override {
    FTotal = pointCount;
    FStart = TClock::now();
    FLastShown = FStart;
  }

  TSweepAnswer Point(int32_t done, int32_t) override {
    Show(done);
    return StopSignal != 0 ? TSweepAnswer::saStop : TSweepAnswer::saGoOn;
  }

  void PointFailed(const TFailedPoint& point) override {
    if (point.Status == TPointStatus::psFlagged) return;
    if (++FFailures > MaxFailuresShown) return;
    EndLine();
    const std::string status(PointStatusName(point.Status));
    if (point.Status == TPointStatus::psRecovered)
      std::fprintf(stderr, "keltsweep: point %lld failed (%s); attempt %d gave its results\n",
                   static_cast<long long>(point.Index + 1), point.Error.c_str(), static_cast<int>(point.Attempts));
    else
      std::fprintf(stderr, "keltsweep: point %lld %s after %d attempt%s: %s\n", static_cast<long long>(point.Index + 1),
                   status == "error" ? "failed" : status.c_str(), static_cast<int>(point.Attempts),
                   point.Attempts == 1 ? "" : "s", point.Error.c_str());
    if (FFailures == MaxFailuresShown) std::fputs("keltsweep: further failed points are listed, not shown\n", stderr);
  }

  void Ended(const TSweepResult& result) override {
    if (result.End == TSweepEnd::seFinished) Show(result.PointsWritten);
    // ends a bar line that a stop or failure left open
    if (FOpenLine) std::fputc('\n', stderr);
    FOpenLine = false;
  }

private:
  static constexpr int MaxFailuresShown = 10;

  void EndLine() {
    if (FOpenLine) std::fputc('\n', stderr);
    FOpenLine = false;
  }

  void Show(int64_t done) {
    if (FQuiet || FTotal <= 0) return;
    const auto now = TClock::now();
    const bool last = done >= FTotal;
    if (FTerminal) {
      if (!last && now - FLastShown < std::chrono::milliseconds(100)) return;
      if (last && FShownLast) return;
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
      // One line that fits the terminal, redrawn in place: the bar takes what the figures leave.
      char figures[128];
      std::snprintf(figures, sizeof figures, " %lld/%lld points  %.0f points/s  %s left", static_cast<long long>(done),
                    static_cast<long long>(FTotal), rate, Duration(left).c_str());
      const int columns = TerminalColumns();
      const int width = std::min(40, columns - 1 - static_cast<int>(std::strlen(figures)) - 2);
      std::string line;
      if (width >= 5) {
        std::string bar(static_cast<size_t>(width * done / FTotal), '#');
        bar.resize(static_cast<size_t>(width), '.');
        line = "[" + bar + "]" + figures;
      } else {
        line = figures + 1;
      }
      if (static_cast<int>(line.size()) > columns - 1) line.resize(static_cast<size_t>(std::max(columns - 1, 1)));
      line.resize(std::max<size_t>(line.size(), FLastWidth), ' ');  // covers a longer line before it
      FLastWidth = line.size();
      std::fprintf(stderr, "\r%s", line.c_str());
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
  size_t FLastWidth = 0;
  int FFailures = 0;
  TClock::time_point FStart{};
  TClock::time_point FLastShown{};
};

// Watches the run from a thread of its own while the run's thread may wait on
// a server that does not answer: 2 s after a stop it says what it waits for,
// and a second signal kills the servers (their calls fail at once and the run
// ends with the lines kept), or ends the program at once when the server is
// in this process and cannot be killed.
class TStopWatch {
public:
  TStopWatch() : FThread([this] { Watch(); }) {}
  ~TStopWatch() {
    FEnded = true;
    FThread.join();
  }
  TStopWatch(const TStopWatch&) = delete;
  TStopWatch& operator=(const TStopWatch&) = delete;

  bool Abandoned() const { return FAbandoned; }

private:
  static std::string Processes(const std::vector<int>& pids) {
    std::string text;
    for (const int pid : pids) text += (text.empty() ? "" : ", ") + std::to_string(pid);
    return text;
  }

  void Watch() {
    using namespace std::chrono_literals;
    std::chrono::steady_clock::time_point stopAt{};
    bool said = false;
    while (!FEnded) {
      std::this_thread::sleep_for(20ms);
      if (StopSignal == 0) continue;
      const auto now = std::chrono::steady_clock::now();
      if (stopAt == std::chrono::steady_clock::time_point{}) stopAt = now;
      if (!said && now - stopAt >= 2s) {
        said = true;
        const std::vector<int> pids = CoLocalServerProcesses();
        if (pids.empty())
          std::fputs("\nkeltsweep: waiting for the coil server\u2026\n", stderr);
        else
          std::fprintf(stderr, "\nkeltsweep: waiting for the coil server (process %s)\u2026\n",
                       Processes(pids).c_str());
      }
      if (SecondSignal != 0 && !FAbandoned) {
        FAbandoned = true;
        const std::vector<int> pids = CoLocalServerProcesses();
        if (pids.empty()) {
          // A server in this process cannot be killed: the lines on disk are whole and stay.
          std::fputs("keltsweep: ended at once; the lines written stay, continue with --resume\n", stderr);
          std::fflush(stderr);
          std::_Exit(128 + static_cast<int>(StopSignal));
        }
        std::fprintf(stderr, "keltsweep: killing the coil server (process %s)\n", Processes(pids).c_str());
        CoAbandonLocalServers();
      }
    }
  }

  std::atomic<bool> FEnded{false};
  std::atomic<bool> FAbandoned{false};
  std::thread FThread;
};

}  // namespace

int Merge(int argc, char** argv) {
  try {
    const TMergeArgs args = ParseMergeArgs(argc, argv);
    const TMergeResult merged = MergeShards(args.Parts, args.Output);
    if (!args.Quiet)
      std::fprintf(stderr, "keltsweep: %s of %d parts merged into %s\n", Points(merged.Points).c_str(), merged.Parts,
                   args.Output.c_str());
    return merged.Flagged > 0 || merged.Skipped > 0 ? 1 : 0;
  } catch (const EUsageError& error) {
    std::fprintf(stderr, "keltsweep: %s\nTry 'keltsweep --help' for more information.\n", error.what());
    return 2;
  } catch (const ESweepUsage& error) {
    std::fprintf(stderr, "keltsweep: %s\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "keltsweep: %s\n", error.what());
    return 3;
  }
}

int Plan(int argc, char** argv) {
  try {
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    char folder[4096] = {};
    if (length <= 0 || !::getcwd(folder, sizeof folder)) throw Exception("cannot tell where keltsweep runs");
    std::fputs(SlurmScript(ParsePlanArgs(argc, argv, self, folder)).c_str(), stdout);
    return 0;
  } catch (const EUsageError& error) {
    std::fprintf(stderr, "keltsweep: %s\nTry 'keltsweep --help' for more information.\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "keltsweep: %s\n", error.what());
    return 3;
  }
}

int Compare(int argc, char** argv) {
  try {
    return RunCompare(ParseCompareArgs(argc, argv), stdout, stderr);
  } catch (const EUsageError& error) {
    std::fprintf(stderr, "keltsweep: %s\nTry 'keltsweep --help' for more information.\n", error.what());
    return 2;
  }
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "compare") return Compare(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "merge") return Merge(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "plan") return Plan(argc, argv);
  TSweepArgs args;
  try {
    args = ParseSweepArgs(argc, argv);
    // A task of a job array takes its shard from the environment.
    const std::string source = ShardFromEnvironment(args, [](const char* name) { return std::getenv(name); });
    if (args.ShardCount > 0 && args.Output == "-")
      throw EUsageError("--shard: a shard goes to a file of its own, not to standard output (-o -)");
    if (args.ShardCount > 0 && !args.Resume && !args.RetryFailed)
      args.Output = ShardOutput(args.Output, args.ShardIndex, args.ShardCount);
    if (!source.empty() && !args.Quiet)
      std::fprintf(stderr, "keltsweep: shard %d of %d (%s) into %s\n", args.ShardIndex + 1, args.ShardCount,
                   source.c_str(), args.Output.c_str());
  } catch (const EUsageError& error) {
    std::fprintf(stderr, "keltsweep: %s\nTry 'keltsweep --help' for more information.\n", error.what());
    return 2;
  }
  if (args.Help) {
    std::fputs(SweepUsageText().c_str(), stdout);
    return 0;
  }
  if (args.Version) {
    std::printf("keltsweep %s\n", KELT_VERSION);
    return 0;
  }

  QCoreApplication application(argc, argv);  // the settings store and the locale
  CatchStopSignals();
  CoInitialize();

  TSweepSettings inputs;
  inputs.Vars = args.Vars;
  inputs.Design = args.Design;
  inputs.Path = args.Output;
  inputs.DecimalSeparator = args.DecimalSeparator.value_or(RegionalDecimalSeparator());
  inputs.NewCoil = SweepCoilFactory(args);
  inputs.Jobs = args.Jobs;
  inputs.BlockPoints = 0;  // whole blocks in one write each
  inputs.Study = SweepStudyInfo(args);
  inputs.Provenance = SweepProvenance(args);
  inputs.Resume = args.Resume ? TResumeMode::rmRequired : args.Continue ? TResumeMode::rmAsk : TResumeMode::rmStartOver;
  inputs.ShardIndex = args.ShardIndex;
  inputs.ShardCount = args.ShardCount;
  inputs.OnError = args.OnError;
  inputs.Timeout = args.Timeout;

  TStderrProgress progress(args.Quiet);
  TSweepResult result;
  {
    const TStopWatch watch;
    TSweep sweep(std::move(inputs), progress);
    result = args.RetryFailed ? sweep.RetryFailed() : sweep.Run();
  }
  CoUninitialize();

  const auto written = static_cast<long long>(result.PointsWritten);
  const auto total = static_cast<long long>(result.PointCount);
  const std::string output = args.Output == "-" ? std::string("standard output") : args.Output;
  const char* path = output.c_str();
  if (result.End == TSweepEnd::seFailed) {
    const std::string error = result.ErrorMessage();
    if (result.Cause == TSweepCause::scUsage) {
      std::fprintf(stderr, "keltsweep: %s\n", error.c_str());
      return 2;
    }
    // What failed, and where: never a count of points in a file that was not made.
    if (written == 0 && args.Output != "-" && ::access(args.Output.c_str(), F_OK) != 0)
      std::fprintf(stderr, "keltsweep: %s\nkeltsweep: the run failed before its first point; no file was written\n",
                   error.c_str());
    else if (written == 0)
      std::fprintf(stderr, "keltsweep: %s\nkeltsweep: the run failed before its first point; %s is as it was\n",
                   error.c_str(), path);
    else
      std::fprintf(stderr, "keltsweep: %s\nkeltsweep: the run failed at point %lld of %lld; %s written to %s\n",
                   error.c_str(), written + 1, total, Points(written).c_str(), path);
    return 3;
  }
  if (args.RetryFailed) {
    std::fprintf(stderr,
                 "keltsweep: %lld of %lld failed points made again in %s: %lld gave results, %lld still failed\n",
                 written, total, path, static_cast<long long>(result.PointsRecovered),
                 static_cast<long long>(result.PointsSkipped));
    if (result.End == TSweepEnd::seStopped || StopSignal != 0)
      return 128 + (StopSignal != 0 ? int{StopSignal} : SIGINT);
    return result.PointsSkipped > 0 ? 1 : 0;
  }
  if (result.End == TSweepEnd::seCancelled) return 2;
  if (result.End == TSweepEnd::seStopped || StopSignal != 0) {
    if (result.Error)
      std::fprintf(stderr, "keltsweep: stopped, %lld of %lld points written to %s; %s\n", written, total, path,
                   result.ErrorMessage().c_str());
    else
      std::fprintf(stderr, "keltsweep: stopped, %lld of %lld points written to %s; the server's inputs restored\n",
                   written, total, path);
    return 128 + (StopSignal != 0 ? static_cast<int>(StopSignal) : SIGINT);
  }
  std::string counts;
  if (result.PointsFlagged > 0)
    counts = std::to_string(result.PointsFlagged) + " of " + std::to_string(written) +
             " points flagged by the server as calculation errors";
  if (result.PointsSkipped > 0)
    counts += (counts.empty() ? "" : ", ") + std::to_string(result.PointsSkipped) + " of " + std::to_string(written) +
              " points skipped without results (listed in " + FailedPointsPath(args.Output) + ")";
  if (result.PointsRecovered > 0 && !counts.empty())
    counts += ", " + Points(result.PointsRecovered) + " recovered on a later attempt";
  if (!counts.empty()) {
    std::fprintf(stderr, "keltsweep: %s\n", counts.c_str());
    return 1;
  }
  if (!args.Quiet) {
    if (result.PointsRecovered > 0)
      std::fprintf(stderr, "keltsweep: %s written to %s; %lld of them recovered on a later attempt\n",
                   Points(written).c_str(), path, static_cast<long long>(result.PointsRecovered));
    else
      std::fprintf(stderr, "keltsweep: %s written to %s\n", Points(written).c_str(), path);
  }
  return 0;
}
