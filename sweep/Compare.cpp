/*
 * Compares two results files by mapping both into memory and reading each file's run record for
 * number dialect, column units, flagged points and provenance. The texts then go to
 * CompareResults, which reports to a sink. TCompareReport writes the differing points as CSV. Its
 * constructor refuses a report path that would overwrite an input or a record. Beyond buffers one
 * line per point. Close flushes and commits the CSV and then writes a data package beside it
 * describing its columns and the comparison totals, so Close comes after the last Beyond.
 */
#include "sweep/Compare.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "numeric/QzFields.h"
#include "sweep/LoopVars.h"
#include "sweep/RunRecord.h"

namespace {

std::string Reason() { return std::strerror(errno); }

// A results file mapped for reading; pages already compared are given back.
class TMappedFile {
public:
  explicit TMappedFile(const std::string& path) {
    int handle;
    // An open interrupted by a signal is retried rather than reported.
    do handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    if (handle < 0) throw ECompareUnreadable("Cannot open file \"" + path + "\". " + Reason());
    struct stat status {};
    // Directories, pipes and devices are refused, because a mapping needs a fixed file size.
    if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
      ::close(handle);
      throw ECompareUnreadable("\"" + path + "\" is not a regular file");
    }
    FSize = static_cast<size_t>(status.st_size);
    // An empty file is not mapped, since mmap rejects a length of zero. FData stays null and
    // Text() is an empty view.
    if (FSize > 0) {
      void* data = ::mmap(nullptr, FSize, PROT_READ, MAP_PRIVATE, handle, 0);
      if (data == MAP_FAILED) {
        // The reason is taken before close, which may change errno.
        const std::string why = Reason();
        ::close(handle);
        throw ECompareUnreadable("Cannot read file \"" + path + "\". " + why);
      }
      FData = static_cast<char*>(data);
      ::madvise(FData, FSize, MADV_SEQUENTIAL);
    }
    ::close(handle);
  }
  ~TMappedFile() {
    if (FData) ::munmap(FData, FSize);
  }
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  // The view is valid only while this object lives.
  std::string_view Text() const { return {FData, FSize}; }
  // The pages before offset are read: their memory goes back to the system.
  void Release(size_t offset) const {
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds down to a page boundary so that a page still partly unread is kept. With 4096-byte
    // pages, offset 10000 drops bytes 0 to 8191. A private file mapping reads dropped pages back
    // from the file if they are touched again.
    const size_t end = offset / page * page;
    if (FData && end > 0) ::madvise(FData, end, MADV_DONTNEED);
  }

private:
  char* FData = nullptr;
  size_t FSize = 0;
};

// Matches the text against each unit of the quantity in catalogue order; -1 when none matches.
int UnitIndexOfText(TUnitsType quantity, const std::string& unit) {
  for (int i = 0; i < static_cast<int>(UnitsLists[quantity].size()); ++i)
    if (GetUnitsText(quantity, i) == unit) return i;
  return -1;
}

// The dialect, units, flagged points and provenance of a results file, from its record.
void ReadPackage(const std::string& path, TComparedText& text, TComparedRun& run) {
  TRecordedRun recorded;
  try {
    recorded = ReadRunRecord(path);
  } catch (const Exception& e) {
    throw ECompareUnreadable("\"" + path + "\": no readable record (" + e.what() + ")");
  }
  try {
    const TJsonValue& study = recorded.Study;
    const std::string& decimal = study["decimalSeparator"].AsString();
    // Only "." or "," pass, so decimal[0] below always exists.
    if (decimal != "." && decimal != ",") throw EJsonError(0, "the decimal separator is \"" + decimal + "\"");
    text.Dialect.DecimalSeparator = decimal[0];
    // Without the key, the separator keeps the value TComparedText starts with, and that value
    // must still be ", " or ";".
    if (study.Has("fieldSeparator")) text.Dialect.FieldSeparator = study["fieldSeparator"].AsString();
    if (text.Dialect.FieldSeparator != ", " && text.Dialect.FieldSeparator != ";")
      throw EJsonError(0, "the field separator is \"" + text.Dialect.FieldSeparator + "\"");
    run.Model = study["coilModel"].IsNull() ? std::string() : study["coilModel"].AsString();
    // at(0) on an empty resource list throws out_of_range, which is reported below as a record
    // that describes no results.
    const TJsonValue& fields = recorded.Package["resources"].AsArray().at(0)["schema"]["fields"];
    for (int column = 0; column < ResultColumnCount; ++column) {
      const TResultsColumn& c = ResultsColumns[static_cast<size_t>(column)];
      // A column missing from the schema, or listed without a unit, keeps unit 0. Where several
      // fields share a name, the last one wins.
      int unit = 0;
      for (const TJsonValue& field : fields.AsArray())
        if (field["name"].AsString() == c.Name && field.Has("unit"))
          unit = UnitIndexOfText(c.Quantity, field["unit"].AsString());
      // A unit that the catalogue lacks makes the files incompatible rather than unreadable.
      if (unit < 0)
        throw ECompareIncompatible("\"" + path + "\": column " + std::string(c.Name) + " is in a unit that is no " +
                                   UnitsTypeNames[c.Quantity] + " unit of the catalogue");
      text.Units[static_cast<size_t>(column)] = unit;
    }
  } catch (const EJsonError& e) {
    throw ECompareUnreadable("\"" + path + "\": the record is damaged (" + e.what() + ")");
  } catch (const std::out_of_range&) {
    throw ECompareUnreadable("\"" + path + "\": the record describes no results");
  }
  for (const int32_t point : recorded.State.Flagged) text.Flagged.push_back(point);
  // Kept in ascending order, whatever order the record lists them in.
  std::sort(text.Flagged.begin(), text.Flagged.end());
  // A sharded run's points start at its ShardFirst; an unsharded run's start at 0.
  text.FirstPoint = recorded.State.ShardCount > 0 ? recorded.State.ShardFirst : 0;
  text.Name = path;
  run.Path = path;
  run.ServerFile = recorded.State.Provenance.ServerFile;
  run.ServerFileVersion = recorded.State.Provenance.ServerFileVersion;
  run.Units = text.Units;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // Same device and inode: a hard link or a different spelling of one path counts as the same
  // file. A path that does not exist yet never matches, because its stat fails.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string Number(const char* format, double value) {
  // NaN becomes an empty CSV field.
  return std::isnan(value) ? std::string() : Format(format, value);
}

std::string RunJson(const TComparedRun& run, int64_t points) {
  return "{\"path\": " + JsonQuote(run.Path) + ", \"serverFile\": " + JsonQuote(run.ServerFile) +
         ", \"serverFileVersion\": " + JsonQuote(run.ServerFileVersion) + ", \"coilModel\": " + JsonQuote(run.Model) +
         ", \"points\": " + std::to_string(points) + "}";
}

}  // namespace

TComparison CompareFiles(const std::string& a, const std::string& b, const TCompareOptions& options, TCompareSink& sink,
                         TComparedRun* runA, TComparedRun* runB) {
  TComparedText textA, textB;
  TComparedRun ownA, ownB;
  // A caller that passes null for runA or runB does not get those run details; a local object
  // takes them instead.
  TComparedRun& ra = runA ? *runA : ownA;
  TComparedRun& rb = runB ? *runB : ownB;
  // Both files are mapped before either record is read, so a missing results file is reported
  // before its record.
  const TMappedFile fileA(a), fileB(b);
  ReadPackage(a, textA, ra);
  ReadPackage(b, textB, rb);
  textA.Text = fileA.Text();
  textB.Text = fileB.Text();
  // The callbacks hold references to the mapped files, which live only until CompareResults
  // returns.
  textA.Consumed = [&fileA](size_t offset) { fileA.Release(offset); };
  textB.Consumed = [&fileB](size_t offset) { fileB.Release(offset); };
  return CompareResults(textA, textB, options, sink);
}

std::string CompareReportHeader() {
  // For a result column X, the columns are X_A, X_B, X_diff and X_rel. This order must match what
  // Beyond writes and the field list in Close.
  std::string header = "indexA,indexB";
  for (const int column : LoopInputColumns) header += "," + std::string(ResultsColumns[column].Name);
  for (const TResultsColumn& c : ResultsColumns)
    if (c.Kind == TColumnKind::ckResult)
      for (const char* part : {"_A", "_B", "_diff", "_rel"}) header += "," + std::string(c.Name) + part;
  return header;
}

TCompareReport::TCompareReport(std::string path, const std::string& a, const std::string& b) : FPath(std::move(path)) {
  // Three clashes are checked for each input: the report is the input, the report's record is the
  // input, or the report is the input's record. For example, an input "d.csv.datapackage.json"
  // stops report "d.csv" by the second check.
  for (const std::string& input : {a, b})
    if (SameFile(FPath, input) || SameFile(RunRecordPath(FPath), input) || SameFile(FPath, RunRecordPath(input)))
      throw ESweepUsage("--report \"" + FPath + "\" would overwrite \"" + input + "\" or its record");
  FFile.emplace(FPath, true);
  // The header waits in the buffer and first reaches the file at the first Flush.
  FBuffer = CompareReportHeader() + "\r\n";
}

void TCompareReport::Flush() {
  FFile->Write(FBuffer);
  FBuffer.clear();
}

void TCompareReport::Beyond(const TPointDifference& point) {
  std::string& line = FBuffer;
  line += std::to_string(point.Point.PointA) + "," + std::to_string(point.Point.PointB);
  for (size_t i = 0; i < LoopInputColumns.size(); ++i)
    line += "," + Number(ResultsColumns[static_cast<size_t>(LoopInputColumns[i])].Format.data(), point.Point.Inputs[i]);
  for (int column = 0; column < ResultColumnCount; ++column) {
    const TResultsColumn& c = ResultsColumns[static_cast<size_t>(column)];
    if (c.Kind != TColumnKind::ckResult) continue;
    const double a = point.A[static_cast<size_t>(column)], b = point.B[static_cast<size_t>(column)];
    // When A is zero the relative difference is NaN and its field is empty. A = 2 and B = 3 give
    // 0.5.
    const double relative = a != 0 ? (b - a) / std::abs(a) : std::nan("");
    line += "," + Number(c.Format.data(), a) + "," + Number(c.Format.data(), b) + "," + Number(c.Format.data(), b - a) +
            "," + Number("%0.6g", relative);
  }
  line += "\r\n";
  ++FLines;
  // Writes once the buffer passes 65536 bytes, so memory stays bounded however many points differ.
  if (FBuffer.size() > (1u << 16)) Flush();
}

void TCompareReport::Close(const TComparison& comparison, const TComparedRun& a, const TComparedRun& b) {
  Flush();
  // The CSV is complete and committed before its record is written, so a record always follows
  // finished data.
  FFile->Commit();

  const auto field = [](std::string_view name, std::string_view title, const char* type, const std::string& unit,
                        TUnitsType quantity) {
    std::string text =
        "      {\"name\": " + JsonQuote(name) + ", \"title\": " + JsonQuote(title) + ", \"type\": \"" + type + "\"";
    if (!unit.empty())
      text += ", \"unit\": " + JsonQuote(unit) + ", \"quantity\": " + JsonQuote(UnitsTypeNames[quantity]);
    return text + "}";
  };
  std::vector<std::string> fields = {
      field("indexA", "The point's place in A's sweep order (line index + 2 of A)", "integer", "", utNone),
      field("indexB", "The point's place in B's sweep order (line index + 2 of B)", "integer", "", utNone)};
  for (const int column : LoopInputColumns) {
    const TResultsColumn& c = ResultsColumns[static_cast<size_t>(column)];
    // The schema gives A's units for both A and B columns.
    fields.push_back(
        field(c.Name, c.Title, "number", GetUnitsText(c.Quantity, a.Units[static_cast<size_t>(column)]), c.Quantity));
  }
  for (int column = 0; column < ResultColumnCount; ++column) {
    const TResultsColumn& c = ResultsColumns[static_cast<size_t>(column)];
    if (c.Kind != TColumnKind::ckResult) continue;
    const std::string unit = GetUnitsText(c.Quantity, a.Units[static_cast<size_t>(column)]);
    const std::string title(c.Title);
    fields.push_back(field(std::string(c.Name) + "_A", title + " in A", "number", unit, c.Quantity));
    fields.push_back(field(std::string(c.Name) + "_B", title + " in B", "number", unit, c.Quantity));
    fields.push_back(field(std::string(c.Name) + "_diff", title + ": B - A", "number", unit, c.Quantity));
    // The relative difference is a ratio, so it carries no unit.
    fields.push_back(field(std::string(c.Name) + "_rel", title + ": (B - A) / |A|", "number", "", utNone));
  }
  std::string text = "{\n  \"profile\": \"tabular-data-package\",\n  \"name\": \"kelt-compare-report\",\n";
  // Only the file name is recorded, so the path resolves against the record's own folder.
  text += "  \"resources\": [{\n    \"name\": \"differences\",\n    \"path\": " + JsonQuote(FileNameOf(FPath)) +
          ",\n    \"profile\": \"tabular-data-resource\",\n    \"format\": \"csv\",\n    \"mediatype\": \"text/csv\","
          "\n    \"encoding\": \"utf-8\",\n"
          "    \"dialect\": {\"delimiter\": \",\", \"lineTerminator\": \"\\r\\n\", \"header\": true},\n"
          "    \"schema\": {\"fields\": [\n";
  for (size_t i = 0; i < fields.size(); ++i) text += fields[i] + (i + 1 < fields.size() ? ",\n" : "\n");
  text += "    ]}\n  }],\n  \"kelt:compare\": {\n    \"a\": " + RunJson(a, comparison.PointsA) +
          ",\n    \"b\": " + RunJson(b, comparison.PointsB) +
          ",\n    \"common\": " + std::to_string(comparison.Common) +
          ",\n    \"onlyA\": " + std::to_string(comparison.OnlyA) +
          ",\n    \"onlyB\": " + std::to_string(comparison.OnlyB) +
          ",\n    \"apart\": " + std::to_string(comparison.Apart) +
          ",\n    \"notComparedInBoth\": " + std::to_string(comparison.FlaggedInBoth) +
          ",\n    \"pointsBeyond\": " + std::to_string(comparison.PointsBeyond) + ",\n    \"columns\": [";
  for (size_t i = 0; i < comparison.Columns.size(); ++i) {
    const TColumnComparison& c = comparison.Columns[i];
    text += std::string(i ? "," : "") + "\n      {\"name\": " + JsonQuote(ResultsColumns[c.Column].Name) +
            ", \"tolerance\": " + JsonQuote(ToleranceText(c.Tolerance)) +
            ", \"compared\": " + std::to_string(c.Compared) + ", \"beyond\": " + std::to_string(c.Beyond) +
            ", \"maxAbsolute\": " + JsonNumber(c.MaxAbsolute) + ", \"maxRelative\": " + JsonNumber(c.MaxRelative) + "}";
  }
  text += "\n    ]\n  }\n}\n";
  // The record goes to the report path plus ".datapackage.json", the same name the constructor
  // checked against the inputs.
  ReplaceFileText(RunRecordPath(FPath), text);
}

std::string CompareValueText(int column, double value) {
  // A missing value shows as "-".
  return std::isnan(value) ? std::string("-") : Format(ResultsColumns[static_cast<size_t>(column)].Format, value);
}

std::string CompareRelativeText(double value) {
  // Infinity of either sign shows as "inf". Other values become a percentage with four significant
  // digits, so 0.0123 gives "1.23%".
  if (std::isinf(value)) return "inf";
  return Format("%0.4g%%", value * 100);
}
