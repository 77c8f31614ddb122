#include "Merge.h"

#include <algorithm>
#include <set>

#include "FailedPoints.h"
#include "ResultsFile.h"
#include "RunRecord.h"

namespace {

struct TPart {
  std::string Path;
  TRecordedRun Record;
  int64_t First = 0, Last = 0;
};

std::string Range(int64_t first, int64_t last) {
  return last - first == 1 ? "point " + std::to_string(first)
                           : "points " + std::to_string(first) + "\u2026" + std::to_string(last - 1);
}

// The sweep's point count from a recorded study: the product of the swept counts.
int64_t StudyPoints(const TJsonValue& study) {
  int64_t points = 1;
  for (const TJsonValue& v : study["swept"].AsArray()) points *= static_cast<int64_t>(v["count"].AsNumber());
  return points;
}

// Which member of two recorded studies differs, for people.
std::string StudyMemberDiffering(const TJsonValue& a, const TJsonValue& b) {
  for (const auto& [name, value] : a.Members())
    if (value.Compact() != b[name].Compact()) return name;
  for (const auto& [name, value] : b.Members())
    if (!a.Has(name)) return name;
  return "its fingerprint";
}

}  // namespace

TMergeResult MergeShards(const std::vector<std::string>& paths, const std::string& output, bool durable) {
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
    if (state.End != "finished")
      throw ESweepUsage(path + " is unfinished (" + state.End + " after " + std::to_string(state.PointsWritten) +
                        " of " + std::to_string(state.PointCount) + " points); continue it with --resume first");
    if (state.ShardCount > 0) {
      part.First = state.ShardFirst, part.Last = state.ShardLast;
    } else {
      part.First = 0, part.Last = state.PointCount;
    }
    if (!parts.empty() && part.Record.Fingerprint != parts.front().Record.Fingerprint)
      throw ESweepUsage(path + " is of another study than " + parts.front().Path + " (" +
                        StudyMemberDiffering(parts.front().Record.Study, part.Record.Study) + " differs)");
    parts.push_back(std::move(part));
  }
  std::stable_sort(parts.begin(), parts.end(), [](const TPart& a, const TPart& b) { return a.First < b.First; });
  int64_t total = 0;
  try {
    total = StudyPoints(parts.front().Record.Study);
  } catch (const EJsonError& e) {
    throw ESweepUsage(parts.front().Path + ": the record's study is damaged (" + e.what() + ")");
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

  // The lines of each part follow its header, as many as its range holds.
  std::string header, text;
  for (const TPart& part : parts) {
    const std::string lines = ReadFileText(part.Path);
    const size_t headerEnd = lines.find('\n');
    if (headerEnd == std::string::npos) throw ESweepUsage(part.Path + " has no header line");
    const std::string_view partHeader = std::string_view(lines).substr(0, headerEnd + 1);
    if (header.empty()) {
      header = partHeader;
      text = header;
    } else if (partHeader != header) {
      throw ESweepUsage(part.Path + " has another header than " + parts.front().Path);
    }
    const std::string_view body = std::string_view(lines).substr(headerEnd + 1);
    const int64_t count = std::count(body.begin(), body.end(), '\n');
    if (count != part.Last - part.First || (!body.empty() && body.back() != '\n'))
      throw ESweepUsage(part.Path + " holds " + std::to_string(count) + " points where its record says " +
                        std::to_string(part.Last - part.First));
    text.append(body);
  }

  // The failed points of every part, in sweep order, and the summed counts.
  TRunState state = parts.front().Record.State;
  state.ShardIndex = state.ShardCount = 0;
  state.ShardFirst = state.ShardLast = 0;
  state.PointCount = static_cast<int32_t>(total);
  state.PointsWritten = static_cast<int32_t>(total);
  state.Flagged.clear();
  state.Listed = {};
  state.PointsSkipped = 0;
  state.Pid = 0;
  std::set<std::string> hosts;
  std::string list = FailedPointsHeader;
  for (const TPart& part : parts) {
    const TRunState& s = part.Record.State;
    state.Started = std::min(state.Started, s.Started);
    state.Ended = std::max(state.Ended, s.Ended);
    hosts.insert(s.Host);
    state.MergedFrom.push_back(part.Path);
    std::vector<TFailedPoint> listed;
    try {
      listed = ReadFailedPoints(part.Path);
    } catch (const Exception& e) {
      throw ESweepUsage(part.Path + ": the list of failed points is damaged (" + e.what() + ")");
    }
    for (const TFailedPoint& point : listed) {
      if (point.Index < part.First || point.Index >= part.Last) continue;
      list += FailedPointLine(point);
      ++state.Listed[static_cast<size_t>(point.Status)];
      if (point.Status == TPointStatus::psFlagged) state.Flagged.push_back(static_cast<int32_t>(point.Index));
      if (point.Failed()) ++state.PointsSkipped;
    }
  }
  state.Host.clear();
  for (const std::string& host : hosts) state.Host += (state.Host.empty() ? "" : ", ") + host;

  const TJsonValue& study = parts.front().Record.Study;
  TStudyText studyText{
      study.Compact(), parts.front().Record.Fingerprint,
      study["decimalSeparator"].Kind() == TJsonValue::TKind::jkString && !study["decimalSeparator"].AsString().empty()
          ? study["decimalSeparator"].AsString()[0]
          : '.',
      study["fieldSeparator"].Kind() == TJsonValue::TKind::jkString ? study["fieldSeparator"].AsString() : ", "};
  // Written under the output's lock, each file replaced whole.
  TResultsFile lock;
  lock.Open(output);
  ReplaceFileText(output, text, durable);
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
