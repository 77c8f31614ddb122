#pragma once
// The run a keltsweep command line asks for, as the engine takes it: the table
// or design, the file and its separators, the objects' factory, the error
// policy, the shard, and the study and provenance that its record keeps.
#include "cli/SweepArgs.h"
#include "sweep/Sweep.h"

// regionalDecimalSeparator: the separator without --decimal-separator, the
// user's locale's.
TSweepSettings SweepRunSettings(const TSweepArgs& args, char regionalDecimalSeparator);
