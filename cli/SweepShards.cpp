/*
 * Names a shard's output file and picks the shard from a job array's environment. TakeShard is the
 * entry point: ShardFromEnvironment fills ShardIndex and ShardCount only when --shard left them
 * unset. TakeShard then refuses standard output and renames the output to the shard's own file.
 * Any value that names no shard raises EUsageError.
 */
#include "cli/SweepShards.h"

#include <algorithm>
#include <cstdint>

#include "cli/OptionValues.h"
#include "sweep/FileText.h"

std::string ShardOutput(const std::string& output, int index, int count) {
  const std::string stem = PathWithoutExtension(output);
  // An output without an extension gets ".csv".
  const std::string extension = stem.size() < output.size() ? output.substr(stem.size()) : ".csv";
  std::string k = std::to_string(index + 1);
  const std::string n = std::to_string(count);
  // K is zero-padded to N's width: index 1 of 12 gives "02", so "big.csv" becomes
  // "big.part-02-of-12.csv".
  k.insert(0, n.size() - std::min(n.size(), k.size()), '0');
  return stem + ".part-" + k + "-of-" + n + extension;
}

std::string ShardFromEnvironment(TSweepArgs& args, const std::function<const char*(const char*)>& getenv) {
  // A shard already given by --shard wins, and the environment is not read.
  if (args.ShardCount > 0) return {};
  const auto number = [&](const char* name, int64_t& value) {
    const char* text = getenv(name);
    if (!text) return false;
    // A variable that is set but not a whole number is an error, not ignored.
    if (!ReadNumber(text, value)) throw EUsageError(std::string(name) + " \"" + text + "\" is not a whole number");
    return true;
  };
  int64_t id = 0, count = 0, min = 0, step = 1;
  if (number("SLURM_ARRAY_TASK_ID", id) && number("SLURM_ARRAY_TASK_COUNT", count)) {
    if (!number("SLURM_ARRAY_TASK_MIN", min)) min = 0;
    if (!number("SLURM_ARRAY_TASK_STEP", step)) step = 1;
    // Tasks 4, 6 and 8 with min 4, step 2 and count 3 give id 8 index 2. A step below 1 yields -1,
    // which the check rejects.
    const int64_t index = step > 0 ? (id - min) / step : -1;
    if (count < 1 || count > 100000 || step < 1 || (id - min) % step != 0 || index < 0 || index >= count)
      throw EUsageError("the Slurm array task " + std::to_string(id) + " (min " + std::to_string(min) + ", step " +
                        std::to_string(step) + ", count " + std::to_string(count) + ") names no shard");
    args.ShardIndex = static_cast<int>(index);
    args.ShardCount = static_cast<int>(count);
    return "SLURM_ARRAY_TASK_ID " + std::to_string(id);
  }
  int64_t completion = 0;
  // JOB_COMPLETION_INDEX counts only with --shards N, which gives the count.
  if (args.Shards > 0 && number("JOB_COMPLETION_INDEX", completion)) {
    if (completion < 0 || completion >= args.Shards)
      throw EUsageError("JOB_COMPLETION_INDEX " + std::to_string(completion) + " names no shard of " +
                        std::to_string(args.Shards));
    args.ShardIndex = static_cast<int>(completion);
    args.ShardCount = args.Shards;
    return "JOB_COMPLETION_INDEX " + std::to_string(completion);
  }
  if (args.Shards > 0) throw EUsageError("--shards: no JOB_COMPLETION_INDEX in the environment (use --shard K/N)");
  return {};
}

std::string TakeShard(TSweepArgs& args, const std::function<const char*(const char*)>& getenv) {
  const std::string source = ShardFromEnvironment(args, getenv);
  if (args.ShardCount > 0 && args.Output == "-")
    throw EUsageError("--shard: a shard goes to a file of its own, not to standard output (-o -)");
  // A resumed or retried run keeps its output as given instead of renaming it.
  if (args.ShardCount > 0 && !args.Resume && !args.RetryFailed)
    args.Output = ShardOutput(args.Output, args.ShardIndex, args.ShardCount);
  return source;
}
