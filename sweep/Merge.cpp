#include "sweep/Merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <set>
#include <thread>

#include "sweep/FailedPoints.h"
#include "sweep/LineCheck.h"
#include "sweep/ResultsFile.h"
#include "sweep/RunRecord.h"
#include "sweep/Sweep.h"

namespace {

struct TPart {
  std::string Path;
  TRecordedRun Record;
  int64_t First = 0, Last = 0;
};

// Points as people count them, from 1.
std::string Range(int64_t first, int64_t last) {
  return last - first == 1 ? "point " + std::to_string(first + 1)
                           : "points " + std::to_string(first + 1) + "\u2026" + std::to_string(last);
}

int64_t FileSize(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    throw EInOutError("Cannot open file \"" + path + "\". " + std::strerror(errno));
  return static_cast<int64_t>(status.st_size);
}

// The merged file: the header, then each part's lines after its header,
// written to a new file beside the output and renamed over it.
void WriteJoined(const std::string& output, const std::string& header, const std::vector<TPart>& parts,
                 const std::vector<int64_t>& bodyStart, bool durable) {
  TSaveFile joined(output, durable);
  joined.Write(header);
  for (size_t i = 0; i < parts.size(); ++i) {
    TReadFile part(parts[i].Path);
    joined.WriteFrom(part, bodyStart[i]);
  }
  joined.Commit();
}

}  // namespace

TMergeResult MergeShards(const std::vector<std::string>& given, const std::string& output, bool durable) {
  // A pattern such as big.part-*.csv also names each part's list of failed
  // points: those go with their parts.
  std::vector<std::string> paths;
  for (const std::string& path : given)
    if (std::none_of(given.begin(), given.end(),
                     [&](const std::string& part) { return FailedPointsPath(part) == path; }))
      paths.push_back(path);
  if (paths.empty()) throw ESweepUsage("merge: no parts given");
  if (std::find(paths.begin(), paths.end(), output) != paths.end())
    throw ESweepUsage("merge: the output " + output + " is one of the parts");
  std::vector<TPart> parts;
  for (const std::string& path : paths) {
    TPart part;
    part.Path = path;
    try {
      part.Record = ReadRunRecord(path);
    } catch (const Exception& e) {
      throw ESweepUsage(path + ": no run record to merge (" + e.what() + ")");
    }
    const TRunState& state = part.Record.State;
    if (state.End != TRunEnd::reFinished)
      throw ESweepUsage(path + " is unfinished (" + std::string(RunEndText(state.End)) + " after " +
                        std::to_string(state.PointsWritten) + " of " + std::to_string(state.PointCount) +
                        " points); continue it with --resume first");
    if (state.ShardCount > 0) {
      part.First = state.ShardFirst, part.Last = state.ShardLast;
    } else {
      part.First = 0, part.Last = state.PointCount;
    }
    if (!parts.empty() && part.Record.Fingerprint != parts.front().Record.Fingerprint) {
      // "there": the first part's study, "here": this one's.
      const std::string difference = StudyDifference(parts.front().Record.Study, part.Record.Study, "there", "here");
      throw ESweepUsage(path + " is of another study than " + parts.front().Path + " (" +
                        (difference.empty() ? "its fingerprint differs" : difference) + ")");
    }
    parts.push_back(std::move(part));
  }
  std::stable_sort(parts.begin(), parts.end(), [](const TPart& a, const TPart& b) { return a.First < b.First; });
  // The sweep's points: the end of its last shard (a condition may keep fewer
  // than the table's product), or a whole run's count.
  int64_t total = -1;
  for (const TPart& part : parts) {
    const TRunState& s = part.Record.State;
    if (s.ShardCount == 0 || s.ShardIndex == s.ShardCount - 1) total = std::max(total, part.Last);
  }
  if (total < 0) {
    int64_t reached = 0;
    for (const TPart& part : parts) reached = std::max(reached, part.Last);
    throw ESweepUsage("no part holds the points after point " + std::to_string(reached) +
                      " (the sweep's last shard is missing)");
  }
  int64_t next = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const TPart& part = parts[i];
    if (part.First > next) throw ESweepUsage("no part holds " + Range(next, part.First));
    if (part.First < next)
      throw ESweepUsage(parts[i - 1].Path + " and " + part.Path + " both hold " +
                        Range(part.First, std::min(next, part.Last)));
    next = part.Last;
  }
  if (next < total) throw ESweepUsage("no part holds " + Range(next, total));

  // Each part's lines follow its header, as many as its range holds, each
  // holding its own point: checked before anything is written.
  TStudyPlan plan;
  try {
    plan = StudyPlanOf(parts.front().Record.Study);
  } catch (const EJsonError& e) {
    throw ESweepUsage(parts.front().Path + ": the run record's study is damaged (" + e.what() + ")");
  }
  const TSweepGrid grid(plan.Vars, plan.Design);
  // The parts are checked side by side, one checker a thread; a refusal names
  // the first part in sweep order that fails.
  std::vector<TResultsFile::TLinePrefix> checked(parts.size());
  std::vector<std::exception_ptr> refused(parts.size());
  std::atomic<size_t> nextPart{0};
  const auto checkParts = [&] {
    TLineCheck check(plan.Vars, grid, plan.Inputs, plan.DecimalSeparator, plan.FieldSeparator);
    for (size_t i; (i = nextPart.fetch_add(1)) < parts.size();) {
      try {
        checked[i] = CheckedLines(parts[i].Path, parts[i].First, parts[i].Last - parts[i].First, check);
      } catch (...) {
        refused[i] = std::current_exception();
      }
    }
  };
  {
    std::vector<std::thread> threads;
    const size_t helpers = std::min<size_t>(std::max(std::thread::hardware_concurrency(), 1u), parts.size()) - 1;
    for (size_t t = 0; t < helpers; ++t) threads.emplace_back(checkParts);
    checkParts();
    for (std::thread& thread : threads) thread.join();
  }
  const std::string header = ResultsHeaderWith(plan.FieldSeparator) + "\r\n";
  std::vector<int64_t> bodyStart(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    const TPart& part = parts[i];
    const int64_t points = part.Last - part.First;
    if (refused[i]) std::rethrow_exception(refused[i]);
    const TResultsFile::TLinePrefix& lines = checked[i];
    if (lines.Lines - 1 != points || FileSize(part.Path) != lines.Bytes)
      throw ESweepUsage(part.Path + " holds " +
                        (lines.Lines - 1 < points ? std::to_string(std::max<int64_t>(lines.Lines - 1, 0))
                                                  : "more than " + std::to_string(points)) +
                        " points where its record says " + std::to_string(points));
    bodyStart[i] = static_cast<int64_t>(header.size());
  }
  // The failed points of every part, in sweep order, and the summed counts.
  TRunState state = parts.front().Record.State;
  state.ShardIndex = state.ShardCount = 0;
  state.ShardFirst = state.ShardLast = 0;
  state.PointCount = static_cast<int32_t>(total);
  state.PointsWritten = static_cast<int32_t>(total);
  state.Pid = 0;
  std::set<std::string> hosts;
  std::vector<TFailedPoint> merged;
  for (const TPart& part : parts) {
    const TRunState& s = part.Record.State;
    state.Started = std::min(state.Started, s.Started);
    state.Ended = std::max(state.Ended, s.Ended);
    hosts.insert(s.Host);
    state.MergedFrom.push_back(part.Path);
    std::vector<TFailedPoint> listed;
    try {
      listed = ReadRecordedFailedPoints(part.Path, s);
    } catch (const Exception& e) {
      throw ESweepUsage(part.Path + ": " + e.what());
    }
    for (TFailedPoint& point : listed)
      if (point.Index >= part.First && point.Index < part.Last) merged.push_back(std::move(point));
  }
  RecountListed(state, merged, total);
  std::string list = FailedPointsHeader;
  for (const TFailedPoint& point : merged) list += FailedPointLine(point);
  state.Host.clear();
  for (const std::string& host : hosts) state.Host += (state.Host.empty() ? "" : ", ") + host;

  // The separators are the plan's: read from this study and checked above.
  TStudyText studyText{parts.front().Record.Study.Compact(), parts.front().Record.Fingerprint, plan.DecimalSeparator,
                       plan.FieldSeparator};
  // Written under the output's lock, each file replaced whole; the parts'
  // lines are copied by the kernel, as cat copies them.
  TResultsFile lock;
  lock.Open(output);
  try {
    WriteJoined(output, header, parts, bodyStart, durable);
  } catch (...) {
    // The lock made an empty file where there was none: it goes with the failure.
    if (lock.Created()) ::unlink(output.c_str());
    throw;
  }
  ReplaceFileText(FailedPointsPath(output), list, durable);
  WriteRunRecord(output, studyText, state, durable);
  lock.Close();

  TMergeResult result;
  result.Points = total;
  result.Parts = static_cast<int>(parts.size());
  result.Flagged = static_cast<int32_t>(state.Flagged.size());
  result.Skipped = state.PointsSkipped;
  return result;
}
