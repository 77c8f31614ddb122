#include "sweep/ResultsWriter.h"

#include <unistd.h>

namespace {

std::string HostName() {
  char name[256] = {};
  return ::gethostname(name, sizeof name - 1) == 0 ? name : "";
}

}  // namespace

void TResultsWriter::Open(const std::string& path, bool durable) {
  FPath = path;
  FDurable = durable;
  try {
    FFile.Open(path);
  } catch (const EResultsLocked&) {
    int pid = 0;
    try {
      pid = ReadRunRecord(path).State.Pid;
    } catch (const Exception&) {
    }
    if (pid <= 0) throw;
    throw EResultsLocked(path + " is being written by another run (process " + std::to_string(pid) + ")");
  }
}

void TResultsWriter::DescribeShard(int index, int count, int64_t first, int64_t last) {
  FState.ShardIndex = index;
  FState.ShardCount = count;
  FState.ShardFirst = count > 0 ? first : 0;
  FState.ShardLast = count > 0 ? last : 0;
}

void TResultsWriter::Describe(const TErrorPolicy& policy, std::chrono::milliseconds timeout, int jobs,
                              const TProvenance& provenance) {
  FState.Provenance = provenance;
  FState.Policy = policy.Text();
  FState.TimeoutSeconds = static_cast<double>(timeout.count()) / 1000.0;
  FState.Jobs = jobs;
}

void TResultsWriter::Prepare(const TStudy& study, int32_t pointCount, const TResumePlan* resume) {
  FStudy = study;
  FState.PointCount = pointCount;
  FStartOver = !resume || resume->Done == 0;
  if (!FStartOver) {
    // The rest of the file goes, and so do the listed points from there on.
    FFile.CutAt(resume->Bytes);
    FWritten = static_cast<int32_t>(resume->Done);
    FState.Flagged = resume->Flagged;
    FKeptList = resume->Listed;
    if (!FKeptList.empty()) FState.Flagged.clear();
    for (const TFailedPoint& point : FKeptList) TallyListed(FState, point, FState.ShardFirst + FWritten);
  }
  FStage = TStage::wsPrepared;
  if (!FFile.IsRegular()) Begin();
}

void TResultsWriter::Begin() {
  if (FStage != TStage::wsPrepared) return;
  FStage = TStage::wsBegun;
  // The new record first: a run killed in between leaves a record that
  // claims no more than the file holds.
  if (Recording()) {
    FState.Started = UtcNow();
    FState.Host = HostName();
    FState.Pid = static_cast<int>(::getpid());
    Checkpoint(true);
  }
  if (FStartOver) {
    FFile.Truncate();
    FFile.WriteLine(ResultsHeaderWith(FStudy.Info.FieldSeparator));
  }
  if (Recording()) OpenList();
}

void TResultsWriter::Write(const TBlock& block) {
  if (block.Points() > 0) Begin();
  if (FStage != TStage::wsBegun) return;
  int64_t kept = 0;
  try {
    FFile.WriteLines(block.Lines, kept);
  } catch (...) {
    Count(block, static_cast<int32_t>(kept));
    WriteList();
    throw;
  }
  Count(block, block.Points());
  WriteList();
  Checkpoint(false);
}

void TResultsWriter::Checkpoint(bool force) {
  if (!Recording()) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - FLastCheckpoint < std::chrono::seconds(1)) return;
  FLastCheckpoint = now;
  if (FDurable) FFile.Sync(), FList.Sync();
  FState.PointsWritten = FWritten;
  WriteRunRecord(FPath, FStudy, FState, FDurable);
}

void TResultsWriter::Finish(const TSweepResult& result) noexcept {
  if (FStage != TStage::wsBegun) {
    // A run that failed, was cancelled or was ended by the user before
    // its first point leaves the file and its record as they were.
    if (result.End == TSweepEnd::seFailed || result.End == TSweepEnd::seCancelled ||
        result.Cause >= TSweepCause::scUserStop) {
      // No file was there before: none is left behind.
      if (FFile.Created() && FFile.IsRegular()) ::unlink(FPath.c_str());
      return;
    }
    try {
      Begin();
    } catch (...) {
      return;
    }
  }
  if (!Recording()) return;
  try {
    FState.End = RunEndOf(result.End);
    FState.Cause = RunCauseOf(result);
    FState.Error = result.ErrorMessage();
    FState.Ended = UtcNow();
    FState.PointsWritten = FWritten;
    // On a full disk the list or the file may not take more: the record's
    // last word is written all the same.
    try {
      WriteList();
      if (FDurable) FFile.Sync(), FList.Sync();
    } catch (...) {
    }
    WriteRunRecord(FPath, FStudy, FState, FDurable, true);
  } catch (...) {
  }
}

void TResultsWriter::Close() {
  FList.Close();
  FFile.Close();
}

void TResultsWriter::CloseQuietly() noexcept {
  try {
    FList.Close();
  } catch (...) {
  }
  try {
    FFile.Close();
  } catch (...) {
  }
}

void TResultsWriter::CountInto(TSweepResult& result) const {
  result.PointsWritten = Written();
  result.PointsFlagged = Flagged();
  result.PointsSkipped = Skipped();
  result.PointsRecovered = Recovered();
}

void TResultsWriter::Count(const TBlock& block, int32_t points) {
  FWritten += points;
  for (const TFailedPoint& point : block.Listed)
    if (point.Index < block.First + points) List(point);
  if (points == block.Points() && block.Ending && !block.EndingStopped) List(*block.Ending);
}

void TResultsWriter::List(const TFailedPoint& point) {
  TallyListed(FState, point, FState.ShardFirst + FWritten);
  if (Recording()) FListText += FailedPointLine(point);
  if (OnListed) OnListed(point);
}

// The list starts over with the run, or keeps the points before the point
// where the run goes on.
void TResultsWriter::OpenList() {
  const std::string path = FailedPointsPath(FPath);
  if (!FStartOver) {
    std::string text = FailedPointsHeader;
    for (const TFailedPoint& point : FKeptList) text += FailedPointLine(point);
    ReplaceFileText(path, text, FDurable);
    FList.Open(path);
  } else {
    FList.Create(path);
    FList.WriteText(FailedPointsHeader);
  }
}

void TResultsWriter::WriteList() {
  if (FListText.empty() || !FList.IsOpen()) return;
  FList.WriteText(FListText);
  FListText.clear();
}
