#pragma once
// Continuing a run: what a results file holds of a study (read from its
// record), and the plan to go on after its points that can be trusted. The
// questions it raises (go on? start over a changed study?) are the caller's
// to put; nothing here asks, and nothing is written.
#include <cstdint>
#include <string>

#include "sweep/LineCheck.h"
#include "sweep/ResultsWriter.h"
#include "sweep/RunRecord.h"

enum class TResumeKind {
  rkNothing,     // nothing to go on with: start over
  rkOtherStudy,  // an unfinished run of another study, or of another part of it
  rkFinished,    // a finished run of this study
  rkUnfinished,  // an unfinished run of this study
};

struct TResumeFinding {
  TResumeKind Kind = TResumeKind::rkNothing;
  std::string Difference;  // with rkOtherStudy: what differs, for people
  TRecordedRun Recorded;
  int64_t RecordedPoints = 0;  // the points the record counts, within the run's
};

// What the results file at `path` holds for a run of `study` over its points
// [begin, begin + pointCount) of shard `shardIndex` of `shardCount` (0: the
// whole sweep). With `required`, anything but a run of this study to go on
// with raises ESweepUsage saying why, and a finished run counts as one.
TResumeFinding FindResumable(const std::string& path, const TStudy& study, int shardIndex, int shardCount,
                             int64_t begin, int64_t pointCount, bool required);

// The plan to go on after the found run's lines that hold their own points,
// with the flagged and listed points among them. Raises ESweepUsage when the
// list of failed points does not agree with the record.
TResumePlan PlanResume(const std::string& path, const TResumeFinding& found, TLineCheck& check, int64_t begin,
                       int64_t pointCount);

// What differs between the recorded study and this one, for people; its
// fingerprint when nothing else does.
std::string DifferenceFrom(const TRecordedRun& recorded, const TStudy& study);
