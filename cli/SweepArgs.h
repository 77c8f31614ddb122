#pragma once
// The command line of keltsweep, read into the sweep it asks for. Pure C++:
// a bad argument raises EUsageError with a message that names it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "platform/sysutils/SysUtils.h"
#include "server/IKeltCoil.h"
#include "sweep/LoopVars.h"
#include "sweep/Sweep.h"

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
  TSweepDesign Design;                 // list: and geom: values, --zip, --where
  std::string Output = "Results.csv";
  std::optional<char> DecimalSeparator;  // none: the user's locale
  std::string FieldSeparator = ", ";     // or ";" (--field-separator)
  CLSID Class{};
  bool LocalOnly = false;
  std::vector<TSetupStep> Setup;
  int Jobs = 1;
  std::optional<std::string> Resume;       // --resume FILE: continue the unfinished run in FILE
  std::optional<std::string> RetryFailed;  // --retry-failed FILE: make the failed points of FILE's run again
  // --like FILE: the study recorded beside FILE, run into Output; the options
  // given beside it (LikeGiven: those of the study, its server and policy)
  // replaced these recorded ones (LikeReplaced).
  std::optional<std::string> Like;
  std::string LikeFingerprint;
  std::vector<std::string> LikeReplaced, LikeGiven;
  TErrorPolicy OnError;
  std::chrono::milliseconds Timeout{0};  // per server call; 0: none
  // --shard K/N (ShardIndex = K − 1), or from the environment; ShardCount 0: the whole sweep.
  int ShardIndex = 0;
  int ShardCount = 0;
  int Shards = 0;           // --shards N: the shard count for JOB_COMPLETION_INDEX
  bool Continue = false;    // --continue: go on with an unfinished run of this study in the output, else start
  bool StudyGiven = false;  // --var, --model, --set, --class or --decimal-separator given
  bool Quiet = false;
  bool Help = false;
  bool Version = false;
};

// Every object starts from the same inputs: the server's own, then the
// command line's model and inputs in the order given.
void ApplySetup(IKeltCoil& coil, const std::vector<TSetupStep>& setup);

// Makes the objects of a run: the class asked for, set up as asked.
TCoilFactory SweepCoilFactory(const TSweepArgs& args);

// The file of a shard: "big.csv" → "big.part-2-of-3.csv" (K padded to N's width).
std::string ShardOutput(const std::string& output, int index, int count);

// Without --shard, the shard from the environment: SLURM_ARRAY_TASK_ID and
// SLURM_ARRAY_TASK_COUNT (relative to SLURM_ARRAY_TASK_MIN, by
// SLURM_ARRAY_TASK_STEP) of a Slurm job array, or JOB_COMPLETION_INDEX of a
// Kubernetes Indexed Job with --shards N. Returns where it took the shard
// from ("SLURM_ARRAY_TASK_ID 3"), empty when it took none; raises EUsageError
// for values that name no shard.
std::string ShardFromEnvironment(TSweepArgs& args, const std::function<const char*(const char*)>& getenv);

// Where the run's results come from: keltsweep and its version, the server's
// file and its file version.
TProvenance SweepProvenance(const TSweepArgs& args);

// The run's study as the record keeps it: the class and the setup steps as
// options that read back to the same steps ("--model=...", "--set=NAME=VALUE").
TStudyInfo SweepStudyInfo(const TSweepArgs& args);

// Reads argv[1..argc-1]. With --resume FILE or --retry-failed FILE and no
// option of the study, the study is read from FILE's run record, as its own
// options before the others. With --like FILE the study, error policy and
// timeout are read from FILE's record, and an option given replaces the
// recorded ones of its kind (--var, --zip and --where the design as a whole,
// --set an input's value). Counts are not bounded as in the window, but a
// sweep whose point count does not fit a 32-bit count is refused.
TSweepArgs ParseSweepArgs(int argc, const char* const* argv);

// One option of keltsweep: its long and short names, the value it takes
// (null: none) and its help, lines separated by '\n'.
struct TSweepFlag {
  const char* Long;
  const char* Short;
  const char* Value;
  const char* Help;
};
extern const std::vector<TSweepFlag> SweepFlags;
// The usage, written from the table.
std::string SweepUsageText();
