#pragma once
// What a keltsweep command line asks for: the sweep, its file, its server
// objects and how to run them. SweepArgsParser reads it; pure C++.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "sweep/LoopVars.h"
#include "sweep/RunSetup.h"
#include "sweep/Sweep.h"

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
