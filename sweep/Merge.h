#pragma once
// Joins the shards of one sweep, each a finished run of its own range of
// points, into the results file a single run writes, with its package: the
// same bytes, the failed points of every part, the counts summed.
#include <string>
#include <vector>

#include "sweep/LoopVars.h"

struct TMergeResult {
  int64_t Points = 0;
  int Parts = 0;
  int32_t Flagged = 0, Skipped = 0;
};

// Refuses with ESweepUsage, naming the parts and the points, and changes
// nothing: a part without a readable record or unfinished, parts of different
// studies, parts that leave points out or hold some twice, a part whose file
// does not hold the points its record says. Raises EInOutError when the
// output cannot be written.
TMergeResult MergeShards(const std::vector<std::string>& parts, const std::string& output, bool durable = true);
