#pragma once
// keltsweep compare: its arguments, and the comparison said for people.
#include <cstdio>
#include <string>

#include "cli/UsageError.h"
#include "sweep/Compare.h"

struct TCompareArgs {
  std::string A, B;
  TCompareOptions Options;
  std::string Report;  // empty: none
  bool Quiet = false;  // only the verdict
};
// "keltsweep compare A B [--tolerance [COLUMN=]VALUE[%]]... [--report OUT.csv]
// [--quiet]": argv[1] is "compare". Raises EUsageError.
TCompareArgs ParseCompareArgs(int argc, const char* const* argv);

// Compares, prints the comparison to out and failures to err; returns the
// exit status: 0 within tolerance, 1 something differs, 2 the files cannot be
// compared (or a usage error), 3 a file cannot be read or the report written.
int RunCompare(const TCompareArgs& args, std::FILE* out, std::FILE* err);
