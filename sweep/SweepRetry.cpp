// Making the failed points of a finished run again (keltsweep --retry-failed):
// on one object on the calling thread, each listed point that has no results
// is tried under the run's policy, and its line is put in place in the file.
#include <algorithm>
#include <map>

#include "sweep/Sweep.h"
#include "sweep/SweepResume.h"

namespace {

// What came of a listed point made again: the entry keeps the attempts of both runs.
void Update(TFailedPoint& entry, const TBlock& block) {
  const int32_t before = entry.Attempts;
  const auto again = std::find_if(block.Listed.begin(), block.Listed.end(),
                                  [&](const TFailedPoint& p) { return p.Status != TPointStatus::psFlagged; });
  const bool flagged = std::any_of(block.Listed.begin(), block.Listed.end(),
                                   [](const TFailedPoint& p) { return p.Status == TPointStatus::psFlagged; });
  if (again != block.Listed.end()) {
    entry.Status = again->Status;
    entry.Attempts = before + again->Attempts;
    entry.Error = again->Error;
  } else {
    entry.Status = TPointStatus::psRecovered;
    entry.Attempts = before + 1;
  }
  if (flagged) entry.Status = TPointStatus::psFlagged, entry.Error.clear();
}

// The file's lines, each with its line end.
std::vector<std::string_view> LinesOf(const std::string& text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    lines.push_back(std::string_view(text).substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

TSweepResult TSweep::RetryFailed() {
  TSweepResult result;
  const std::string& path = FSettings.Path;
  const TCallTimeout timeout(FSettings.Timeout);
  ComPtr<IKeltCoil> coil;
  try {
    CheckLoopCounts(FSettings.Vars);
    const TSweepGrid grid(FSettings.Vars, FSettings.Design);
    TRunPlan plan = Plan(grid);
    // A point that fails again keeps a line without results, whatever the policy.
    plan.OnError.Skip = true;
    TStartedCoil started = StartCoil(std::move(FSettings.Coil), plan.NewCoil, plan.Timeout);
    coil = std::move(started.Coil);
    const TStudy study =
        TStudy::Of(plan.Vars, grid, FSettings.Study, started.Model, started.Inputs, plan.DecimalSeparator);

    TRecordedRun recorded;
    std::vector<TFailedPoint> listed;
    try {
      recorded = ReadRunRecord(path);
      listed = ReadRecordedFailedPoints(path, recorded.State);
    } catch (const Exception& e) {
      throw ESweepUsage("no run to retry in " + path + " (" + e.what() + ")");
    }
    if (recorded.Fingerprint != study.Fingerprint())
      throw ESweepUsage(path + " holds a run of another study; " + DifferenceFrom(recorded, study));
    if (recorded.State.End != TRunEnd::reFinished)
      throw ESweepUsage(path + " holds an unfinished run; continue it first");

    // Holds the file against other writers until its new text is in place.
    TResultsWriter writer;
    writer.Open(path, FSettings.Durable);
    const std::string text = ReadFileText(path);
    const std::vector<std::string_view> lines = LinesOf(text);
    const int64_t written = static_cast<int64_t>(lines.size()) - 1;
    if (written != recorded.State.PointsWritten)
      throw ESweepUsage(path + " has " + std::to_string(std::max<int64_t>(written, 0)) +
                        " points where its record says " + std::to_string(recorded.State.PointsWritten));

    // A shard's lines begin at its first point. Only lines that hold their
    // own points are rewritten, and only points the file holds are retried.
    const int64_t begin = recorded.State.ShardFirst;
    TLineCheck check(plan.Vars, grid, study.Inputs, plan.DecimalSeparator, plan.FieldSeparator);
    CheckedLines(path, begin, written, check);
    std::vector<size_t> targets;
    for (size_t i = 0; i < listed.size(); ++i) {
      if (listed[i].Index < begin || listed[i].Index >= begin + written)
        throw ESweepUsage(BesideFilesInUse(path).FailedPoints + " lists point " + std::to_string(listed[i].Index + 1) +
                          ", which " + path + " does not hold (points " + std::to_string(begin + 1) + " to " +
                          std::to_string(begin + written) + ")");
      if (listed[i].Failed()) targets.push_back(i);
    }
    result.PointCount = static_cast<int32_t>(targets.size());
    FSink.Started(started.Model, result.PointCount);

    const TTrials trials(plan, plan.OnError, started.Inputs);
    std::map<int64_t, std::string> newLines;
    TSweepAnswer answer = TSweepAnswer::saGoOn;
    int32_t done = 0;
    for (const size_t target : targets) {
      TFailedPoint& entry = listed[target];
      TBlock block;
      block.Clear(entry.Index);
      answer = trials.Run(
          coil, entry.Index, entry.Index + 1, block, [](bool) { return TSweepAnswer::saGoOn; },
          [&] { return FSink.Poll(done, 0); });
      if (block.Points() != 1) break;  // stopped while the point failed
      newLines[entry.Index] = block.Lines;
      ++done;
      Update(entry, block);
      if (entry.Status == TPointStatus::psRecovered || entry.Status == TPointStatus::psFlagged)
        ++result.PointsRecovered;
      else
        ++result.PointsSkipped;
      answer = FSink.Point(done, 0);
      if (answer != TSweepAnswer::saGoOn) break;
    }
    for (size_t i = targets.size(); i-- > 0;)
      if (!newLines.count(listed[targets[i]].Index)) ++result.PointsSkipped;

    if (!newLines.empty()) {
      std::string out;
      out.reserve(text.size() + newLines.size() * 64);
      for (size_t i = 0; i < lines.size(); ++i) {
        const auto found = i > 0 ? newLines.find(begin + static_cast<int64_t>(i) - 1) : newLines.end();
        out.append(found != newLines.end() ? std::string_view(found->second) : lines[i]);
      }
      std::string list = FailedPointsHeader;
      for (const TFailedPoint& point : listed) list += FailedPointLine(point);
      TRunState state = recorded.State;
      RecountListed(state, listed, begin + written);
      state.Ended = UtcNow();
      ReplaceFileText(path, out, FSettings.Durable);
      ReplaceFileText(FailedPointsPath(path), list, FSettings.Durable);
      WriteRunRecord(path, study, state, FSettings.Durable);
    }
    writer.CloseQuietly();
    result.PointsWritten = done;
    if (answer != TSweepAnswer::saGoOn || done < result.PointCount) result.End = TSweepEnd::seStopped;
    if (coil && Serves(coil.Get())) RestoreInputs(*coil.Get(), started.Inputs);
  } catch (...) {
    result = Failed(result, std::current_exception(), CurrentSweepCause());
  }
  FSink.Ended(result);
  return result;
}
