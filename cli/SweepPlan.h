#pragma once
// keltsweep's subcommands beside the sweep itself: the merge of a sweep's
// shards, and the plan of a sweep as a Slurm job array. Pure C++.
#include <string>
#include <vector>

#include "cli/UsageError.h"

struct TMergeArgs {
  std::vector<std::string> Parts;
  std::string Output;
  bool Quiet = false;
};
// "keltsweep merge PART... --output FILE [--quiet]": argv[1] is "merge".
TMergeArgs ParseMergeArgs(int argc, const char* const* argv);

struct TSlurmPlan {
  std::string Keltsweep;                // the program the tasks run, an absolute path
  std::string Folder;                   // where the tasks run (the folder the plan was made in)
  std::vector<std::string> RunOptions;  // the sweep's own options, as given
  std::string Output;                   // the merged results file
  int Shards = 0;
  int MaxParallel = 0;  // 0: as many at once as the cluster gives
  int GraceSeconds = 120;
};
// "keltsweep plan --slurm --shards N [--max-parallel M] [OPTION]...": argv[1]
// is "plan". The sweep's options are checked as a run would read them.
TSlurmPlan ParsePlanArgs(int argc, const char* const* argv, std::string keltsweep, std::string folder);

// A bash script that submits the sweep as a job array of the shards, each
// task continuing its part where a requeue or preemption left it (Slurm sends
// SIGTERM GraceSeconds before the end: the task stops with its lines kept),
// and their merge once every task succeeded. Extra sbatch options (--wait,
// --partition=...) follow the script's name when it is run.
std::string SlurmScript(const TSlurmPlan& plan);
