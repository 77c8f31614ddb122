#pragma once
// Shards of a sweep: contiguous ranges of its points, each run into a file of
// its own and merged afterwards; the shard is given (--shard K/N) or taken
// from the task of a job array. Pure C++.
#include <functional>
#include <string>

#include "cli/SweepArgs.h"
#include "cli/UsageError.h"

// The file of a shard: "big.csv" → "big.part-2-of-3.csv" (K padded to N's width).
std::string ShardOutput(const std::string& output, int index, int count);

// Without --shard, the shard from the environment: SLURM_ARRAY_TASK_ID and
// SLURM_ARRAY_TASK_COUNT (relative to SLURM_ARRAY_TASK_MIN, by
// SLURM_ARRAY_TASK_STEP) of a Slurm job array, or JOB_COMPLETION_INDEX of a
// Kubernetes Indexed Job with --shards N. Returns where it took the shard
// from ("SLURM_ARRAY_TASK_ID 3"), empty when it took none; raises EUsageError
// for values that name no shard.
std::string ShardFromEnvironment(TSweepArgs& args, const std::function<const char*(const char*)>& getenv);

// The shard a run makes, given or from the environment, into a file of its
// own (ShardOutput) unless the run continues one; returns where it took the
// shard from, as ShardFromEnvironment does.
std::string TakeShard(TSweepArgs& args, const std::function<const char*(const char*)>& getenv);
