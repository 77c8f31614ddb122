#include "cli/SweepPlan.h"

#include <algorithm>
#include <charconv>

#include "cli/SweepArgsParser.h"
#include "cli/SweepShards.h"
#include "sweep/FileText.h"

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
  bool options = true;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options || arg == "-" || arg.rfind("-", 0) != 0) {
      args.Parts.push_back(arg);
    } else if (arg == "--") {
      options = false;  // a part whose name begins with a dash follows
    } else if (arg == "--output" || arg == "-o") {
      if (i + 1 >= argc) throw EUsageError(arg + ": a value is missing");
      args.Output = argv[++i];
    } else if (arg.rfind("--output=", 0) == 0) {
      args.Output = arg.substr(9);
    } else if (arg == "--quiet" || arg == "-q") {
      args.Quiet = true;
    } else {
      throw EUsageError("merge: \"" + arg + "\": unknown argument (a part whose name begins with - follows --)");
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
  if (args.Output == "-") throw EUsageError("plan: --output - (standard output) cannot be made of shards; name a file");
  plan.Output = args.Output;
  plan.RunOptions.assign(run.begin() + 1, run.end());
  return plan;
}

namespace {

// A here-document's end marker that no line of the text can end early.
std::string EndMarker(const std::string& text, const std::string& base) {
  std::string marker = base;
  for (int n = 2; text.find(marker) != std::string::npos; ++n) marker = base + "_" + std::to_string(n);
  return marker;
}

// The batch script of one task: the command in the background, so that the
// shell hears the time limit's warning signal (B:TERM) and passes it on; the
// command then stops after the points in progress with its lines kept, and
// the task is put back in the queue to continue. Exit status 1 (points
// flagged or skipped, which the merge lists) is a finished task.
std::string TaskScript(const std::vector<std::string>& command, bool requeueOnTerm) {
  std::string script = "#!/bin/bash\n";
  script += Words(command) + " &\n";
  script += "child=$!\nstopping=0\n";
  script += "trap 'stopping=1; kill -TERM \"$child\" 2>/dev/null' TERM\n";
  script += "wait \"$child\"\nstatus=$?\n";
  script += "while kill -0 \"$child\" 2>/dev/null; do wait \"$child\"; status=$?; done\n";
  if (requeueOnTerm)
    script +=
        "if [ \"$stopping\" = 1 ]; then\n"
        "  echo \"keltsweep: stopped before the time limit; the task is queued again to continue\"\n"
        "  scontrol requeue \"$SLURM_JOB_ID\"\n"
        "  exit 0\n"
        "fi\n";
  script += "if [ \"$status\" = 1 ]; then exit 0; fi\nexit \"$status\"\n";
  return script;
}

}  // namespace

std::string SlurmScript(const TSlurmPlan& plan) {
  std::vector<std::string> task = {plan.Keltsweep};
  task.insert(task.end(), plan.RunOptions.begin(), plan.RunOptions.end());
  task.insert(task.end(), {"--continue", "--quiet"});
  // The parts after "--": a name that begins with a dash is no option.
  std::vector<std::string> merge = {plan.Keltsweep, "merge", "--output", plan.Output, "--"};
  for (int k = 0; k < plan.Shards; ++k) merge.push_back(ShardOutput(plan.Output, k, plan.Shards));
  const std::string array = "1-" + std::to_string(plan.Shards) +
                            (plan.MaxParallel > 0 ? "%" + std::to_string(plan.MaxParallel) : std::string());
  // The logs beside the output; a % in its name would be one of Slurm's patterns.
  std::string stem = PathWithoutExtension(plan.Output);
  std::replace(stem.begin(), stem.end(), '%', '_');

  // Every name and option below is quoted for the shell: nothing of a file
  // name or a value is ever read as a command.
  std::string script = "#!/bin/bash\n";
  script += "# The sweep as a Slurm job array of " + std::to_string(plan.Shards) + " shards, then their merge.\n";
  script += "# Submit with: bash THIS_FILE [sbatch options, e.g. --partition=NAME or --wait]\n";
  script += "set -euo pipefail\n";
  script += "# Each task runs its shard (from SLURM_ARRAY_TASK_ID) and continues it where a requeue or a\n";
  script += "# preemption left it; SIGTERM " + std::to_string(plan.GraceSeconds) +
            " s before the time limit stops it with its lines kept, and it is queued again.\n";
  script += "output=" + Quote(plan.Output) + "\n";
  const std::string taskScript = TaskScript(task, true);
  const std::string taskEnd = EndMarker(taskScript, "KELT_TASK");
  script += "array=$(sbatch --parsable --job-name=keltsweep --array=" + array + " --requeue --signal=B:TERM@" +
            std::to_string(plan.GraceSeconds) + " \\\n    --chdir=" + Quote(plan.Folder) +
            " --output=" + Quote(stem + ".part-%a.log") + " \"$@\" <<'" + taskEnd + "'\n" + taskScript + taskEnd +
            "\n)\n";
  script += "echo \"keltsweep: array job ${array%%;*}: " + std::to_string(plan.Shards) + " shards\"\n";
  script += "# The merge, once every task has ended; it refuses parts that are not finished.\n";
  const std::string mergeScript = TaskScript(merge, false);
  const std::string mergeEnd = EndMarker(mergeScript, "KELT_MERGE");
  script += "job=$(sbatch --parsable --job-name=keltsweep-merge --dependency=afterany:${array%%;*} --chdir=" +
            Quote(plan.Folder) + " \\\n    --output=" + Quote(stem + ".merge.log") + " \"$@\" <<'" + mergeEnd + "'\n" +
            mergeScript + mergeEnd + "\n)\n";
  script += "printf 'keltsweep: merge job %s writes %s\\n' \"${job%%;*}\" \"$output\"\n";
  return script;
}
