#pragma once
// The run a keltsweep command line asks for, made into the engine's settings
// by the same function as the window's run (SweepSettingsOf), with what only
// keltsweep asks for: the study a --like run repeats, a shard, a timeout.
#include "cli/SweepArgs.h"
#include "sweep/Sweep.h"

// Without --decimal-separator, the user's regional one.
TSweepSettings SweepRunSettings(const TSweepArgs& args);
