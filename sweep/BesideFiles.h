#pragma once
// The files that lie beside a results file, named from its whole name so that
// two results files never share one: "Results.csv" has
// "Results.csv.datapackage.json" (its package with the run record) and
// "Results.csv.failures.csv" (its list of flagged and failed points). Runs
// made before this naming have "Results.datapackage.json" and
// "Results.failures.csv"; those are still read where the record names the
// results file, and a run that continues one writes the new names.
#include <string>
#include <vector>

#include "sweep/FailedPoints.h"
#include "sweep/FileText.h"

// Where a run writes the record beside a results file.
std::string RunRecordPath(const std::string& resultsPath);
// Where a run writes the list of failed points beside a results file.
std::string FailedPointsPath(const std::string& resultsPath);

// The record and the list that belong to a results file as it is now: the
// new names, or the earlier ones where only an earlier record is there and
// it names this file.
struct TBesideFiles {
  std::string Record;
  std::string FailedPoints;
  bool Earlier = false;  // named as runs made before the whole-name naming were
};
TBesideFiles BesideFilesInUse(const std::string& resultsPath);

// The list beside a results file (BesideFilesInUse); none when there is no
// such file. Raises EFailedPointsSyntax for a damaged list, EInOutError when
// it cannot be read.
std::vector<TFailedPoint> ReadFailedPoints(const std::string& resultsPath);
