#pragma once
// The results file as a run writes it: whole lines only, counted, with the
// list of failed points beside it and its record brought up to date about
// once a second, at a stop and at the end. The record never says more than
// the file holds on the disk. No server and no sink: blocks come in, in sweep
// order, and each listed point is told to OnListed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sweep/ResultsFile.h"
#include "sweep/ResultsLine.h"
#include "sweep/RunRecord.h"
#include "sweep/SweepOutcome.h"

// Where a run goes on in a file that holds an unfinished run of its study:
// its first Done points, which take Bytes bytes (header included), with the
// flagged and listed points among them.
struct TResumePlan {
  int64_t Done = 0;
  int64_t Bytes = 0;
  std::vector<int32_t> Flagged;
  std::vector<TFailedPoint> Listed;
};

class TResultsWriter {
public:
  // Opens the file (TResultsFile::Open); a file held by another run is
  // refused naming that run's process where its record says which.
  void Open(const std::string& path, bool durable);
  bool IsOpen() const { return FFile.IsOpen(); }
  bool IsRegular() const { return FFile.IsRegular(); }
  // The file's first whole lines (TResultsFile::WholeLines).
  TResultsFile::TLinePrefix WholeLines(int64_t limit) const { return FFile.WholeLines(limit); }
  // A run that sweeps nothing leaves an empty file.
  void Truncate() { FFile.Truncate(); }

  // What the record says of the run beside its study: the shard it makes
  // (count 0: the whole sweep), how it meets failed points, its provenance.
  void DescribeShard(int index, int count, int64_t first, int64_t last);
  void Describe(const TErrorPolicy& policy, std::chrono::milliseconds timeout, int jobs, const TProvenance& provenance);
  // What the run will make of the file: start over, or go on after the
  // points of a resume plan. The file and its record change only once the
  // first point is made, or the run ends without failing: a run that fails
  // before its first point leaves both as they were. A device or a pipe has
  // nothing to keep and starts at once.
  void Prepare(const TStudy& study, int32_t pointCount, const TResumePlan* resume);

  // A failed write keeps the block's lines that reached the file whole. The
  // listed points of the lines written follow in the list, and the point that
  // ended the run when the block ends where it failed.
  void Write(const TBlock& block);
  // The record's last word on the run; never raises (the run's own end is reported).
  void Finish(const TSweepResult& result) noexcept;
  void Close();
  // Closes without raising: an earlier failure is the one to report.
  void CloseQuietly() noexcept;

  int32_t Written() const { return FWritten; }
  int32_t Flagged() const { return static_cast<int32_t>(FState.Flagged.size()); }
  int32_t Skipped() const { return FState.PointsSkipped; }
  int32_t Recovered() const { return FState.Listed[static_cast<size_t>(TPointStatus::psRecovered)]; }
  // The counts of the lines written, into a run's result.
  void CountInto(TSweepResult& result) const;
  // Told of each point as it goes into the list.
  std::function<void(const TFailedPoint&)> OnListed;

private:
  enum class TStage { wsOpen, wsPrepared, wsBegun };

  void Begin();
  void Checkpoint(bool force);
  void Count(const TBlock& block, int32_t points);
  void List(const TFailedPoint& point);
  void OpenList();
  void WriteList();
  bool Recording() const { return FStage == TStage::wsBegun && FFile.IsRegular(); }

  std::string FPath;
  bool FDurable = true;
  TResultsFile FFile;
  TResultsFile FList;  // the failed points
  std::string FListText;
  std::vector<TFailedPoint> FKeptList;
  int32_t FWritten = 0;
  TStage FStage = TStage::wsOpen;
  bool FStartOver = true;
  TStudy FStudy;
  TRunState FState;
  std::chrono::steady_clock::time_point FLastCheckpoint{};
};
