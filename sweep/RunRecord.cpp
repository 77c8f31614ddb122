#include "sweep/RunRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "sweep/LoopVars.h"
#include "sweep/ResultsFile.h"
#include "sweep/ResultsSchema.h"

namespace {

// FNV-1a, 64 bits: stable across builds and machines, which a study's
// fingerprint must be.
std::string Hash64(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  static const char* const hex = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<size_t>(i)] = hex[h & 15];
  return out;
}

std::string SweptText(const TJsonValue& swept) {
  std::string text;
  if (swept.Kind() != TJsonValue::TKind::jkArray) return swept.Compact();
  for (const TJsonValue& v : swept.AsArray()) {
    if (!text.empty()) text += ", ";
    text += (v["name"].Kind() == TJsonValue::TKind::jkString ? v["name"].AsString() : v["name"].Compact()) + "=" +
            v["start"].Compact() + ":" + v["end"].Compact() + ":" + v["count"].Compact();
  }
  return text.empty() ? "nothing" : text;
}

std::string Plain(const TJsonValue& v) { return v.Kind() == TJsonValue::TKind::jkString ? v.AsString() : v.Compact(); }

// Only what differs between the swept lists: a variable swept then or now
// alone, one whose range changed, or the nesting order of the same variables.
std::string SweptDifference(const TJsonValue& then, const TJsonValue& now) {
  if (then.Kind() != TJsonValue::TKind::jkArray || now.Kind() != TJsonValue::TKind::jkArray)
    return "the swept variables: " + SweptText(then) + " then, " + SweptText(now) + " now";
  const auto find = [](const TJsonValue& list, const std::string& name) -> const TJsonValue* {
    for (const TJsonValue& v : list.AsArray())
      if (Plain(v["name"]) == name) return &v;
    return nullptr;
  };
  const auto range = [](const TJsonValue& v) {
    return v["start"].Compact() + ":" + v["end"].Compact() + ":" + v["count"].Compact();
  };
  std::string text;
  const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  for (const TJsonValue& v : then.AsArray()) {
    const std::string name = Plain(v["name"]);
    const TJsonValue* is = find(now, name);
    if (!is)
      add(name + " swept then, not now");
    else if (range(v) != range(*is))
      add(name + " " + range(v) + " then, " + range(*is) + " now");
    else if (v.Compact() != is->Compact())
      add(name + " " + v.Compact() + " then, " + is->Compact() + " now");
  }
  for (const TJsonValue& v : now.AsArray())
    if (!find(then, Plain(v["name"]))) add(Plain(v["name"]) + " swept now, not then");
  if (text.empty()) {
    const auto names = [](const TJsonValue& list) {
      std::string joined;
      for (const TJsonValue& v : list.AsArray()) joined += (joined.empty() ? "" : ", ") + Plain(v["name"]);
      return joined;
    };
    text = "the nesting order: " + names(then) + " then, " + names(now) + " now";
  }
  return text;
}

}  // namespace

TStudy TStudy::Of(const TLoopVars& vars, const TSweepGrid& grid, const TStudyInfo& info, std::string model,
                  const std::array<double, LoopVarCount>& inputs, char decimalSeparator) {
  TStudy study;
  for (int level = 0; level < grid.Levels(); ++level) {
    study.Swept.push_back(vars[grid.Row(level)]);
    const int input = grid.Input(level);
    study.SweptValues.push_back(input >= 0 ? grid.Design().Values[static_cast<size_t>(input)] : std::vector<double>{});
    if (grid.ZipRow(level) >= 0)
      study.SweptZips.emplace_back(vars[grid.ZipRow(level)].Name, grid.Design().Values[grid.ZipRow(level)]);
    else
      study.SweptZips.emplace_back();
  }
  study.Where = grid.Design().Where;
  study.Info = info;
  study.Model = std::move(model);
  study.Inputs = inputs;
  study.DecimalSeparator = decimalSeparator;
  study.Version = KELT_VERSION;
  return study;
}

std::string TStudy::Json() const {
  std::string text = "{\n      \"swept\": [";
  for (size_t i = 0; i < Swept.size(); ++i) {
    const TLoopVar& v = Swept[i];
    text += (i ? ", " : "") + std::string("{\"name\": ") + JsonQuote(v.Name) + ", \"start\": " + JsonNumber(v.Start) +
            ", \"end\": " + JsonNumber(v.End) + ", \"count\": " + std::to_string(v.Count);
    // A design's values and zips are said only where there are some, so that
    // a START:END:COUNT study keeps its fingerprint.
    const auto list = [](const std::vector<double>& values) {
      std::string text = "[";
      for (size_t k = 0; k < values.size(); ++k) text += (k ? ", " : "") + JsonNumber(values[k]);
      return text + "]";
    };
    if (i < SweptValues.size() && !SweptValues[i].empty()) text += ", \"values\": " + list(SweptValues[i]);
    if (i < SweptZips.size() && !SweptZips[i].first.empty())
      text +=
          ", \"zip\": {\"name\": " + JsonQuote(SweptZips[i].first) + ", \"values\": " + list(SweptZips[i].second) + "}";
    text += "}";
  }
  text += "],\n      \"serverClass\": " + JsonQuote(Info.ServerClass);
  text += ",\n      \"coilModel\": " + JsonQuote(Model);
  text += ",\n      \"inputs\": {";
  for (int i = 0; i < LoopVarCount; ++i)
    text += (i ? ", " : "") + JsonQuote(LoopInputs[i].Name) + ": " + JsonNumber(Inputs[i]);
  text += "},\n      \"setup\": [";
  for (size_t i = 0; i < Info.Setup.size(); ++i) text += (i ? ", " : "") + JsonQuote(Info.Setup[i]);
  text += "],\n      \"decimalSeparator\": " + JsonQuote(std::string(1, DecimalSeparator));
  // Only a separator other than the file's own form is said, so that studies
  // recorded before it could be chosen keep their fingerprints.
  if (Info.FieldSeparator != ", ") text += ",\n      \"fieldSeparator\": " + JsonQuote(Info.FieldSeparator);
  if (!Where.empty()) text += ",\n      \"where\": " + JsonQuote(Where);
  text += ",\n      \"version\": " + JsonQuote(Version) + "\n    }";
  return text;
}

std::string TStudy::Fingerprint() const { return Hash64(Json()); }

std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

void WriteRunRecord(const std::string& resultsPath, const TStudy& study, const TRunState& state, bool durable,
                    bool lastWord) {
  WriteRunRecord(resultsPath,
                 TStudyText{study.Json(), study.Fingerprint(), study.DecimalSeparator, study.Info.FieldSeparator},
                 state, durable, lastWord);
}

namespace {

std::string RunRecordText(const std::string& resultsPath, const TStudyText& study, const TRunState& state) {
  const std::string name = FileNameOf(resultsPath);
  std::string text = "{\n  \"profile\": \"tabular-data-package\",\n  \"name\": \"kelt-sweep-results\",\n";
  text += "  \"resources\": [{\n    \"name\": \"results\",\n    \"path\": " + JsonQuote(name) +
          ",\n    \"profile\": \"tabular-data-resource\",\n    \"format\": \"csv\",\n    \"mediatype\": \"text/csv\","
          // Numbers and the column names: ASCII, which reads alike as UTF-8,
          // the encoding that every reader knows.
          "\n    \"encoding\": \"utf-8\",\n";
  // The dialect tells a reader how to split the lines. With ", " between
  // fields and the comma as the decimal separator, a comma alone does not
  // split them, and a reader told so reads wrong numbers without a word: the
  // delimiter is then the two characters ", " (which pandas and the npm
  // reader take as they are), and the package says so in words for readers
  // that take one character only.
  const bool semicolon = study.FieldSeparator == ";";
  const bool commaDecimals = !semicolon && study.DecimalSeparator == ',';
  text += std::string("    \"dialect\": {\"delimiter\": \"") +
          (semicolon       ? ";"
           : commaDecimals ? ", "
                           : ",") +
          "\"" + (semicolon || commaDecimals ? "" : ", \"skipInitialSpace\": true") +
          ", \"lineTerminator\": \"\\r\\n\", \"header\": true},\n";
  if (commaDecimals)
    text +=
        "    \"kelt:dialectNote\": \"The decimal separator is the comma, which also ends every field: the delimiter is "
        "the two characters \\\", \\\" (a comma followed by a blank), never the comma alone. A reader that takes a "
        "delimiter of one character only cannot split these lines; write the file with keltsweep --field-separator "
        "\\\";\\\" for it.\",\n";
  text += "    \"schema\": {\"fields\": [\n";
  for (int i = 0; i < ResultColumnCount; ++i) {
    const TResultsColumn& c = ResultsColumns[i];
    text += std::string("      {\"name\": ") + JsonQuote(c.Name) + ", \"title\": " + JsonQuote(c.Title) +
            ", \"description\": " + JsonQuote(c.Description) + ", \"type\": \"number\"" +
            (study.DecimalSeparator != '.' ? ", \"decimalChar\": " + JsonQuote(std::string(1, study.DecimalSeparator))
                                           : std::string()) +
            ", \"unit\": " + JsonQuote(GetUnitsText(c.Quantity, c.UnitIndex)) +
            ", \"quantity\": " + JsonQuote(UnitsTypeNames[c.Quantity]) + ", \"role\": \"" +
            (c.Kind == TColumnKind::ckInput ? "input" : "result") + "\"}" + (i + 1 < ResultColumnCount ? ",\n" : "\n");
  }
  text += "    ]}\n  }, {\n";
  // The failed points: a plain CSV that any reader takes as it is.
  text +=
      "    \"name\": \"failed-points\",\n    \"path\": " + JsonQuote(FileNameOf(FailedPointsPath(resultsPath))) +
      ",\n    \"profile\": \"tabular-data-resource\",\n    \"format\": \"csv\",\n    \"mediatype\": \"text/csv\","
      "\n    \"encoding\": \"utf-8\",\n"
      "    \"dialect\": {\"delimiter\": \",\", \"quoteChar\": \"\\\"\", \"lineTerminator\": \"\\r\\n\", \"header\": "
      "true},\n"
      "    \"schema\": {\"fields\": [\n"
      "      {\"name\": \"index\", \"title\": \"The point's place in sweep order (line index + 2 of the results)\", "
      "\"type\": \"integer\", \"constraints\": {\"minimum\": 0}},\n"
      "      {\"name\": \"status\", \"title\": \"What happened to the point\", \"type\": \"string\", "
      "\"constraints\": {\"enum\": [";
  for (int i = 0; i < PointStatusCount; ++i)
    text += (i ? ", " : "") + JsonQuote(PointStatusName(static_cast<TPointStatus>(i)));
  text += "]}},\n      {\"name\": \"attempts\", \"title\": \"Attempts of the point\", \"type\": \"integer\"},\n";
  for (size_t row = 0; row < LoopInputColumns.size(); ++row) {
    const TResultsColumn& c = ResultsColumns[static_cast<size_t>(LoopInputColumns[row])];
    text += std::string("      {\"name\": ") + JsonQuote(LoopInputs[row].Name) + ", \"title\": " + JsonQuote(c.Title) +
            ", \"type\": \"number\", \"unit\": " + JsonQuote(GetUnitsText(c.Quantity, c.UnitIndex)) +
            ", \"quantity\": " + JsonQuote(UnitsTypeNames[c.Quantity]) + "},\n";
  }
  text += "      {\"name\": \"error\", \"title\": \"The last failure's text\", \"type\": \"string\"}\n    ]}\n  }],\n";
  text += "  \"kelt:run\": {\n    \"fingerprint\": \"" + study.Fingerprint + "\",\n    \"study\": " + study.Json;
  text += ",\n    \"points\": " + std::to_string(state.PointCount) +
          ",\n    \"written\": " + std::to_string(state.PointsWritten) +
          ",\n    \"flaggedCount\": " + std::to_string(state.Flagged.size()) + ",\n    \"flagged\": [";
  for (size_t i = 0; i < state.Flagged.size(); ++i) text += (i ? ", " : "") + std::to_string(state.Flagged[i]);
  text += "],\n    \"end\": " + JsonQuote(state.End) + ",\n    \"cause\": " + JsonQuote(state.Cause) +
          ",\n    \"error\": " + JsonQuote(state.Error) + ",\n    \"started\": " + JsonQuote(state.Started) +
          ",\n    \"ended\": " + JsonQuote(state.Ended) + ",\n    \"host\": " + JsonQuote(state.Host) +
          ",\n    \"pid\": " + std::to_string(state.Pid) +
          ",\n    \"program\": " + JsonQuote(state.Provenance.Program) +
          ",\n    \"serverFile\": " + JsonQuote(state.Provenance.ServerFile) +
          ",\n    \"serverFileVersion\": " + JsonQuote(state.Provenance.ServerFileVersion) +
          ",\n    \"onError\": " + JsonQuote(state.Policy) +
          ",\n    \"timeoutSeconds\": " + JsonNumber(state.TimeoutSeconds) +
          ",\n    \"jobs\": " + std::to_string(state.Jobs) +
          ",\n    \"skipped\": " + std::to_string(state.PointsSkipped) + ",\n    \"failedPoints\": {";
  for (int i = 0; i < PointStatusCount; ++i)
    text += (i ? ", " : "") + JsonQuote(PointStatusName(static_cast<TPointStatus>(i))) + ": " +
            std::to_string(state.Listed[static_cast<size_t>(i)]);
  text += "}";
  if (state.ListedLast >= 0) text += ",\n    \"lastListed\": " + std::to_string(state.ListedLast);
  if (state.ShardCount > 0)
    text += ",\n    \"shard\": {\"index\": " + std::to_string(state.ShardIndex + 1) +
            ", \"count\": " + std::to_string(state.ShardCount) + ", \"first\": " + std::to_string(state.ShardFirst) +
            ", \"last\": " + std::to_string(state.ShardLast) + "}";
  if (!state.Provenance.LikeFile.empty()) {
    const auto list = [](const std::vector<std::string>& items) {
      std::string text = "[";
      for (size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + JsonQuote(items[i]);
      return text + "]";
    };
    text += ",\n    \"like\": {\"file\": " + JsonQuote(state.Provenance.LikeFile) +
            ", \"fingerprint\": " + JsonQuote(state.Provenance.LikeFingerprint) +
            ", \"replaced\": " + list(state.Provenance.LikeReplaced) +
            ", \"given\": " + list(state.Provenance.LikeGiven) + "}";
  }
  if (!state.MergedFrom.empty()) {
    text += ",\n    \"mergedFrom\": [";
    for (size_t i = 0; i < state.MergedFrom.size(); ++i) text += (i ? ", " : "") + JsonQuote(state.MergedFrom[i]);
    text += "]";
  }
  text += "\n  }\n}\n";

  return text;
}

}  // namespace

void WriteRunRecord(const std::string& resultsPath, const TStudyText& study, const TRunState& state, bool durable,
                    bool lastWord) {
  const std::string text = RunRecordText(resultsPath, study, state);
  try {
    ReplaceFileText(RunRecordPath(resultsPath), text, durable);
  } catch (const EInOutError&) {
    if (!lastWord) throw;
    // A full disk has no room for a new file beside the old: the last word
    // goes over the old record where it lies (its blocks are there already),
    // so that the record does not stay at "running" for good.
    const int handle = ::open(RunRecordPath(resultsPath).c_str(), O_WRONLY | O_CLOEXEC);
    if (handle < 0) throw;
    const bool written = ::pwrite(handle, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
                         ::ftruncate(handle, static_cast<off_t>(text.size())) == 0 && ::fdatasync(handle) == 0;
    ::close(handle);
    if (!written) throw;
  }
}

TRecordedRun ReadRunRecord(const std::string& resultsPath) {
  const std::string path = BesideFilesInUse(resultsPath).Record;
  const std::string text = ReadFileText(path);
  const TJsonValue package = TJsonValue::Parse(text);
  // A record copied or renamed beside another file describes that one.
  const TJsonValue& resources = package["resources"];
  const TJsonValue& described = resources.Kind() == TJsonValue::TKind::jkArray && !resources.AsArray().empty()
                                    ? resources.AsArray()[0]["path"]
                                    : resources;
  if (described.Kind() != TJsonValue::TKind::jkString) throw EJsonError(0, "the record names no results file");
  if (described.AsString() != FileNameOf(resultsPath))
    throw ERecordOfAnotherFile(path + " is the record of " + described.AsString() + ", not of " +
                               FileNameOf(resultsPath));
  const TJsonValue& run = package["kelt:run"];
  TRecordedRun recorded;
  recorded.Package = package;
  recorded.Study = run["study"];
  if (recorded.Study.Kind() != TJsonValue::TKind::jkObject) throw EJsonError(0, "no study in the run record");
  recorded.Fingerprint = run["fingerprint"].AsString();
  TRunState& s = recorded.State;
  s.PointCount = static_cast<int32_t>(run["points"].AsNumber());
  s.PointsWritten = static_cast<int32_t>(run["written"].AsNumber());
  for (const TJsonValue& index : run["flagged"].AsArray()) s.Flagged.push_back(static_cast<int32_t>(index.AsNumber()));
  s.End = run["end"].AsString();
  s.Cause = run["cause"].AsString();
  s.Error = run["error"].AsString();
  s.Started = run["started"].AsString();
  s.Host = run["host"].AsString();
  s.Pid = static_cast<int>(run["pid"].AsNumber());
  s.Ended = run["ended"].AsString();
  // Records of runs before failed points were listed have none of these.
  if (run.Has("onError")) s.Policy = run["onError"].AsString();
  if (run.Has("program")) s.Provenance.Program = run["program"].AsString();
  if (run.Has("serverFile")) s.Provenance.ServerFile = run["serverFile"].AsString();
  if (run.Has("serverFileVersion")) s.Provenance.ServerFileVersion = run["serverFileVersion"].AsString();
  if (run.Has("timeoutSeconds")) s.TimeoutSeconds = run["timeoutSeconds"].AsNumber();
  if (run.Has("jobs")) s.Jobs = static_cast<int>(run["jobs"].AsNumber());
  if (run.Has("shard")) {
    const TJsonValue& shard = run["shard"];
    s.ShardIndex = static_cast<int>(shard["index"].AsNumber()) - 1;
    s.ShardCount = static_cast<int>(shard["count"].AsNumber());
    s.ShardFirst = static_cast<int64_t>(shard["first"].AsNumber());
    s.ShardLast = static_cast<int64_t>(shard["last"].AsNumber());
    if (s.ShardIndex < 0 || s.ShardIndex >= s.ShardCount || s.ShardFirst < 0 || s.ShardLast < s.ShardFirst)
      throw EJsonError(0, "the record's shard does not hold together");
  }
  if (run.Has("like")) {
    const TJsonValue& like = run["like"];
    s.Provenance.LikeFile = like["file"].AsString();
    s.Provenance.LikeFingerprint = like["fingerprint"].AsString();
    for (const TJsonValue& option : like["replaced"].AsArray()) s.Provenance.LikeReplaced.push_back(option.AsString());
    for (const TJsonValue& option : like["given"].AsArray()) s.Provenance.LikeGiven.push_back(option.AsString());
  }
  if (run.Has("mergedFrom"))
    for (const TJsonValue& part : run["mergedFrom"].AsArray()) s.MergedFrom.push_back(part.AsString());
  if (run.Has("lastListed")) s.ListedLast = static_cast<int64_t>(run["lastListed"].AsNumber());
  if (run.Has("skipped")) s.PointsSkipped = static_cast<int32_t>(run["skipped"].AsNumber());
  for (int i = 0; i < PointStatusCount; ++i) {
    const TJsonValue& count = run["failedPoints"][PointStatusName(static_cast<TPointStatus>(i))];
    if (!count.IsNull()) s.Listed[static_cast<size_t>(i)] = static_cast<int32_t>(count.AsNumber());
  }
  if (s.PointsWritten < 0 || s.PointsWritten > s.PointCount) throw EJsonError(0, "the record's counts do not agree");
  return recorded;
}

TStudyPlan StudyPlanOf(const TJsonValue& study) {
  TStudyPlan plan;
  plan.Vars = DefaultLoopVars();
  for (TLoopVar& v : plan.Vars) v.Order = 0, v.Checked = false;
  const auto row = [](const TJsonValue& name) {
    const int index = FindLoopInput(name.AsString());
    if (index < 0) throw EJsonError(0, "the study sweeps an unknown variable \"" + name.AsString() + "\"");
    return index;
  };
  const auto values = [](const TJsonValue& list) {
    std::vector<double> out;
    for (const TJsonValue& v : list.AsArray()) out.push_back(v.AsNumber());
    if (out.size() < 2) throw EJsonError(0, "a list of the study has fewer than two values");
    return out;
  };
  int32_t order = 0;
  for (const TJsonValue& swept : study["swept"].AsArray()) {
    const int index = row(swept["name"]);
    TLoopVar& v = plan.Vars[static_cast<size_t>(index)];
    if (v.Order > 0) throw EJsonError(0, "the study sweeps " + v.Name + " twice");
    v.Start = swept["start"].AsNumber();
    v.End = swept["end"].AsNumber();
    const double count = swept["count"].AsNumber();
    if (!(count >= 0 && count <= 2147483647.0)) throw EJsonError(0, "a count of the study is no count");
    v.Count = static_cast<int32_t>(count);
    v.Order = ++order;
    v.Checked = true;
    if (swept.Has("values")) plan.Design.Values[static_cast<size_t>(index)] = values(swept["values"]);
    if (swept.Has("zip")) {
      const int zipped = row(swept["zip"]["name"]);
      if (zipped == index || plan.Design.ZipWith[static_cast<size_t>(zipped)] >= 0)
        throw EJsonError(0, "a zip of the study does not hold together");
      plan.Design.Values[static_cast<size_t>(zipped)] = values(swept["zip"]["values"]);
      plan.Design.ZipWith[static_cast<size_t>(zipped)] = index;
      TLoopVar& z = plan.Vars[static_cast<size_t>(zipped)];
      z.Start = plan.Design.Values[static_cast<size_t>(zipped)].front();
      z.End = plan.Design.Values[static_cast<size_t>(zipped)].back();
      z.Count = static_cast<int32_t>(plan.Design.Values[static_cast<size_t>(zipped)].size());
    }
  }
  if (study.Has("where")) plan.Design.Where = study["where"].AsString();
  for (int i = 0; i < LoopVarCount; ++i)
    plan.Inputs[static_cast<size_t>(i)] = study["inputs"][LoopInputs[i].Name].AsNumber();
  const std::string& decimal = study["decimalSeparator"].AsString();
  if (decimal.size() != 1) throw EJsonError(0, "the study's decimal separator is not one character");
  plan.DecimalSeparator = decimal[0];
  if (study.Has("fieldSeparator")) plan.FieldSeparator = study["fieldSeparator"].AsString();
  if (plan.FieldSeparator != ", " && plan.FieldSeparator != ";")
    throw EJsonError(0, "the study's field separator is neither \", \" nor \";\"");
  return plan;
}

std::vector<TFailedPoint> ReadRecordedFailedPoints(const std::string& resultsPath, const TRunState& state) {
  const std::string path = BesideFilesInUse(resultsPath).FailedPoints;
  int64_t counted = 0;
  for (const int32_t n : state.Listed) counted += n;
  std::vector<TFailedPoint> listed;
  try {
    listed = ReadFailedPoints(resultsPath);
  } catch (const EFailedPointsSyntax& e) {
    throw EFailedPointsSyntax(path + " is damaged (" + e.what() + ")");
  }
  for (size_t i = 1; i < listed.size(); ++i)
    if (listed[i].Index <= listed[i - 1].Index)
      throw EFailedPointsSyntax(path + " is damaged: point " + std::to_string(listed[i].Index + 1) +
                                " is listed after point " + std::to_string(listed[i - 1].Index + 1));
  if (static_cast<int64_t>(listed.size()) < counted)
    throw EFailedPointsSyntax(path + " is damaged: it lists " + std::to_string(listed.size()) + " point" +
                              (listed.size() == 1 ? "" : "s") + " where the record counts " + std::to_string(counted));
  if (counted > 0 && state.ListedLast >= 0 && listed[static_cast<size_t>(counted - 1)].Index != state.ListedLast)
    throw EFailedPointsSyntax(path + " is damaged: its point " + std::to_string(counted) + " is point " +
                              std::to_string(listed[static_cast<size_t>(counted - 1)].Index + 1) +
                              " of the sweep where the record says point " + std::to_string(state.ListedLast + 1));
  // The record names the flagged points itself.
  std::vector<int32_t> flagged;
  for (int64_t i = 0; i < counted; ++i)
    if (listed[static_cast<size_t>(i)].Status == TPointStatus::psFlagged)
      flagged.push_back(static_cast<int32_t>(listed[static_cast<size_t>(i)].Index));
  if (flagged != state.Flagged)
    throw EFailedPointsSyntax(path + " is damaged: its flagged points are not the record's");
  return listed;
}

std::string StudyDifference(const TJsonValue& recorded, const TStudy& now) {
  const TJsonValue current = TJsonValue::Parse(now.Json());
  struct {
    const char* Key;
    const char* What;
  } const members[] = {
      {"swept", "the swept variables"},
      {"serverClass", "the server class"},
      {"coilModel", "the coil model"},
      {"inputs", "the server's inputs before the run"},
      {"setup", "the inputs set before the run"},
      {"decimalSeparator", "the decimal separator"},
      {"fieldSeparator", "the field separator"},
      {"where", "the condition on the points"},
      {"version", "the program's version"},
  };
  for (const auto& m : members) {
    const TJsonValue& then = recorded[m.Key];
    const TJsonValue& is = current[m.Key];
    if (then.Compact() == is.Compact()) continue;
    if (std::string_view(m.Key) == "swept") return SweptDifference(then, is);
    std::string a, b;
    if (std::string_view(m.Key) == "inputs") {
      for (const auto& [name, value] : is.Members())
        if (then[name].Compact() != value.Compact()) {
          a = name + " " + Plain(then[name]), b = Plain(value);
          break;
        }
      if (a.empty()) a = then.Compact(), b = is.Compact();
    } else {
      // A member said only where it is not the default: its absence is the default.
      const auto said = [&](const TJsonValue& v) {
        const std::string_view key = m.Key;
        if (key == "fieldSeparator" || key == "decimalSeparator")
          return "\"" + (v.IsNull() ? std::string(key == "fieldSeparator" ? ", " : ".") : Plain(v)) + "\"";
        if (v.IsNull()) return std::string(key == "where" ? "every point" : "none");
        return Plain(v);
      };
      a = said(then), b = said(is);
    }
    return std::string(m.What) + ": " + a + " then, " + b + " now";
  }
  return {};
}
