/*
 * Runs a sweep over a grid of points and writes the results file with its record. Run checks the
 * counts, builds the grid and plans the point range and job count. It then goes to RunJobs for
 * several objects, or to RunOnCallingThread for one. Both open the file through OpenFile, which
 * waits for a reader when needed, and then PrepareFile builds the study, decides whether to resume
 * and prepares the writer. Run turns any failure into a failed result and tells the sink Ended on
 * every path. RunRange runs a range into a string, with no file.
 */
#include "sweep/Sweep.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "sweep/SweepResume.h"

namespace {

// A block size the user asked for wins. Otherwise a block is about 1/32 of a job's share of the
// points, kept between 1 and 2048: 100000 points with 2 jobs give 100000/64 = 1562.
int32_t ChooseBlockPoints(int32_t asked, int64_t pointCount, int jobs) {
  if (asked > 0) return asked;
  return static_cast<int32_t>(std::clamp<int64_t>(pointCount / (32 * std::max(jobs, 1)), 1, 2048));
}

}  // namespace

TSweep::TSweep(TSweepSettings settings, TSweepSink& sink)
    : FSettings(std::move(settings)), FLineFormat(ResultsLineFormatWith(FSettings.Study.FieldSeparator)), FSink(sink) {
  // A job count below 1 is raised to 1.
  FSettings.Jobs = std::max(FSettings.Jobs, 1);
}

TRunPlan TSweep::Plan(const TSweepGrid& grid) const {
  const TSweepSettings& s = FSettings;
  int64_t begin = 0, end = grid.PointCount();
  // With shards, only the shard's [First, Last) range of the grid's points is run; a shard index
  // outside 0 to ShardCount-1 is a usage error.
  if (s.ShardCount > 0) {
    if (s.ShardIndex < 0 || s.ShardIndex >= s.ShardCount) throw ESweepUsage("no such shard of the sweep");
    const TShardRange range = ShardRange(s.ShardIndex, s.ShardCount, grid.PointCount());
    begin = range.First, end = range.Last;
  }
  // Several objects side by side only where the run makes its own.
  const int jobs = s.Jobs > 1 && end > begin && !s.Coil ? s.Jobs : 1;
  TRunPlan plan{.Vars = s.Vars,
                .Grid = grid,
                .Begin = begin,
                .End = end,
                .DecimalSeparator = s.DecimalSeparator,
                .FieldSeparator = s.Study.FieldSeparator,
                .LineFormat = FLineFormat,
                .OnError = s.OnError,
                .Timeout = s.Timeout,
                .NewCoil = s.NewCoil,
                .Jobs = jobs,
                .BlockPoints = ChooseBlockPoints(s.BlockPoints, end - begin, jobs)};
  return plan;
}

TSweepResult TSweep::Run() {
  TSweepResult result;
  try {
    // A count of 1 and a sweep too big to count fail before anything is read or written.
    CheckLoopCounts(FSettings.Vars);
    const TSweepGrid grid(FSettings.Vars, FSettings.Design);
    const TRunPlan plan = Plan(grid);
    result = plan.Jobs > 1 ? RunJobs(plan) : RunOnCallingThread(plan);
  } catch (...) {
    result = Failed(result, std::current_exception(), CurrentSweepCause());
  }
  FSink.Ended(result);
  return result;
}

// Retries every 100 ms while the file has no reader, telling the sink only on the first failure.
// Any Poll answer other than saGoOn gives up and returns false.
bool TSweep::OpenResults(TResultsWriter& writer) {
  for (bool told = false;; told = true) {
    try {
      writer.Open(FSettings.Path, FSettings.Durable);
      return true;
    } catch (const EResultsNoReader&) {
      if (!told) FSink.WaitingForReader(FSettings.Path);
      if (FSink.Poll(0, 0) != TSweepAnswer::saGoOn) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

std::optional<TResumePlan> TSweep::Resume(TResultsWriter& writer, const TRunPlan& plan, const TStudy& study) {
  // Starting over, or a results path that is not a regular file, gives an empty resume plan.
  if (FSettings.Resume == TResumeMode::rmStartOver || !writer.IsRegular()) return TResumePlan{};
  const bool required = FSettings.Resume == TResumeMode::rmRequired;
  const int64_t pointCount = plan.End - plan.Begin;
  const TResumeFinding found = FindResumable(FSettings.Path, study, FSettings.ShardIndex, FSettings.ShardCount,
                                             plan.Begin, pointCount, required);
  switch (found.Kind) {
    case TResumeKind::rkNothing:
    case TResumeKind::rkFinished: return TResumePlan{};
    // For a file of another study, the sink may agree to start over; otherwise nullopt cancels the
    // run.
    case TResumeKind::rkOtherStudy:
      if (FSink.StartOverChangedStudy(found.Difference)) return TResumePlan{};
      return std::nullopt;
    case TResumeKind::rkUnfinished: break;
  }
  // When resuming is only offered, the points done are counted from the file's whole lines less
  // the header, clamped to the range: 41 whole lines give 40. When none are done, the run starts
  // over without asking.
  if (!required) {
    const int64_t done = std::clamp<int64_t>(writer.WholeLines(1 + found.RecordedPoints).Lines - 1, 0, pointCount);
    if (done == 0) return TResumePlan{};
    switch (FSink.OfferResume(static_cast<int32_t>(done), static_cast<int32_t>(pointCount))) {
      case TResumeAnswer::raContinue: break;
      case TResumeAnswer::raStartOver: return TResumePlan{};
      case TResumeAnswer::raCancel: return std::nullopt;
    }
  }
  // The kept lines are checked against this study's variables, grid, inputs and separators before
  // the resume plan is made.
  TLineCheck check(plan.Vars, plan.Grid, study.Inputs, plan.DecimalSeparator, plan.FieldSeparator);
  return PlanResume(FSettings.Path, found, check, plan.Begin, pointCount);
}

// Describes the run to the writer and tells the sink it started, both before the file is opened.
// OnListed passes each failed point the writer lists on to the sink.
bool TSweep::OpenFile(TResultsWriter& writer, const TRunPlan& plan, int jobs, const std::string& model) {
  writer.Describe(plan.OnError, plan.Timeout, jobs, FSettings.Provenance);
  writer.DescribeShard(FSettings.ShardIndex, FSettings.ShardCount, plan.Begin, plan.End);
  writer.OnListed = [this](const TFailedPoint& point) { FSink.PointFailed(point); };
  FSink.Started(model, static_cast<int32_t>(plan.End - plan.Begin));
  return OpenResults(writer);
}

// A nullopt from Resume means cancelled. Otherwise the run begins at the range's first point plus
// the points the resume plan counts as done.
TFileStart TSweep::PrepareFile(TResultsWriter& writer, const TRunPlan& plan, const std::string& model,
                               const TCoilInputs& inputs) {
  const TStudy study = TStudy::Of(plan.Vars, plan.Grid, FSettings.Study, model, inputs, plan.DecimalSeparator);
  const std::optional<TResumePlan> resume = Resume(writer, plan, study);
  if (!resume) return {TFileStart::TKind::fsCancelled};
  writer.Prepare(study, static_cast<int32_t>(plan.End - plan.Begin), &*resume);
  return {TFileStart::TKind::fsOpen, plan.Begin + resume->Done};
}

TFileStart TSweep::StartFile(TResultsWriter& writer, const TRunPlan& plan, int jobs, const std::string& model,
                             const TCoilInputs& inputs) {
  if (!OpenFile(writer, plan, jobs, model)) return {TFileStart::TKind::fsStopped};
  return PrepareFile(writer, plan, model, inputs);
}

// If the jobs never become ready, or starting the file throws (reported through FailStart), start
// keeps its default value and jobs.Run still gets it. A cancelled run returns at once; otherwise
// the user's end cause is added before the jobs finish.
TSweepResult TSweep::RunJobs(const TRunPlan& plan) {
  TSweepJobs jobs(plan);
  TFileStart start;
  if (jobs.WaitReady()) {
    try {
      start = StartFile(jobs.Writer(), plan, jobs.Workers(), jobs.Model(), jobs.Inputs());
    } catch (...) {
      jobs.FailStart();
    }
  }
  TSweepResult result = jobs.Run(start, [this](int32_t done, int32_t flagged) { return FSink.Point(done, flagged); });
  if (result.End == TSweepEnd::seCancelled) return result;
  EndedByUser(result, FSink.EndCause());
  return jobs.Finish(result);
}

TSweepResult TSweep::RunOnCallingThread(const TRunPlan& plan) {
  TSweepResult result;
  result.PointCount = static_cast<int32_t>(plan.End - plan.Begin);
  TResultsWriter writer;
  TBlock block;
  TSweepAnswer answer = TSweepAnswer::saGoOn;
  // Held here, not in the settings: a closed connection lets it go at once.
  ComPtr<IKeltCoil> coil;
  const TCallTimeout timeout(plan.Timeout);
  try {
    // StartCoil takes the handed-in coil, if any, out of the settings.
    TStartedCoil started = StartCoil(std::move(FSettings.Coil), plan.NewCoil, plan.Timeout, false);
    coil = std::move(started.Coil);
    if (!OpenFile(writer, plan, 1, started.Model)) {
      result.End = TSweepEnd::seStopped;
      return result;
    }
    if (plan.Grid.Levels() == 0) {
      // Nothing changes on the server, and the file is left empty.
      writer.Truncate();
    } else {
      // The server's inputs are saved once the file is open: a file that
      // cannot be made changes nothing on the server.
      started.Inputs = TPointCalls(*coil.Get()).Save();
      const TFileStart start = PrepareFile(writer, plan, started.Model, started.Inputs);
      if (start.Kind == TFileStart::TKind::fsCancelled) {
        writer.CloseQuietly();
        result.End = TSweepEnd::seCancelled;
        return result;
      }
      // The counters start from what the writer already holds, so a resumed run's progress
      // includes the kept points.
      int32_t written = writer.Written(), flagged = writer.Flagged();
      block.Clear(start.First);
      const TTrials trials(plan, plan.OnError, started.Inputs);
      answer = trials.Run(
          coil, start.First, plan.End, block,
          [&](bool pointFlagged) {
            ++written;
            if (pointFlagged) ++flagged;
            // A block is written once it reaches BlockPoints, and the next block begins right
            // after its last point.
            if (block.Points() >= plan.BlockPoints) {
              writer.Write(block);
              block.Clear(block.First + block.Points());
            }
            return FSink.Point(written, flagged);
          },
          [&] { return FSink.Poll(written, flagged); });
      // The failing point is copied before the block is written and cleared, because Clear starts
      // a new block.
      const std::optional<TFailedPoint> ending = block.Ending;
      writer.Write(block);
      block.Clear(block.First + block.Points());
      // A closed connection drops the coil before raising, so the catch below writes the held
      // block and records the failure.
      if (answer == TSweepAnswer::saConnectionClosed) {
        coil = nullptr;
        RaiseDisconnected();
      }
      if (ending) {
        // A stop while a point failed: the server may be gone, and nothing is left to restore.
        result.Error = std::make_exception_ptr(Exception(ending->Error));
        result.Cause = ending->Status == TPointStatus::psError ? TSweepCause::scServerCall : TSweepCause::scServerGone;
      } else if (coil) {
        RestoreAfterRun(*coil.Get(), started.Inputs, plan.OnError);
      }
    }
    // The counts are taken and the record finished before Close. Any answer but saGoOn counts as a
    // stop.
    writer.CountInto(result);
    if (answer != TSweepAnswer::saGoOn) {
      result.End = TSweepEnd::seStopped;
      EndedByUser(result, FSink.EndCause());
    }
    writer.Finish(result);
    writer.Close();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    const TSweepCause cause = CurrentSweepCause();
    // The points made before the failure are whole lines: they stay.
    if (writer.IsOpen() && (block.Points() > 0 || block.Ending)) {
      try {
        writer.Write(block);
      } catch (...) {
      }
    }
    writer.CountInto(result);
    result = Failed(result, error, cause);
    EndedByUser(result, FSink.EndCause());
    writer.Finish(result);
    writer.CloseQuietly();
    return result;
  }
  return result;
}

// Runs the grid points [first, last), clamped to the grid, and appends each result line with CRLF
// to lines; no file or record is written. A coil made here from NewCoil is kept in the settings
// for later calls.
TSweepResult TSweep::RunRange(int64_t first, int64_t last, std::string& lines) {
  TSweepResult result;
  try {
    CheckLoopCounts(FSettings.Vars);
    const TSweepGrid grid(FSettings.Vars, FSettings.Design);
    first = std::max<int64_t>(first, 0);
    last = std::min(last, grid.PointCount());
    // An empty or inverted range returns a default result.
    if (first >= last) return result;
    result.PointCount = static_cast<int32_t>(last - first);
    ComPtr<IKeltCoil>& coil = FSettings.Coil;
    if (!coil && FSettings.NewCoil) coil = FSettings.NewCoil();
    if (!coil) RaiseDisconnected();
    const TPointRunner runner(FSettings.Vars, grid);
    const char decimalSeparator = FSettings.DecimalSeparator;
    int64_t current = first;
    const TSweepAnswer answer = runner.Run(
        *coil.Get(), first, last,
        [&](const TPointResults& point) {
          lines.append(FormatResultsLine(point, decimalSeparator, FLineFormat)).append("\r\n");
          ++result.PointsWritten;
          if (point.Flagged) ++result.PointsFlagged;
          return FSink.Point(result.PointsWritten, result.PointsFlagged);
        },
        current);
    if (answer == TSweepAnswer::saConnectionClosed) {
      coil = nullptr;
      RaiseDisconnected();
    }
    if (answer == TSweepAnswer::saStop) result.End = TSweepEnd::seStopped;
  } catch (...) {
    return Failed(result, std::current_exception(), CurrentSweepCause());
  }
  return result;
}
