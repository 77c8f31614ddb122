#pragma once
// Reads a results file as it grows: a header line of column names, then one
// line of numbers per point. Pure C++, so that it can be fuzzed.
//
// Fields are separated by a comma followed by blanks (", "); a comma inside a
// field is the decimal separator, so files written with either regional
// separator read alike. A header without ", " but with ";" or "," uses that
// character alone as the field separator. A line that does not give one field
// per column, each a number or empty, is skipped and counted; an empty field
// (a point written without results) reads as NaN, so that row k stays point k.
// Blank lines are ignored.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TResultsTable {
  std::vector<std::string> Columns;
  std::vector<double> Values;  // row after row, one value per column
  int64_t SkippedLines = 0;

  std::size_t RowCount() const { return Columns.empty() ? 0 : Values.size() / Columns.size(); }
  double At(std::size_t row, std::size_t column) const { return Values[row * Columns.size() + column]; }
  // The column of that name: an exact match first, then one without regard to
  // ASCII case; -1 when there is none.
  int ColumnIndex(std::string_view name) const;
};

// What changed in the table since the last TakeChanges().
struct TTableChanges {
  std::size_t FirstChangedRow = 0;  // rows from here on are new or were replaced
  bool ColumnsChanged = false;      // the header changed: everything is new
};

class TResultsReader {
public:
  // Parses the next bytes of the file. Complete lines become rows (or count as
  // skipped); an unfinished last line waits for its end.
  void Append(std::string_view bytes);
  // The bytes so far are all there is: an unfinished last line counts as a
  // whole one. Should later bytes continue that line (a writer that paused in
  // the middle of it), its row is taken back and the whole line parsed again.
  void EndOfData();
  // Back to an empty file.
  void Reset();

  const TResultsTable& Table() const { return FTable; }
  TTableChanges TakeChanges();

private:
  enum class TDelimiter { dlCommaBlank, dlSemicolon, dlComma };
  enum class TLineOutcome { loNone, loHeader, loRow, loSkipped };

  TLineOutcome ParseLine(std::string_view line);
  void SetHeader(std::string_view line);
  bool SplitNumbers(std::string_view line, std::vector<double>& values) const;
  bool IsDelimiterAt(std::string_view line, std::size_t i) const;
  // Calls take(field) for each field while it returns true; false when one did not.
  template <class F>
  bool ForEachField(std::string_view line, F&& take) const;
  void Retract();
  void MarkChanged(std::size_t row);

  TResultsTable FTable;
  TDelimiter FDelimiter = TDelimiter::dlCommaBlank;
  bool FHeaderSeen = false;
  std::string FPending;  // text after the last line end
  // EndOfData took FPending as a line, with this outcome.
  TLineOutcome FPendingOutcome = TLineOutcome::loNone;
  bool FPendingParsed = false;
  std::vector<double> FScratch;
  std::size_t FFirstChangedRow = 0;
  bool FColumnsChanged = false;
};

// Follows a results file on disk: each Poll() reads only the bytes the file
// gained since the previous one. A file that became shorter was written anew
// and is read again from its start.
class TResultsFollower {
public:
  explicit TResultsFollower(std::string path) : FPath(std::move(path)) {}

  // Reads what is new and treats it as the end of the data for now. Returns
  // false when the file cannot be read (it does not exist); the table then
  // keeps what it held.
  bool Poll();

  const std::string& Path() const { return FPath; }
  TResultsReader& Reader() { return FReader; }
  const TResultsTable& Table() const { return FReader.Table(); }
  // Bytes read from the file since it was first opened or written anew.
  uint64_t BytesRead() const { return FOffset; }

private:
  std::string FPath;
  TResultsReader FReader;
  uint64_t FOffset = 0;
};
