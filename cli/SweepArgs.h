#pragma once
// The command line of keltsweep, read into the sweep it asks for. Pure C++:
// a bad argument raises EUsageError with a message that names it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Com.h"
#include "IKeltCoil.h"
#include "LoopVars.h"
#include "Sweep.h"
#include "SysUtils.h"

class EUsageError : public Exception {
public:
  using Exception::Exception;
};

// One step of the objects' common start, in the order the command line gives.
struct TSetupStep {
  enum class TKind { skModel, skInput } Kind;
  std::string Model;  // skModel: the text for put_CoilModel
  int Input = -1;     // skInput: the loop-variable record whose server input is set
  double Value = 0;
};

struct TSweepArgs {
  TLoopVars Vars = DefaultLoopVars();  // the table the sweep runs, ticks and orders set
  std::string Output = "Results.csv";
  std::optional<char> DecimalSeparator;  // none: the user's locale
  std::string FieldSeparator = ", ";     // or ";" (--field-separator)
  CLSID Class{};
  bool LocalOnly = false;
  std::vector<TSetupStep> Setup;
  int Jobs = 1;
  std::optional<std::string> Resume;       // --resume FILE: continue the unfinished run in FILE
  std::optional<std::string> RetryFailed;  // --retry-failed FILE: make the failed points of FILE's run again
  TErrorPolicy OnError;
  std::chrono::milliseconds Timeout{0};  // per server call; 0: none
  bool StudyGiven = false;               // --var, --model, --set, --class or --decimal-separator given
  bool Quiet = false;
  bool Help = false;
  bool Version = false;
};

// Every object starts from the same inputs: the server's own, then the
// command line's model and inputs in the order given.
void ApplySetup(IKeltCoil& coil, const std::vector<TSetupStep>& setup);

// Makes the objects of a run: the class asked for, set up as asked.
TCoilFactory SweepCoilFactory(const TSweepArgs& args);

// Where the run's results come from: keltsweep and its version, the server's
// file and its file version.
TProvenance SweepProvenance(const TSweepArgs& args);

// The run's study as the record keeps it: the class and the setup steps as
// options that read back to the same steps ("--model=...", "--set=NAME=VALUE").
TStudyInfo SweepStudyInfo(const TSweepArgs& args);

// Reads argv[1..argc-1]. With --resume FILE or --retry-failed FILE and no
// option of the study, the study is read from FILE's run record, as its own
// options before the others. Counts are not bounded as in the window, but a
// sweep whose point count does not fit a 32-bit count is refused.
TSweepArgs ParseSweepArgs(int argc, const char* const* argv);

extern const char* const SweepUsage;
