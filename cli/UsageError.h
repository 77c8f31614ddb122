#pragma once
// The error of a bad keltsweep argument. Its message names the argument; the
// program answers it with exit status 2 and the pointer to --help.
#include "platform/sysutils/SysUtils.h"

class EUsageError : public Exception {
public:
  using Exception::Exception;
};
