/*
 * Turns the bytes of a results file, as they arrive, into a table of doubles, and follows that
 * file on disk. Append cuts the bytes at line ends and hands each whole line to ParseLine.
 * ParseLine sends the first non-blank line to SetHeader, which picks the delimiter and the column
 * names, and every later line to SplitNumbers. EndOfData parses an unfinished tail early, and
 * Retract undoes that if the line turns out to continue. TakeChanges reports the lowest changed
 * row since it was last called. TResultsFollower::Poll feeds the reader only the bytes past its
 * offset, then calls EndOfData.
 */
#include "plot/ResultsReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Strips only spaces and tabs from either end; any other character, such as a '\r' inside a line,
// stays in the field.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Case is ignored for 'A' to 'Z' only; every other byte must match exactly, and strings of
// different length never match.
bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A finite number with "." or "," as its decimal separator, the whole field.
bool ParseNumber(std::string_view field, double& value) {
  field = Trim(field);
  // A comma is the decimal point only if it is the sole comma and there is no '.', so "1,5" reads
  // as 1.5 while "1,000.5" and "1,2,3" fail.
  const std::size_t comma = field.find(',');
  if (comma != std::string_view::npos) {
    if (field.find(',', comma + 1) != std::string_view::npos || field.find('.') != std::string_view::npos) return false;
    // The rewritten text goes into a per-thread buffer so that field can still view it after this
    // block.
    thread_local std::string copy;
    copy.assign(field);
    copy[comma] = '.';
    field = copy;
  }
  const char* end = field.data() + field.size();
  const std::from_chars_result r = std::from_chars(field.data(), end, value);
  // Fails on an empty field, a parse error, trailing characters (r.ptr short of end), an
  // out-of-range value, or "inf" and "nan", which from_chars accepts but isfinite rejects.
  return !field.empty() && r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

}  // namespace

// Two passes, so an exact match wins over an earlier column that differs only in case: with
// columns {"t", "T"}, "T" gives 1, not 0.
int TResultsTable::ColumnIndex(std::string_view name) const {
  for (std::size_t i = 0; i < Columns.size(); ++i)
    if (Columns[i] == name) return static_cast<int>(i);
  for (std::size_t i = 0; i < Columns.size(); ++i)
    if (SameTextAscii(Columns[i], name)) return static_cast<int>(i);
  return -1;
}

// ---- reader ---------------------------------------------------------------------

void TResultsReader::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  // A line that EndOfData parsed early is settled by the next byte to arrive. A '\n' confirms the
  // line was whole; anything else means the writer paused mid-line, so the parse is undone and
  // FPending, which still holds the text, is completed by the loop below.
  if (FPendingParsed) {
    FPendingParsed = false;
    if (bytes.front() == '\n') {
      // the line EndOfData took was indeed whole
      FPending.clear();
      bytes.remove_prefix(1);
    } else {
      Retract();
    }
  }
  while (!bytes.empty()) {
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    if (!found) break;
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    // With nothing pending, the line is parsed straight from bytes without a copy; otherwise it is
    // joined to the pending start first.
    if (FPending.empty()) {
      ParseLine(bytes.substr(0, end));
    } else {
      FPending.append(bytes.substr(0, end));
      ParseLine(FPending);
      FPending.clear();
    }
    bytes.remove_prefix(end + 1);
  }
  FPending.append(bytes);
}

void TResultsReader::EndOfData() {
  // A repeated call with no new bytes does nothing, because the tail was already parsed.
  if (FPendingParsed || FPending.empty()) return;
  FPendingOutcome = ParseLine(FPending);
  FPendingParsed = true;
}

void TResultsReader::Retract() {
  switch (FPendingOutcome) {
    // Resetting the whole table also removes the row that SetHeader keeps from a headerless first
    // line.
    case TLineOutcome::loHeader:
      FTable = TResultsTable();
      FHeaderSeen = false;
      FColumnsChanged = true;
      FFirstChangedRow = 0;
      break;
    case TLineOutcome::loRow:
      // The retracted row was the last one: 10 rows of 3 columns go from 30 values to 27, and row
      // 9 is marked changed.
      FTable.Values.resize(FTable.Values.size() - FTable.Columns.size());
      MarkChanged(FTable.RowCount());
      break;
    case TLineOutcome::loSkipped: --FTable.SkippedLines; break;
    case TLineOutcome::loNone: break;
  }
  FPendingOutcome = TLineOutcome::loNone;
}

void TResultsReader::Reset() {
  *this = TResultsReader();
  FColumnsChanged = true;
}

void TResultsReader::MarkChanged(std::size_t row) { FFirstChangedRow = std::min(FFirstChangedRow, row); }

TTableChanges TResultsReader::TakeChanges() {
  const TTableChanges changes{FFirstChangedRow, FColumnsChanged};
  // Rows appended later lie at or past this mark, so they count as new without MarkChanged being
  // called for them.
  FFirstChangedRow = FTable.RowCount();
  FColumnsChanged = false;
  return changes;
}

TResultsReader::TLineOutcome TResultsReader::ParseLine(std::string_view line) {
  // Drops the '\r' of a CRLF line end.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!FHeaderSeen) {
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);  // a byte-order mark
    if (Trim(line).empty()) return TLineOutcome::loNone;
    SetHeader(line);
    return TLineOutcome::loHeader;
  }
  if (Trim(line).empty()) return TLineOutcome::loNone;
  // A line that fails is counted as skipped and adds no values.
  if (!SplitNumbers(line, FScratch)) {
    ++FTable.SkippedLines;
    return TLineOutcome::loSkipped;
  }
  // FScratch holds exactly Columns.size() values here, so Values stays a whole number of rows.
  FTable.Values.insert(FTable.Values.end(), FScratch.begin(), FScratch.end());
  return TLineOutcome::loRow;
}

void TResultsReader::SetHeader(std::string_view line) {
  FHeaderSeen = true;
  FColumnsChanged = true;
  FFirstChangedRow = 0;
  const bool commaBlank = [&] {
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
      if (line[i] == ',' && IsBlank(line[i + 1])) return true;
    return false;
  }();
  // Any ", " or ",\t" anywhere in the header wins, even over ';'; next comes ';', then a lone ','.
  // For example, "x;y,z" splits at ';' into "x" and "y,z". A header with none of these gives one
  // column.
  if (commaBlank)
    FDelimiter = TDelimiter::dlCommaBlank;
  else if (line.find(';') != std::string_view::npos)
    FDelimiter = TDelimiter::dlSemicolon;
  else if (line.find(',') != std::string_view::npos)
    FDelimiter = TDelimiter::dlComma;
  else
    FDelimiter = TDelimiter::dlCommaBlank;

  FTable.Columns.clear();
  ForEachField(line, [&](std::string_view field) {
    const std::string_view name = Trim(field);
    // A blank name becomes "Column n", counted from 1 by position, so "a, , c" gives a, Column 2,
    // c.
    FTable.Columns.push_back(name.empty() ? "Column " + std::to_string(FTable.Columns.size() + 1) : std::string(name));
    return true;
  });
  // A file without a header: its first line is already a point.
  if (SplitNumbers(line, FScratch)) {
    // The fields were numbers, so the names taken from them are replaced by positional ones and
    // the line is kept as row 0.
    for (std::size_t i = 0; i < FTable.Columns.size(); ++i) FTable.Columns[i] = "Column " + std::to_string(i + 1);
    FTable.Values.insert(FTable.Values.end(), FScratch.begin(), FScratch.end());
  }
}

bool TResultsReader::IsDelimiterAt(std::string_view line, std::size_t i) const {
  switch (FDelimiter) {
    // In comma-blank mode, a comma followed by a non-blank, or at the end of the line, stays in
    // its field, where ParseNumber reads it as the decimal point.
    case TDelimiter::dlCommaBlank: return line[i] == ',' && i + 1 < line.size() && IsBlank(line[i + 1]);
    case TDelimiter::dlSemicolon: return line[i] == ';';
    case TDelimiter::dlComma: return line[i] == ',';
  }
  return false;
}

template <class F>
bool TResultsReader::ForEachField(std::string_view line, F&& take) const {
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (IsDelimiterAt(line, i)) {
      if (!take(line.substr(start, i - start))) return false;
      // Only the delimiter character is skipped; the blank after ", " stays at the front of the
      // next field for Trim to remove.
      start = i + 1;
    }
  }
  // The field after the last delimiter is always offered, so a trailing delimiter gives an empty
  // last field and an empty line gives one empty field.
  return take(line.substr(start));
}

bool TResultsReader::SplitNumbers(std::string_view line, std::vector<double>& values) const {
  values.clear();
  const std::size_t columns = FTable.Columns.size();
  std::size_t numbers = 0;
  const bool all = ForEachField(line, [&](std::string_view field) {
    double v = std::numeric_limits<double>::quiet_NaN();
    // Stops as soon as a line has more fields than there are columns.
    if (values.size() >= columns) return false;
    if (!Trim(field).empty()) {
      if (!ParseNumber(field, v)) return false;
      ++numbers;
    }
    values.push_back(v);
    return true;
  });
  // For 3 columns, "1, , 2" passes (NaN in the middle), while ", , " (no number) and "1, 2" (too
  // few fields) fail.
  return all && values.size() == columns && numbers > 0;
}

// ---- follower -------------------------------------------------------------------

bool TResultsFollower::Poll() {
  std::error_code error;
  const std::filesystem::path path(FPath);
  // A missing file or a filesystem error leaves the reader and the offset as they were.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  const uint64_t size = std::filesystem::file_size(path, error);
  if (error) return false;
  // A file shorter than what was already read is taken as rewritten: the reader and the offset
  // restart at 0, and the whole file is read below.
  if (size < FOffset) {
    FReader.Reset();
    FOffset = 0;
  }
  if (size > FOffset) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(static_cast<std::streamoff>(FOffset));
    // Reads in pieces of 1 << 20 bytes (1 MiB).
    std::string chunk(std::size_t{1} << 20, '\0');
    // read to the end as it is now, which may be past the size seen above
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
      const auto got = static_cast<std::size_t>(in.gcount());
      FReader.Append(std::string_view(chunk.data(), got));
      // FOffset counts the bytes actually read, so the next poll resumes right after them.
      FOffset += got;
    }
  }
  // Runs on every successful poll, even with nothing new, so that an unfinished last line shows
  // now; a repeat call is ignored.
  FReader.EndOfData();
  return true;
}
