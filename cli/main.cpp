// keltsweep: the sweep of the coil calculation server from the command line.
// The program's top: which command runs, what it says when it ends and its
// exit status; reading the options, building the run, the progress and the
// signals are done elsewhere in cli/.
#include <QCoreApplication>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "cli/StopSignals.h"
#include "cli/SweepArgsParser.h"
#include "cli/SweepCompare.h"
#include "cli/SweepOptions.h"
#include "cli/SweepPlan.h"
#include "cli/SweepProgress.h"
#include "cli/SweepRun.h"
#include "cli/SweepShards.h"
#include "platform/com/Com.h"
#include "sweep/Merge.h"
#include "sweep/Sweep.h"

namespace {

// "1 point", "2 points".
std::string Points(long long count) { return std::to_string(count) + (count == 1 ? " point" : " points"); }

// A bad argument: what is wrong and where the arguments are told; exit status 2.
int UsageFailure(const EUsageError& error) {
  std::fprintf(stderr, "keltsweep: %s\nTry 'keltsweep --help' for more information.\n", error.what());
  return 2;
}

// Any other failure of a command: what failed, and the exit status given.
int Failure(const std::exception& error, int status) {
  std::fprintf(stderr, "keltsweep: %s\n", error.what());
  return status;
}

int Merge(int argc, char** argv) {
  try {
    const TMergeArgs args = ParseMergeArgs(argc, argv);
    const TMergeResult merged = MergeShards(args.Parts, args.Output);
    if (!args.Quiet)
      std::fprintf(stderr, "keltsweep: %s of %d parts merged into %s\n", Points(merged.Points).c_str(), merged.Parts,
                   args.Output.c_str());
    // Exit status 1 when any merged point was flagged or skipped, and 0 for a clean merge.
    return merged.Flagged > 0 || merged.Skipped > 0 ? 1 : 0;
  } catch (const EUsageError& error) {
    return UsageFailure(error);
  } catch (const ESweepUsage& error) {
    // EUsageError is an ESweepUsage, so its handler must come first to add the --help pointer;
    // other sweep usage errors exit 2 without it.
    return Failure(error, 2);
  } catch (const std::exception& error) {
    return Failure(error, 3);
  }
}

int Plan(int argc, char** argv) {
  try {
    char self[4096] = {};
    // readlink writes no terminating zero; the zeroed buffer read to one byte short keeps one. The
    // program's path and the working folder go into the Slurm script.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    char folder[4096] = {};
    if (length <= 0 || !::getcwd(folder, sizeof folder)) throw Exception("cannot tell where keltsweep runs");
    std::fputs(SlurmScript(ParsePlanArgs(argc, argv, self, folder)).c_str(), stdout);
    return 0;
  } catch (const EUsageError& error) {
    return UsageFailure(error);
  } catch (const std::exception& error) {
    return Failure(error, 3);
  }
}

int Compare(int argc, char** argv) {
  try {
    // RunCompare writes its own output and returns the exit status.
    return RunCompare(ParseCompareArgs(argc, argv), stdout, stderr);
  } catch (const EUsageError& error) {
    return UsageFailure(error);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Only the first argument picks a subcommand; anything else is a sweep.
  if (argc > 1 && std::string(argv[1]) == "compare") return Compare(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "merge") return Merge(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "plan") return Plan(argc, argv);
  TSweepArgs args;
  try {
    args = ParseSweepArgs(argc, argv);
    // A task of a job array takes its shard from the environment.
    const std::string source = TakeShard(args, [](const char* name) { return std::getenv(name); });
    if (!source.empty() && !args.Quiet)
      std::fprintf(stderr, "keltsweep: shard %d of %d (%s) into %s\n", args.ShardIndex + 1, args.ShardCount,
                   source.c_str(), args.Output.c_str());
  } catch (const EUsageError& error) {
    return UsageFailure(error);
  }
  // Help and version come after parsing and TakeShard, so a bad argument fails even with --help.
  if (args.Help) {
    std::fputs(SweepUsageText().c_str(), stdout);
    return 0;
  }
  if (args.Version) {
    std::printf("keltsweep %s\n", KELT_VERSION);
    return 0;
  }

  // Keeps the settings store and the locale alive for the whole run.
  QCoreApplication application(argc, argv);  // the settings store and the locale
  CatchStopSignals();
  CoInitialize();

  TSweepSettings settings = SweepRunSettings(args);

  TStderrProgress progress(args.Quiet);
  TSweepResult result;
  {
    const TStopWatch watch;
    // Leaving this block destroys the sweep before CoUninitialize runs.
    TSweep sweep(std::move(settings), progress);
    result = args.RetryFailed ? sweep.RetryFailed() : sweep.Run();
  }
  CoUninitialize();

  const auto written = static_cast<long long>(result.PointsWritten);
  const auto total = static_cast<long long>(result.PointCount);
  const std::string output = args.Output == "-" ? std::string("standard output") : args.Output;
  const char* path = output.c_str();
  if (result.End == TSweepEnd::seFailed) {
    const std::string error = result.ErrorMessage();
    // A usage failure found by the sweep exits 2 but, unlike the parser's, without the --help
    // pointer.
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
    // For example, SIGTERM (15) exits 143, and a stop with no signal caught exits 130.
    return 128 + (StopSignal != 0 ? static_cast<int>(StopSignal) : SIGINT);
  }
  std::string counts;
  // Flagged or skipped points make the exit status 1. Recovered points join the message only next
  // to them, e.g. "3 of 200 points flagged…, 2 points recovered on a later attempt".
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
  // Quiet hides only the success summary.
  if (!args.Quiet) {
    if (result.PointsRecovered > 0)
      std::fprintf(stderr, "keltsweep: %s written to %s; %lld of them recovered on a later attempt\n",
                   Points(written).c_str(), path, static_cast<long long>(result.PointsRecovered));
    else
      std::fprintf(stderr, "keltsweep: %s written to %s\n", Points(written).c_str(), path);
  }
  return 0;
}
