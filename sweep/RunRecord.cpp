/*
 * Writes and reads the record beside a results file: a tabular data package in JSON that describes
 * the results CSV and the failed-points CSV, with the run's state under "kelt:run". WriteRunRecord
 * renders the whole text and replaces the record file; for a last word it falls back to
 * overwriting the old file in place. ReadRunRecord parses the record and checks it against the
 * results file's name and its own counts, and ReadRecordedFailedPoints checks the failed-points
 * list against those counts. TallyListed and RecountListed keep the state's per-status tallies
 * that both checks rely on.
 */
#include "sweep/RunRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "sweep/LoopVars.h"
#include "sweep/ResultsFile.h"
#include "sweep/ResultsSchema.h"
#include "sweep/RunRecordMembers.h"

// Whole seconds in UTC, ending in Z. With a four-digit year, the form takes 20 characters, well
// inside the 32-byte buffer.
std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Reduces the study to its JSON text, fingerprint and two separators, so that the text overload
// needs nothing else of it.
void WriteRunRecord(const std::string& resultsPath, const TStudy& study, const TRunState& state, bool durable,
                    bool lastWord) {
  WriteRunRecord(resultsPath,
                 TStudyText{study.Json(), study.Fingerprint(), study.DecimalSeparator, study.Info.FieldSeparator},
                 state, durable, lastWord);
}

namespace {

// The JSON is built by concatenation, with JsonQuote for each string. Only the file name goes into
// "path", without the folder, and ReadRunRecord compares that name against the file it is asked
// about.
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
  // Traced: separator ", " with '.' gives delimiter "," plus skipInitialSpace. Separator ", " with
  // ',' gives delimiter ", " without it. ";" gives ";" whatever the decimal separator.
  const bool commaDecimals = !semicolon && study.DecimalSeparator == ',';
  text += std::string("    \"dialect\": {\"delimiter\": \"") +
          (semicolon       ? ";"
           : commaDecimals ? ", "
                           : ",") +
          "\"" + (semicolon || commaDecimals ? "" : ", \"skipInitialSpace\": true") +
          ", \"lineTerminator\": \"\\r\\n\", \"header\": true},\n";
  // The note goes in only in the comma-decimal case, where a one-character delimiter would split
  // numbers apart.
  if (commaDecimals)
    text +=
        "    \"kelt:dialectNote\": \"The decimal separator is the comma, which also ends every field: the delimiter is "
        "the two characters \\\", \\\" (a comma followed by a blank), never the comma alone. A reader that takes a "
        "delimiter of one character only cannot split these lines; write the file with keltsweep --field-separator "
        "\\\";\\\" for it.\",\n";
  text += "    \"schema\": {\"fields\": [\n";
  // One field per column, in column order, with no comma after the tenth. decimalChar appears only
  // for a separator other than '.'. The unit is the text of the column's UnitIndex in its
  // quantity.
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
  // The enum names every status from 0 to PointStatusCount - 1, in enum order, joined by ", ".
  for (int i = 0; i < PointStatusCount; ++i)
    text += (i ? ", " : "") + JsonQuote(PointStatusName(static_cast<TPointStatus>(i)));
  text += "]}},\n      {\"name\": \"attempts\", \"title\": \"Attempts of the point\", \"type\": \"integer\"},\n";
  // Each loop input is named as in the loop table but takes the title and unit of the results
  // column that LoopInputColumns maps it to. Row 0 thus takes column 2's title.
  for (size_t row = 0; row < LoopInputColumns.size(); ++row) {
    const TResultsColumn& c = ResultsColumns[static_cast<size_t>(LoopInputColumns[row])];
    text += std::string("      {\"name\": ") + JsonQuote(LoopInputs[row].Name) + ", \"title\": " + JsonQuote(c.Title) +
            ", \"type\": \"number\", \"unit\": " + JsonQuote(GetUnitsText(c.Quantity, c.UnitIndex)) +
            ", \"quantity\": " + JsonQuote(UnitsTypeNames[c.Quantity]) + "},\n";
  }
  text += "      {\"name\": \"error\", \"title\": \"The last failure's text\", \"type\": \"string\"}\n    ]}\n  }],\n";
  text += "  \"kelt:run\": {";
  // The study JSON is inserted as it stands rather than quoted. The writer puts the run's members
  // into text, and MapRunRecord is the same mapping that ReadRunRecord reads back through.
  const TRawJson studyJson{study.Json};
  TJsonWriter run(text, "\n    ", ",\n    ");
  MapRunRecord(run, study.Fingerprint, studyJson, state);
  text += "\n  }\n}\n";

  return text;
}

}  // namespace

// ReplaceFileText is tried first. Only a last word survives its EInOutError; any other write
// passes the error on.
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
    // A bare throw inside the catch re-raises ReplaceFileText's error, so the caller sees that
    // failure rather than this one.
    if (handle < 0) throw;
    // The steps run in order and stop at the first that fails. The whole text must be written from
    // offset 0, then the file cut to its length (the old record may be longer), then the data
    // flushed. The handle is closed either way.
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
  // The described file is the "path" of the first resource when resources is a non-empty array.
  // Otherwise resources itself must be a string to pass the check below.
  const TJsonValue& described = resources.Kind() == TJsonValue::TKind::jkArray && !resources.AsArray().empty()
                                    ? resources.AsArray()[0]["path"]
                                    : resources;
  if (described.Kind() != TJsonValue::TKind::jkString) throw EJsonError(0, "the record names no results file");
  // The names alone are compared. A record renamed beside another results file raises
  // ERecordOfAnotherFile rather than describe the wrong one.
  if (described.AsString() != FileNameOf(resultsPath))
    throw ERecordOfAnotherFile(path + " is the record of " + described.AsString() + ", not of " +
                               FileNameOf(resultsPath));
  const TJsonValue& run = package["kelt:run"];
  if (run["study"].Kind() != TJsonValue::TKind::jkObject) throw EJsonError(0, "no study in the run record");
  TRecordedRun recorded;
  recorded.Package = package;
  TJsonReader reader(run);
  MapRunRecord(reader, recorded.Fingerprint, recorded.Study, recorded.State);
  // keltsweep --like tells a first reading from a second by the fingerprint.
  if (recorded.Fingerprint.empty()) throw EJsonError(0, "the record's study has no fingerprint");
  const TRunState& s = recorded.State;
  // The shard is checked only when the record has one. It needs 0 ≤ index < count and 0 ≤ first ≤
  // last, so index 2 of count 2 fails.
  if (!run["shard"].IsNull() &&
      (s.ShardIndex < 0 || s.ShardIndex >= s.ShardCount || s.ShardFirst < 0 || s.ShardLast < s.ShardFirst))
    throw EJsonError(0, "the record's shard does not hold together");
  // PointsWritten must lie in 0..PointCount; anything beyond it means the record does not hold
  // together.
  if (s.PointsWritten < 0 || s.PointsWritten > s.PointCount) throw EJsonError(0, "the record's counts do not agree");
  return recorded;
}

std::vector<TFailedPoint> ReadRecordedFailedPoints(const std::string& resultsPath, const TRunState& state) {
  const std::string path = BesideFilesInUse(resultsPath).FailedPoints;
  int64_t counted = 0;
  // counted is the sum of the per-status tallies: the entries the record vouches for.
  for (const int32_t n : state.Listed) counted += n;
  std::vector<TFailedPoint> listed;
  try {
    // A syntax error is raised again with the list's path, so the message names the damaged file.
    listed = ReadFailedPoints(resultsPath);
  } catch (const EFailedPointsSyntax& e) {
    throw EFailedPointsSyntax(path + " is damaged (" + e.what() + ")");
  }
  // Indices must rise strictly, as the writer lists points in sweep order. Messages give 1-based
  // point numbers (Index + 1).
  for (size_t i = 1; i < listed.size(); ++i)
    if (listed[i].Index <= listed[i - 1].Index)
      throw EFailedPointsSyntax(path + " is damaged: point " + std::to_string(listed[i].Index + 1) +
                                " is listed after point " + std::to_string(listed[i - 1].Index + 1));
  // The list may run longer than counted, with lines that reached it after the last record, but
  // never shorter.
  if (static_cast<int64_t>(listed.size()) < counted)
    throw EFailedPointsSyntax(path + " is damaged: it lists " + std::to_string(listed.size()) + " point" +
                              (listed.size() == 1 ? "" : "s") + " where the record counts " + std::to_string(counted));
  // With counted 3, listed[2].Index must equal ListedLast. A ListedLast below 0 skips the check.
  if (counted > 0 && state.ListedLast >= 0 && listed[static_cast<size_t>(counted - 1)].Index != state.ListedLast)
    throw EFailedPointsSyntax(path + " is damaged: its point " + std::to_string(counted) + " is point " +
                              std::to_string(listed[static_cast<size_t>(counted - 1)].Index + 1) +
                              " of the sweep where the record says point " + std::to_string(state.ListedLast + 1));
  // The record names the flagged points itself.
  std::vector<int32_t> flagged;
  // Flagged points are taken only from the first counted entries. They must equal the record's
  // list element by element, in order.
  for (int64_t i = 0; i < counted; ++i)
    if (listed[static_cast<size_t>(i)].Status == TPointStatus::psFlagged)
      flagged.push_back(static_cast<int32_t>(listed[static_cast<size_t>(i)].Index));
  if (flagged != state.Flagged)
    throw EFailedPointsSyntax(path + " is damaged: its flagged points are not the record's");
  // The whole list is returned, including entries past counted.
  return listed;
}

// A failed point counts as skipped only below writtenEnd, which is one past the last written line.
// The point that ended a run sits at writtenEnd: it is listed and tallied, but not skipped.
void TallyListed(TRunState& state, const TFailedPoint& point, int64_t writtenEnd) {
  ++state.Listed[static_cast<size_t>(point.Status)];
  state.ListedLast = point.Index;
  if (point.Status == TPointStatus::psFlagged) state.Flagged.push_back(static_cast<int32_t>(point.Index));
  if (point.Failed() && point.Index < writtenEnd) ++state.PointsSkipped;
}

// Everything is reset before the tally, so recounting the same list twice gives the same state.
void RecountListed(TRunState& state, const std::vector<TFailedPoint>& listed, int64_t writtenEnd) {
  state.Flagged.clear();
  state.Listed = {};
  state.ListedLast = -1;
  state.PointsSkipped = 0;
  for (const TFailedPoint& point : listed) TallyListed(state, point, writtenEnd);
}
