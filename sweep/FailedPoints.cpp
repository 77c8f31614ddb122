/*
 * Writes and reads the list of failed points as CSV. FailedPointLine turns one TFailedPoint into a
 * CR LF ended line under FailedPointsHeader. ParseFailedPoints reads a whole list back: it checks
 * the header, splits each line with Fields and converts each field with Read. Status names come
 * from one table used both ways, so writing and reading keep the same names. Numbers are written
 * with to_chars and read with from_chars, so a value reads back as the same double, and every
 * damaged line raises EFailedPointsSyntax naming its line.
 */
#include "sweep/FailedPoints.h"

#include <charconv>

namespace {

// Indexed by the enum's value, so its order must follow TPointStatus; ParseFailedPoints searches
// it to turn a name back into a status.
constexpr std::string_view StatusNames[PointStatusCount] = {"flagged", "error", "crashed", "timed out", "recovered"};

std::string Number(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  // to_chars gives the shortest text that reads back to the same double, and 32 chars hold any
  // such text.
  return error == std::errc() ? std::string(text, end) : std::string("nan");
}

// One CSV field: quoted when it holds a comma, a quote or a line end.
std::string Quoted(std::string_view text) {
  // Every field is quoted, whatever it holds. A quote is doubled (a"b becomes "a""b"), and CR or
  // LF turn into a space so the point keeps to one line, which the line-by-line reader needs.
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"')
      out += "\"\"";
    else if (c == '\r' || c == '\n')
      out += ' ';
    else
      out += c;
  }
  return out + "\"";
}

// Splits one line into fields; quotes group and "" is a quote.
std::vector<std::string> Fields(std::string_view line, size_t lineNumber) {
  // Starts with one empty field, so a line with n commas outside quotes gives n + 1 fields. A
  // quote opens grouping wherever it appears: a,"b,c",d gives a | b,c | d.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
        fields.back() += '"', ++i;
      else if (c == '"')
        quoted = false;
      else
        fields.back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  if (quoted) throw EFailedPointsSyntax("line " + std::to_string(lineNumber) + ": a quote is not closed");
  return fields;
}

template <class T>
bool Read(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be the number: "12x", an empty field, leading blanks and a leading '+' all
  // fail.
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

std::string_view PointStatusName(TPointStatus status) { return StatusNames[static_cast<int>(status)]; }

const std::string FailedPointsHeader = "index,status,attempts,Air Velocity,Dry Bulb On,Wet Bulb On,Discharge,error\r\n";

std::string FailedPointLine(const TFailedPoint& point) {
  std::string line = std::to_string(point.Index) + "," + std::string(PointStatusName(point.Status)) + "," +
                     std::to_string(point.Attempts);
  for (const double value : point.Inputs) line += "," + Number(value);
  return line + "," + Quoted(point.Error) + "\r\n";
}

std::vector<TFailedPoint> ParseFailedPoints(std::string_view text) {
  std::vector<TFailedPoint> points;
  size_t lineNumber = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;  // a torn last line
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // lineNumber counts every line, blank ones too, so messages name the file's own line. The
    // header matches whether it ended in LF or CR LF, because the CR is stripped and CR LF is
    // added back before comparing.
    if (++lineNumber == 1) {
      if (std::string(line) + "\r\n" != FailedPointsHeader)
        throw EFailedPointsSyntax("line 1: not a list of failed points");
      continue;
    }
    if (line.empty()) continue;
    const std::vector<std::string> fields = Fields(line, lineNumber);
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    // Eight fields: the index, status and attempts, the inputs, then the error, as in the header.
    if (fields.size() != 8)
      throw EFailedPointsSyntax(where + "expected 8 fields, found " + std::to_string(fields.size()));
    TFailedPoint point;
    if (!Read(fields[0], point.Index) || point.Index < 0) throw EFailedPointsSyntax(where + "the index is no point");
    int status = 0;
    while (status < PointStatusCount && StatusNames[status] != fields[1]) ++status;
    if (status == PointStatusCount) throw EFailedPointsSyntax(where + "unknown status \"" + fields[1] + "\"");
    point.Status = static_cast<TPointStatus>(status);
    if (!Read(fields[2], point.Attempts) || point.Attempts < 0)
      throw EFailedPointsSyntax(where + "the attempts are no count");
    // The inputs take the fields after attempts, in the header's order, air velocity first.
    for (size_t i = 0; i < point.Inputs.size(); ++i)
      if (!Read(fields[3 + i], point.Inputs[i])) throw EFailedPointsSyntax(where + "an input is not a number");
    point.Error = fields[7];
    points.push_back(std::move(point));
  }
  return points;
}
