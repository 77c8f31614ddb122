#pragma once
// A run's study as its record keeps it, in the options that make it: the
// setup steps written for the record of a new run, and a record's study read
// back into options for --resume, --retry-failed and --like. Pure C++; a
// record that cannot be read raises EUsageError naming the option and the file.
#include <string>
#include <vector>

#include "cli/SweepArgs.h"
#include "cli/UsageError.h"

// The setup steps as the record keeps them: options that read back to the
// same steps ("--model=...", "--set=NAME=VALUE").
std::vector<std::string> SetupOptions(const std::vector<TSetupStep>& setup);

// A command line with a recorded study in front of the options given.
struct TRecordedCommandLine {
  // argv[0] and the record's own options, to be read alone first: what is
  // wrong with them is the record's fault, not the user's options.
  std::vector<std::string> Recorded;
  // argv[0], the recorded options kept, then the options given.
  std::vector<std::string> Options;
  std::string Fingerprint;            // the recorded study's
  std::vector<std::string> Replaced;  // --like: the recorded options that options given replace
  std::vector<std::string> Given;     // --like: the options given that shape the study, its server or policy
};

// --resume FILE or --retry-failed FILE (option) without an option of the
// study: the study recorded beside FILE before the options given; a part of a
// sharded sweep continues as the same part.
TRecordedCommandLine ResumeCommandLine(const std::string& option, const std::string& path, int argc,
                                       const char* const* argv);

// --like FILE (given.Like): the study, error policy and timeout recorded
// beside FILE before the options given, less the recorded ones of a kind
// given (--var, --zip and --where the design as a whole, --set an input's
// value).
TRecordedCommandLine LikeCommandLine(const TSweepArgs& given, int argc, const char* const* argv);
