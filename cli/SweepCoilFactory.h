#pragma once
// The server objects of a run: made of the class asked for (--class, --local)
// and started alike from the command line's model and inputs.
#include <vector>

#include "cli/SweepArgs.h"
#include "server/IKeltCoil.h"
#include "sweep/Sweep.h"

// Every object starts from the same inputs: the server's own, then the
// command line's model and inputs in the order given.
void ApplySetup(IKeltCoil& coil, const std::vector<TSetupStep>& setup);

// Makes the objects of a run: the class asked for, set up as asked.
TCoilFactory SweepCoilFactory(const TSweepArgs& args);
