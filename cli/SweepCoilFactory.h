#pragma once
// The server objects of a run: made of the class asked for (--class, --local)
// and started alike from the command line's model and inputs.
#include <vector>

#include "cli/SweepArgs.h"
#include "server/IKeltCoil.h"
#include "sweep/Sweep.h"

// Makes the objects of a run: the class asked for, set up as asked.
TCoilFactory SweepCoilFactory(const TSweepArgs& args);
