#pragma once
// The record beside every results file: the study (what decides the file's
// lines, with a fingerprint of it), how far the run got and how it ended, and
// the points the server flagged. A standard data package (Frictionless: a
// tabular resource with its Table Schema) whose "kelt:run" member is the run
// record, named after the results file's whole name: "Results.csv" has
// "Results.csv.datapackage.json" (BesideFiles.h), and the record names its
// file. Replaced atomically, never left half-written. The study is Study.h's;
// the record's members are listed once in RunRecordMembers.h.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sweep/BesideFiles.h"
#include "sweep/FailedPoints.h"
#include "sweep/Json.h"
#include "sweep/ResultsFile.h"
#include "sweep/Study.h"
#include "sweep/SweepOutcome.h"

// Where a run's results come from, beyond the study: recorded, never compared.
struct TProvenance {
  std::string Program;            // "keltsweep 1.2.2.0"
  std::string ServerFile;         // the server's library or executable
  std::string ServerFileVersion;  // its file version (a.b.c.d); empty when it has none
  // A study run again from another file's record (keltsweep --like): that
  // file, its study's fingerprint, the recorded options replaced, and the
  // options of the study, server and policy given beside it.
  std::string LikeFile, LikeFingerprint;
  std::vector<std::string> LikeReplaced, LikeGiven;
};

struct TRunState {
  int32_t PointCount = 0;
  int32_t PointsWritten = 0;
  std::vector<int32_t> Flagged;  // global indices of the written points the server flagged
  TRunEnd End = TRunEnd::reRunning;
  TRunCause Cause = TRunCause::rcNone;
  std::string Error;
  std::string Started, Ended;  // UTC, ISO 8601
  std::string Host;
  int Pid = 0;
  // How the run met failed points, and what it met: the points of the list
  // beside the results file by status, and the written points without results.
  TProvenance Provenance;
  std::string Policy = "stop";
  double TimeoutSeconds = 0;  // 0: none
  int Jobs = 1;
  std::array<int32_t, PointStatusCount> Listed{};
  int64_t ListedLast = -1;  // the index of the last point listed when the record was written; -1: none (or not said)
  int32_t PointsSkipped = 0;
  // A shard holds the points [ShardFirst, ShardLast) of the sweep; ShardCount 0: the whole sweep.
  int ShardIndex = 0;  // 0-based
  int ShardCount = 0;
  int64_t ShardFirst = 0, ShardLast = 0;
  std::vector<std::string> MergedFrom;  // the parts a merged file was made of
};

// Writes the package with its record to a new file beside it, brings it to
// the disk (unless durable is false) and renames it over the old one. A run's
// last word (lastWord) that finds no room for a new file is written over the
// old record in place. Raises EInOutError.
void WriteRunRecord(const std::string& resultsPath, const TStudy& study, const TRunState& state, bool durable = true,
                    bool lastWord = false);
void WriteRunRecord(const std::string& resultsPath, const TStudyText& study, const TRunState& state,
                    bool durable = true, bool lastWord = false);

// A record as read back.
struct TRecordedRun {
  TJsonValue Package;  // the whole package: its resources describe the files' columns
  TJsonValue Study;
  std::string Fingerprint;
  TRunState State;
};
// A record beside a results file that names another file (copied or renamed).
class ERecordOfAnotherFile : public EInOutError {
public:
  using EInOutError::EInOutError;
};

// Raises EInOutError when there is no record, ERecordOfAnotherFile when the
// record names another file, EJsonError when it is damaged, lacks what a
// record holds or names an end or cause that a run does not have.
TRecordedRun ReadRunRecord(const std::string& resultsPath);

// The list of failed points beside a results file, checked against its
// record: it holds at least the points the record counts (a run lists a point
// before it writes the record that counts it), in sweep order, the last of
// those the record's last. Raises EFailedPointsSyntax naming the list when
// it is damaged or missing, not a list with what it still holds.
std::vector<TFailedPoint> ReadRecordedFailedPoints(const std::string& resultsPath, const TRunState& state);

// A listed point counted into the state: by its status, as the last listed,
// as flagged, and as written without results when it lies before writtenEnd
// (the global index after the last point written).
void TallyListed(TRunState& state, const TFailedPoint& point, int64_t writtenEnd);
// The state's counts of listed points made anew from a whole list.
void RecountListed(TRunState& state, const std::vector<TFailedPoint>& listed, int64_t writtenEnd);

std::string UtcNow();
