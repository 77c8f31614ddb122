/*
 * Reads a results file's run record to decide whether a run of the given study and shard can be
 * continued, then builds the plan for going on. FindResumable sorts the record into unreadable,
 * another study, another shard, finished or unfinished, and raises ESweepUsage for each case that
 * does not fit when resuming is required. PlanResume checks the file's lines and keeps only the
 * flagged and listed failed points that fall within the lines kept.
 */
#include "sweep/SweepResume.h"

#include <algorithm>

std::string DifferenceFrom(const TRecordedRun& recorded, const TStudy& study) {
  std::string difference = StudyDifference(recorded.Study, study);
  // An empty difference means the studies differ in their fingerprint alone.
  return difference.empty() ? "its fingerprint" : difference;
}

TResumeFinding FindResumable(const std::string& path, const TStudy& study, int shardIndex, int shardCount,
                             int64_t begin, int64_t pointCount, bool required) {
  TResumeFinding found;
  // A record that cannot be read, lies beside another file, or holds bad JSON leaves an empty
  // finding, or raises a usage error naming why when resuming is required.
  try {
    found.Recorded = ReadRunRecord(path);
  } catch (const ERecordOfAnotherFile& e) {
    if (required) throw ESweepUsage(std::string("no run to continue: ") + e.what());
    return found;
  } catch (const EInOutError& e) {
    if (required)
      throw ESweepUsage("no run to continue: " + BesideFilesInUse(path).Record + " cannot be read (" + e.what() + ")");
    return found;
  } catch (const EJsonError& e) {
    if (required)
      throw ESweepUsage("no run to continue: " + BesideFilesInUse(path).Record + " is damaged (" + e.what() + ")");
    return found;
  }
  const TRunState& state = found.Recorded.State;
  const bool finished = state.End == TRunEnd::reFinished;
  if (found.Recorded.Fingerprint != study.Fingerprint()) {
    found.Difference = DifferenceFrom(found.Recorded, study);
    if (required) throw ESweepUsage(path + " holds a run of another study; " + found.Difference);
    // A finished run of another study is not offered: rkNothing starts over.
    found.Kind = finished ? TResumeKind::rkNothing : TResumeKind::rkOtherStudy;
    return found;
  }
  // A shard continues only the same shard.
  if (state.ShardCount != shardCount || (shardCount > 0 && state.ShardFirst != begin)) {
    const auto name = [](int index, int count) {
      // Shards are shown counted from 1, so index 0 of 3 reads "shard 1 of 3".
      return count > 0 ? "shard " + std::to_string(index + 1) + " of " + std::to_string(count)
                       : std::string("the whole sweep");
    };
    found.Difference =
        "the points: " + name(state.ShardIndex, state.ShardCount) + " then, " + name(shardIndex, shardCount) + " now";
    if (required) throw ESweepUsage(path + " holds another part of the study; " + found.Difference);
    found.Kind = finished ? TResumeKind::rkNothing : TResumeKind::rkOtherStudy;
    return found;
  }
  // Lines written after the record's last word are made again: their flags are not known.
  found.RecordedPoints = std::clamp<int64_t>(state.PointsWritten, 0, pointCount);
  // With required, a finished run counts as unfinished, so it is continued rather than reported as
  // done.
  found.Kind = finished && !required ? TResumeKind::rkFinished : TResumeKind::rkUnfinished;
  return found;
}

TResumePlan PlanResume(const std::string& path, const TResumeFinding& found, TLineCheck& check, int64_t begin,
                       int64_t pointCount) {
  // Only lines that hold their own points are continued from, and only a
  // list of failed points that agrees with the record.
  const TResultsFile::TLinePrefix kept = CheckedLines(path, begin, found.RecordedPoints, check);
  TResumePlan plan;
  // kept.Lines includes the header, hence the minus one: 11 kept lines give 10 points done.
  plan.Done = std::clamp<int64_t>(kept.Lines - 1, 0, pointCount);
  plan.Bytes = kept.Bytes;
  // Indices are global, so the window is [begin, begin + Done); with begin 100 and Done 10, it
  // spans points 100 to 109.
  const auto within = [&](int64_t index) { return index >= begin && index < begin + plan.Done; };
  try {
    for (TFailedPoint& point : ReadRecordedFailedPoints(path, found.Recorded.State))
      if (within(point.Index)) plan.Listed.push_back(std::move(point));
  } catch (const EFailedPointsSyntax& e) {
    throw ESweepUsage(std::string(e.what()) + "; the run is not continued");
  }
  // Points are named by their global index: a shard's begin at `begin`.
  for (const int32_t index : found.Recorded.State.Flagged)
    if (within(index)) plan.Flagged.push_back(index);
  return plan;
}
