#pragma once
// The record beside every results file: the study (what decides the file's
// lines, with a fingerprint of it), how far the run got and how it ended, and
// the points the server flagged. A standard data package (Frictionless: a
// tabular resource with its Table Schema) whose "kelt:run" member is the run
// record, named after the results file's whole name: "Results.csv" has
// "Results.csv.datapackage.json" (BesideFiles.h), and the record names its
// file. Replaced atomically, never left half-written.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sweep/BesideFiles.h"
#include "sweep/FailedPoints.h"
#include "sweep/Json.h"
#include "sweep/LoopVars.h"
#include "sweep/ResultsFile.h"
#include "sweep/SweepGrid.h"

// What the caller knows of a study beyond the table: the server's class and
// the inputs it set before the run.
struct TStudyInfo {
  std::string ServerClass;         // "{xxxxxxxx-...}"
  std::vector<std::string> Setup;  // e.g. "--model KC-600x900-4R-10FPI", "--set Dry Bulb On=27", in the order applied
  // Between the fields of a line: ", " (the file's own form), or ";" for a
  // file that standard CSV readers take as it is.
  std::string FieldSeparator = ", ";
};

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

struct TStudy {
  std::vector<TLoopVar> Swept;  // nesting order, outermost first
  // Of each swept level: its explicit values (empty: START:END:COUNT), and the
  // row zipped to it with its values (an empty name: none).
  std::vector<std::vector<double>> SweptValues;
  std::vector<std::pair<std::string, std::vector<double>>> SweptZips;
  std::string Where;  // the condition the points kept meet; empty: every point
  TStudyInfo Info;
  std::string Model;
  std::array<double, LoopVarCount> Inputs{};  // the server's inputs as the run found them
  char DecimalSeparator = '.';
  std::string Version;  // the program's

  static TStudy Of(const TLoopVars& vars, const TSweepGrid& grid, const TStudyInfo& info, std::string model,
                   const std::array<double, LoopVarCount>& inputs, char decimalSeparator);
  // The study as canonical JSON, one member per line; its fingerprint is a
  // hash of this text.
  std::string Json() const;
  std::string Fingerprint() const;
};

struct TRunState {
  int32_t PointCount = 0;
  int32_t PointsWritten = 0;
  std::vector<int32_t> Flagged;  // global indices of the written points the server flagged
  std::string End = "running";   // running, finished, stopped, failed
  std::string Cause;             // for a failure: server call, server gone, results file, usage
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

// A study as a record holds it: its JSON, its fingerprint and the separators
// that shape the file's lines.
struct TStudyText {
  std::string Json;
  std::string Fingerprint;
  char DecimalSeparator = '.';
  std::string FieldSeparator = ", ";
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
// record names another file, EJsonError when it is damaged or lacks what a
// record holds.
TRecordedRun ReadRunRecord(const std::string& resultsPath);

// The study a record holds, as a run makes it: the table (the swept rows in
// nesting order), the design, the server's inputs as the run found them and
// the separators of its lines. Raises EJsonError for a study that does not
// hold together.
struct TStudyPlan {
  TLoopVars Vars;
  TSweepDesign Design;
  std::array<double, LoopVarCount> Inputs{};
  char DecimalSeparator = '.';
  std::string FieldSeparator = ", ";
};
TStudyPlan StudyPlanOf(const TJsonValue& study);

// The list of failed points beside a results file, checked against its
// record: it holds at least the points the record counts (a run lists a point
// before it writes the record that counts it), in sweep order, the last of
// those the record's last. Raises EFailedPointsSyntax naming the list when
// it is damaged or missing, not a list with what it still holds.
std::vector<TFailedPoint> ReadRecordedFailedPoints(const std::string& resultsPath, const TRunState& state);

// What differs between a recorded study and this one, for people ("the coil
// model: KC-1 then, KC-2 now"); empty when they are the same study.
std::string StudyDifference(const TJsonValue& recorded, const TStudy& now);

std::string UtcNow();
