#pragma once
// Reads keltsweep's command line into the sweep it asks for. Pure C++: a bad
// argument raises EUsageError with a message that names it.
#include "cli/SweepArgs.h"
#include "cli/UsageError.h"

// Reads argv[1..argc-1]. With --resume FILE or --retry-failed FILE and no
// option of the study, the study is read from FILE's run record, as its own
// options before the others. With --like FILE the study, error policy and
// timeout are read from FILE's record, and an option given replaces the
// recorded ones of its kind (--var, --zip and --where the design as a whole,
// --set an input's value). Counts are not bounded as in the window, but a
// sweep whose point count does not fit a 32-bit count is refused.
TSweepArgs ParseSweepArgs(int argc, const char* const* argv);
