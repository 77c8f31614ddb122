#pragma once
// The members of a record's "kelt:run", said once: RunRecord.cpp writes the
// record and reads it back by running this one listing with a writer and a
// reader (JsonMap.h), so what is written is what is read, in one order, with
// one rule for each member that is not always there.
#include <cstddef>
#include <limits>
#include <string>

#include "sweep/FailedPoints.h"
#include "sweep/JsonMap.h"
#include "sweep/SweepOutcome.h"

// A 0-based index as people count it, from 1.
template <class T>
struct TOneBased {
  T& Value;
};
template <class T>
TOneBased<T> OneBased(T& value) {
  return {value};
}
template <class T>
std::string JsonText(const TOneBased<T>& index) {
  return JsonText(index.Value + 1);
}
template <class T>
void ReadJson(const TJsonValue& json, TOneBased<T>& index) {
  ReadJson(json, index.Value);
  if (index.Value == std::numeric_limits<T>::min()) throw EJsonError(0, "a number out of range");
  --index.Value;
}

// The end and cause by the record's words; a word the record does not know
// raises EJsonError.
inline std::string JsonText(TRunEnd end) { return JsonQuote(RunEndText(end)); }
inline std::string JsonText(TRunCause cause) { return JsonQuote(RunCauseText(cause)); }
inline void ReadJson(const TJsonValue& json, TRunEnd& end) {
  if (!ParseRunEnd(json.AsString(), end)) throw EJsonError(0, "an unknown end of the run \"" + json.AsString() + "\"");
}
inline void ReadJson(const TJsonValue& json, TRunCause& cause) {
  if (!ParseRunCause(json.AsString(), cause))
    throw EJsonError(0, "an unknown cause of the run's end \"" + json.AsString() + "\"");
}

// fingerprint: the study's; study: its JSON (TRawJson written, a TJsonValue
// read); state: the run's TRunState (RunRecord.h).
template <class TIO, class TFingerprint, class TStudyJson, class TState>
void MapRunRecord(TIO& io, TFingerprint& fingerprint, TStudyJson& study, TState& state) {
  io.Member("fingerprint", fingerprint);
  io.Member("study", study);
  io.Member("points", state.PointCount);
  io.Member("written", state.PointsWritten);
  io.Derived("flaggedCount", state.Flagged.size());
  io.Member("flagged", state.Flagged);
  io.Member("end", state.End);
  io.Member("cause", state.Cause);
  io.Member("error", state.Error);
  io.Member("started", state.Started);
  io.Member("ended", state.Ended);
  io.Member("host", state.Host);
  io.Member("pid", state.Pid);
  // Records of runs before failed points were listed have none of these.
  io.Optional("program", state.Provenance.Program);
  io.Optional("serverFile", state.Provenance.ServerFile);
  io.Optional("serverFileVersion", state.Provenance.ServerFileVersion);
  io.Optional("onError", state.Policy);
  io.Optional("timeoutSeconds", state.TimeoutSeconds);
  io.Optional("jobs", state.Jobs);
  io.Optional("skipped", state.PointsSkipped);
  io.Object("failedPoints", true, [&](auto& counts) {
    for (size_t i = 0; i < state.Listed.size(); ++i)
      counts.Optional(PointStatusName(static_cast<TPointStatus>(i)), state.Listed[i]);
  });
  io.Optional("lastListed", state.ListedLast, state.ListedLast >= 0);
  io.Object("shard", state.ShardCount > 0, [&](auto& shard) {
    shard.Member("index", OneBased(state.ShardIndex));
    shard.Member("count", state.ShardCount);
    shard.Member("first", state.ShardFirst);
    shard.Member("last", state.ShardLast);
  });
  io.Object("like", !state.Provenance.LikeFile.empty(), [&](auto& like) {
    like.Member("file", state.Provenance.LikeFile);
    like.Member("fingerprint", state.Provenance.LikeFingerprint);
    like.Member("replaced", state.Provenance.LikeReplaced);
    like.Member("given", state.Provenance.LikeGiven);
  });
  io.Optional("mergedFrom", state.MergedFrom, !state.MergedFrom.empty());
}
