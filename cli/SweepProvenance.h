#pragma once
// Where a run's results come from, for its record: keltsweep and its version,
// the server's file and its file version, and the study a --like run repeats.
#include "cli/SweepArgs.h"
#include "sweep/RunRecord.h"

TProvenance SweepProvenance(const TSweepArgs& args);
