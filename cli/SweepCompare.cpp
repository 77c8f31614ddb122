/*
 * Implements keltsweep compare. ParseCompareArgs reads tolerances, a report path, --quiet and
 * exactly two results files; RunCompare hands them to CompareFiles, then prints the runs, a table
 * of each result column, the largest differences and the points flagged in one file only. A
 * TListing sits between CompareFiles and the optional report: it forwards each point beyond
 * tolerance to the report and keeps the first 20 one-sided points for the printed list. The exit
 * code is 0 within tolerance, 1 on differences, 2 for incompatible files or usage errors, and 3
 * for any other error.
 */
#include "cli/SweepCompare.h"

#include <cmath>
#include <vector>

#include "sweep/Json.h"
#include "sweep/SweepOutcome.h"

namespace {

// Unit texts are Windows-1252; the terminal reads UTF-8.
std::string Utf8(const std::string& text) {
  const std::string quoted = JsonQuote(text);
  // Keeps JsonQuote's text without its first and last characters, the enclosing quotes.
  return quoted.substr(1, quoted.size() - 2);
}

std::string UnitOf(int column, const TComparedRun& run) {
  // Units come from the given run, so labels show that file's units; callers pass run A.
  const TResultsColumn& c = ResultsColumns[static_cast<size_t>(column)];
  return Utf8(GetUnitsText(c.Quantity, run.Units[static_cast<size_t>(column)]));
}

std::string Value(int column, double value) { return CompareValueText(column, value); }
std::string Relative(double value) { return CompareRelativeText(value); }

// "point 17 (B 5): Vfi 2.00 m/s, DBi 30.00 °C, WBi 19.00 °C, tc 48.00 °C";
// points counted from 1, as keltsweep's messages count them.
std::string Where(const TMatchedPoint& point, const TComparedRun& a) {
  // Indexes are zero-based, so point 16 is shown as "point 17".
  std::string text = "point " + std::to_string(point.PointA + 1);
  // B's position is shown only when the matched point sits elsewhere in B, as in "point 17 (B 5)".
  if (point.PointB != point.PointA) text += " (B " + std::to_string(point.PointB + 1) + ")";
  text += ":";
  // point.Inputs runs parallel to LoopInputColumns.
  for (size_t i = 0; i < LoopInputColumns.size(); ++i) {
    const int column = LoopInputColumns[i];
    text += std::string(i ? ", " : " ") + std::string(ResultsColumns[column].Name) + " " +
            Value(column, point.Inputs[i]) + " " + UnitOf(column, a);
  }
  return text;
}

std::string Pad(std::string text, size_t width) {
  // UTF-8 continuation bytes take no column
  size_t shown = 0;
  // Counts every byte that is not a UTF-8 continuation byte, so "°C" counts 2 columns; text wider
  // than width is not cut.
  for (const char c : text) shown += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (shown < width) text.append(width - shown, ' ');
  return text;
}

std::string RunLine(const char* name, const TComparedRun& run, int64_t points) {
  std::string line = std::string(name) + ": " + run.Path + ", " + std::to_string(points) + " points";
  if (!run.Model.empty()) line += ", model " + Utf8(run.Model);
  if (!run.ServerFile.empty())
    line += ", server " + run.ServerFile + (run.ServerFileVersion.empty() ? "" : " " + run.ServerFileVersion);
  return line;
}

// Keeps the first points flagged in one file only for the listing, counts the rest.
class TListing final : public TCompareSink {
public:
  // report is null when no --report was given; Beyond then does nothing.
  explicit TListing(TCompareSink* report) : FReport(report) {}
  void Beyond(const TPointDifference& point) override {
    if (FReport) FReport->Beyond(point);
  }
  void Apart(const TApartPoint& point) override {
    // Points past the first MaxShown are dropped here, but comparison.Apart still counts them for
    // the "and N more" line.
    if (ApartShown.size() < MaxShown) ApartShown.push_back(point);
  }
  static constexpr size_t MaxShown = 20;
  std::vector<TApartPoint> ApartShown;

private:
  TCompareSink* FReport;
};

}  // namespace

TCompareArgs ParseCompareArgs(int argc, const char* const* argv) {
  TCompareArgs args;
  std::vector<std::string> files;
  bool defaultGiven = false;
  // argv[0] and argv[1], the program and the compare word, are skipped.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](const std::string& option) -> std::string {
      // Takes "--report=FILE" after the equals sign, otherwise the next argument, which is
      // consumed.
      if (arg.size() > option.size() && arg[option.size()] == '=') return arg.substr(option.size() + 1);
      if (i + 1 >= argc) throw EUsageError("compare: " + option + ": a value is missing");
      return argv[++i];
    };
    const auto is = [&](const std::string& option) { return arg == option || (arg.rfind(option + "=", 0) == 0); };
    if (is("--tolerance")) {
      const std::string text = value("--tolerance");
      // Split at the first '=': "--tolerance=tc=0.1" gives the text "tc=0.1", column tc and amount
      // 0.1, while "2%" alone sets the default.
      const auto eq = text.find('=');
      const std::string amount = eq == std::string::npos ? text : text.substr(eq + 1);
      const std::optional<TTolerance> tolerance = ParseTolerance(amount);
      if (!tolerance)
        throw EUsageError("compare: --tolerance \"" + text +
                          "\": expected [COLUMN=]VALUE or [COLUMN=]VALUE% (not negative)");
      if (eq == std::string::npos) {
        if (defaultGiven) throw EUsageError("compare: --tolerance \"" + text + "\": a default is given twice");
        defaultGiven = true;
        args.Options.Default = *tolerance;
        continue;
      }
      const std::string name = text.substr(0, eq);
      const int column = FindResultsColumn(name);
      std::string results;
      // The result column names are gathered only for the error messages below.
      for (const TResultsColumn& c : ResultsColumns)
        if (c.Kind == TColumnKind::ckResult) results += (results.empty() ? "" : ", ") + std::string(c.Name);
      if (column < 0)
        throw EUsageError("compare: --tolerance \"" + text + "\": no result column \"" + name + "\" (one of " +
                          results + ")");
      if (ResultsColumns[column].Kind != TColumnKind::ckResult)
        throw EUsageError("compare: --tolerance \"" + text + "\": " + name +
                          " is an input, by which points are matched (the results: " + results + ")");
      // An engaged entry means this column's tolerance was already given.
      if (args.Options.Columns[static_cast<size_t>(column)])
        throw EUsageError("compare: --tolerance \"" + text + "\": " + name + " is given twice");
      args.Options.Columns[static_cast<size_t>(column)] = *tolerance;
    } else if (is("--report")) {
      args.Report = value("--report");
      if (args.Report.empty()) throw EUsageError("compare: --report: the file name is empty");
    } else if (arg == "--quiet" || arg == "-q") {
      args.Quiet = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw EUsageError("compare: \"" + arg + "\": unknown argument");
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2)
    throw EUsageError("compare: expected two results files, " + std::to_string(files.size()) +
                      " given (keltsweep compare A B)");
  args.A = files[0];
  args.B = files[1];
  return args;
}

int RunCompare(const TCompareArgs& args, std::FILE* out, std::FILE* err) {
  TComparison comparison;
  TComparedRun a, b;
  std::optional<TCompareReport> report;
  try {
    // The report is opened inside the try, so its exceptions are reported like the comparison's.
    if (!args.Report.empty()) report.emplace(args.Report, args.A, args.B);
    TListing listing(report ? &*report : nullptr);
    // CompareFiles also fills a and b with the run details used for the labels below.
    comparison = CompareFiles(args.A, args.B, args.Options, listing, &a, &b);
    // The report is closed only after the totals are known.
    if (report) report->Close(comparison, a, b);

    if (!args.Quiet) {
      std::fprintf(out, "%s\n%s\n", RunLine("A", a, comparison.PointsA).c_str(),
                   RunLine("B", b, comparison.PointsB).c_str());
      std::fprintf(out, "%lld points in common%s, %lld only in A, %lld only in B",
                   static_cast<long long>(comparison.Common), comparison.Indexed ? " (matched by their inputs)" : "",
                   static_cast<long long>(comparison.OnlyA), static_cast<long long>(comparison.OnlyB));
      if (comparison.FlaggedInBoth > 0)
        std::fprintf(out, "; %lld flagged or without results in both, not compared",
                     static_cast<long long>(comparison.FlaggedInBoth));
      std::fputs("\n\n", out);
      // The header's widths match the padding of the rows below.
      std::fprintf(out, "%s%s%s%s%s%s%s\n", Pad("column", 8).c_str(), Pad("unit", 8).c_str(),
                   Pad("tolerance", 11).c_str(), Pad("compared", 10).c_str(), Pad("beyond", 8).c_str(),
                   Pad("max |B-A|", 14).c_str(), "max |B-A|/|A|");
      for (const TColumnComparison& c : comparison.Columns)
        std::fprintf(out, "%s%s%s%s%s%s%s\n", Pad(std::string(ResultsColumns[c.Column].Name), 8).c_str(),
                     Pad(UnitOf(c.Column, a), 8).c_str(), Pad(ToleranceText(c.Tolerance), 11).c_str(),
                     Pad(std::to_string(c.Compared), 10).c_str(), Pad(std::to_string(c.Beyond), 8).c_str(),
                     Pad(Value(c.Column, c.MaxAbsolute), 14).c_str(), Relative(c.MaxRelative).c_str());
      bool any = false;
      for (const TColumnComparison& c : comparison.Columns) {
        // Columns with no point of largest difference are skipped, and the heading is printed
        // before the first one that has one.
        if (!c.AtMaxAbsolute) continue;
        if (!any) std::fputs("\nlargest differences:\n", out);
        any = true;
        const std::string name(ResultsColumns[c.Column].Name);
        std::fprintf(out, "  %s %s at %s (A %s, B %s)\n", name.c_str(), Value(c.Column, c.MaxAbsolute).c_str(),
                     Where(*c.AtMaxAbsolute, a).c_str(), Value(c.Column, c.MaxAbsoluteA).c_str(),
                     Value(c.Column, c.MaxAbsoluteB).c_str());
        // A relative line is added only when the largest relative difference lies at another A
        // point than the largest absolute one.
        if (c.AtMaxRelative && (c.AtMaxRelative->PointA != c.AtMaxAbsolute->PointA))
          std::fprintf(out, "  %s %s at %s\n", name.c_str(), Relative(c.MaxRelative).c_str(),
                       Where(*c.AtMaxRelative, a).c_str());
      }
    }
    // Printed even with --quiet, unlike the table above.
    if (comparison.Apart > 0) {
      std::fprintf(out, "\n%lld points flagged or without results in one file only:\n",
                   static_cast<long long>(comparison.Apart));
      for (const TApartPoint& p : listing.ApartShown)
        std::fprintf(out, "  %s; A %s, B %s\n", Where(p.Point, a).c_str(), std::string(ComparedStateName(p.A)).c_str(),
                     std::string(ComparedStateName(p.B)).c_str());
      // For example, with 25 points apart and 20 listed, this prints "and 5 more".
      if (comparison.Apart > static_cast<int64_t>(listing.ApartShown.size()))
        std::fprintf(out, "  and %lld more\n",
                     static_cast<long long>(comparison.Apart) - static_cast<long long>(listing.ApartShown.size()));
    }
  } catch (const ECompareIncompatible& e) {
    std::fprintf(err, "keltsweep compare: cannot compare: %s\n", e.what());
    return 2;
  } catch (const ESweepUsage& e) {
    std::fprintf(err, "keltsweep compare: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(err, "keltsweep compare: %s\n", e.what());
    return 3;
  }
  if (!comparison.Differs()) {
    std::fprintf(out, "%swithin tolerance: %lld points compared\n", args.Quiet ? "" : "\n",
                 static_cast<long long>(comparison.Common - comparison.FlaggedInBoth));
    return 0;
  }
  std::fprintf(out, "%s%lld points beyond tolerance, %lld flagged or without results in one file only",
               args.Quiet ? "" : "\n", static_cast<long long>(comparison.PointsBeyond),
               static_cast<long long>(comparison.Apart));
  if (report) std::fprintf(out, "; listed in %s", args.Report.c_str());
  std::fputs("\n", out);
  // Reached when some point lies beyond tolerance or some point is flagged in one file only.
  return 1;
}
