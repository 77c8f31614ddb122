#pragma once
// keltsweep compare: two results files read through their packages (the
// dialect and units of each, the points the server flagged), their points
// matched and their results compared (sweep/CompareMatch.h), and the points
// beyond tolerance written as a data package of their own.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "sweep/CompareMatch.h"
#include "sweep/ResultsFile.h"

// What the package beside a results file says of its run, for people.
struct TComparedRun {
  std::string Path;
  std::string ServerFile, ServerFileVersion, Model;
  std::array<int, ResultColumnCount> Units{};
};

// Compares the results files a and b. Raises ECompareUnreadable for a file
// that cannot be read (none, no readable record, a damaged line) and
// ECompareIncompatible for files that cannot be compared.
TComparison CompareFiles(const std::string& a, const std::string& b, const TCompareOptions& options, TCompareSink& sink,
                         TComparedRun* runA = nullptr, TComparedRun* runB = nullptr);

// The points beyond tolerance as a CSV (comma separated, '.' decimals) with
// a package beside it that names both files and the units (A's): one line
// per point, its numbers in both files, the inputs, and of each result A, B,
// B − A and (B − A) / |A|. Written to a new file and renamed into place at
// Close, so that a failed comparison leaves no half report.
class TCompareReport final : public TCompareSink {
public:
  // Raises EInOutError when the report cannot be begun, ESweepUsage
  // when it would overwrite a or b.
  TCompareReport(std::string path, const std::string& a, const std::string& b);
  TCompareReport(const TCompareReport&) = delete;
  TCompareReport& operator=(const TCompareReport&) = delete;

  void Beyond(const TPointDifference& point) override;
  // Finishes the report and its package. Raises EInOutError.
  void Close(const TComparison& comparison, const TComparedRun& a, const TComparedRun& b);

  int64_t Lines() const { return FLines; }

private:
  void Flush();

  std::string FPath;
  std::optional<TSaveFile> FFile;
  std::string FBuffer;
  int64_t FLines = 0;
};

// The report's columns: "indexA", "indexB" (from 0, as in the list of failed
// points), the four inputs, then per result
// column NAME_A, NAME_B, NAME_diff, NAME_rel.
std::string CompareReportHeader();

// A value of the column as its file writes it ("-" for none); a relative
// difference in percent ("0.5%", "inf").
std::string CompareValueText(int column, double value);
std::string CompareRelativeText(double value);
