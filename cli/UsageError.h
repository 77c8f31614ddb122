#pragma once
// The error of a bad keltsweep argument. Its message names the argument; the
// program answers it with exit status 2 and the pointer to --help.
#include "sweep/SweepOutcome.h"

// A run that cannot be made as asked, asked on the command line: the sweep's
// usage error, which keltsweep answers with the pointer to --help.
class EUsageError : public ESweepUsage {
public:
  using ESweepUsage::ESweepUsage;
};
