#include "cli/SweepPlan.h"

#include <charconv>

namespace {

// A word for the shell, in single quotes.
std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Words(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += Quote(word);
  }
  return line;
}

int Count(const std::string& option, const std::string& text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    throw EUsageError(option + " \"" + text + "\": expected a whole number from " + std::to_string(low) + " to " +
                      std::to_string(high));
  return value;
}

}  // namespace

TMergeArgs ParseMergeArgs(int argc, const char* const* argv) {
  TMergeArgs args;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--output" || arg == "-o") {
      if (i + 1 >= argc) throw EUsageError(arg + ": a value is missing");
      args.Output = argv[++i];
    } else if (arg.rfind("--output=", 0) == 0) {
      args.Output = arg.substr(9);
    } else if (arg == "--quiet" || arg == "-q") {
      args.Quiet = true;
    } else if (arg.rfind("-", 0) == 0) {
      throw EUsageError("merge: \"" + arg + "\": unknown argument");
    } else {
      args.Parts.push_back(arg);
    }
  }
  if (args.Parts.empty()) throw EUsageError("merge: no parts given (keltsweep merge PART... --output FILE)");
  if (args.Output.empty()) throw EUsageError("merge: no --output FILE given");
  return args;
}

TSlurmPlan ParsePlanArgs(int argc, const char* const* argv, std::string keltsweep, std::string folder) {
  TSlurmPlan plan;
  plan.Keltsweep = std::move(keltsweep);
  plan.Folder = std::move(folder);
  bool slurm = false;
  std::vector<const char*> run = {argv[0]};
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      const auto eq = arg.find('=');
      if (eq != std::string::npos) return arg.substr(eq + 1);
      if (i + 1 >= argc) throw EUsageError(arg + ": a value is missing");
      return argv[++i];
    };
    const std::string name = arg.substr(0, arg.find('='));
    if (name == "--slurm") {
      slurm = true;
    } else if (name == "--shards") {
      plan.Shards = Count("--shards", value(), 1, 100000);
    } else if (name == "--max-parallel") {
      plan.MaxParallel = Count("--max-parallel", value(), 1, 100000);
    } else if (name == "--shard" || name == "--resume" || name == "--retry-failed" || name == "--continue") {
      throw EUsageError("plan: " + name + " is the plan's to give, not yours");
    } else {
      run.push_back(argv[i]);
    }
  }
  if (!slurm) throw EUsageError("plan: say for which scheduler (--slurm)");
  if (plan.Shards == 0) throw EUsageError("plan: --shards N is missing");
  const TSweepArgs args = ParseSweepArgs(static_cast<int>(run.size()), run.data());
  plan.Output = args.Output;
  plan.RunOptions.assign(run.begin() + 1, run.end());
  return plan;
}

std::string SlurmScript(const TSlurmPlan& plan) {
  std::vector<std::string> task = {plan.Keltsweep};
  task.insert(task.end(), plan.RunOptions.begin(), plan.RunOptions.end());
  task.insert(task.end(), {"--continue", "--quiet"});
  std::vector<std::string> merge = {plan.Keltsweep, "merge"};
  for (int k = 0; k < plan.Shards; ++k) merge.push_back(ShardOutput(plan.Output, k, plan.Shards));
  merge.insert(merge.end(), {"--output", plan.Output});
  const std::string array = "1-" + std::to_string(plan.Shards) +
                            (plan.MaxParallel > 0 ? "%" + std::to_string(plan.MaxParallel) : std::string());
  std::string stem = plan.Output;
  if (const size_t dot = stem.find_last_of('.'); dot != std::string::npos && dot > stem.find_last_of('/') + 1)
    stem.erase(dot);

  std::string script = "#!/bin/bash\n";
  script += "# The sweep as a Slurm job array of " + std::to_string(plan.Shards) + " shards, then their merge into " +
            plan.Output + ".\n";
  script += "# Submit with: bash THIS_FILE [sbatch options, e.g. --partition=NAME or --wait]\n";
  script += "set -euo pipefail\n";
  script += "# Each task runs its shard (from SLURM_ARRAY_TASK_ID) and continues it where a requeue or a\n";
  script += "# preemption left it; SIGTERM " + std::to_string(plan.GraceSeconds) +
            " s before the end stops it with its lines kept.\n";
  script += "task=(" + Words(task) + ")\n";
  script += "merge=(" + Words(merge) + ")\n";
  script += "array=$(sbatch --parsable --job-name=keltsweep --array=" + array + " --requeue --signal=B:TERM@" +
            std::to_string(plan.GraceSeconds) + " \\\n    --chdir=" + Quote(plan.Folder) +
            " --output=" + Quote(stem + ".part-%a.log") + " \"$@\" --wrap=\"exec $(printf '%q ' \"${task[@]}\")\")\n";
  script += "echo \"keltsweep: array job ${array%%;*}: " + std::to_string(plan.Shards) + " shards\"\n";
  script += "# The merge, once every task has succeeded.\n";
  script += "job=$(sbatch --parsable --job-name=keltsweep-merge --dependency=afterok:${array%%;*} --chdir=" +
            Quote(plan.Folder) + " \\\n    --output=" + Quote(stem + ".merge.log") +
            " \"$@\" --wrap=\"exec $(printf '%q ' \"${merge[@]}\")\")\n";
  script += "echo \"keltsweep: merge job ${job%%;*} writes " + plan.Output + "\"\n";
  return script;
}
