#pragma once
// The command line's sweep: the window's engine driven from a terminal or a
// script, with one server object, or with several working side by side on
// whole blocks of the outermost variable while one writer puts the blocks out
// in sweep order, so that the file is the same whatever the number of jobs.
#include <cstdint>
#include <string>
#include <vector>

#include "Com.h"
#include "LoopVars.h"
#include "Sweep.h"
#include "SweepArgs.h"

struct TSweepJob {
  TLoopVars Vars = DefaultLoopVars();
  std::string Path;
  char DecimalSeparator = '.';
  CLSID Class{};
  bool LocalOnly = false;
  std::vector<TSetupStep> Setup;  // applied to every object before the run, in order
  int Jobs = 1;
};

// Watches a run from the thread that started it.
class TSweepMonitor {
public:
  virtual ~TSweepMonitor() = default;
  virtual void Begin(int64_t pointCount) = 0;
  // Called now and then with the points calculated so far.
  virtual void Progress(int64_t pointsDone) = 0;
  // True once the user asked the run to stop; may be asked from any thread.
  virtual bool StopRequested() const = 0;
};

struct TSweepJobResult {
  TSweepEnd End = TSweepEnd::seFinished;
  int64_t PointCount = 0;
  int64_t PointsWritten = 0;
  int64_t PointsFlagged = 0;
  std::string Error;  // the failure's message
};

// Runs the whole job. Never raises: a failure ends in seFailed with its
// message, the lines written so far kept.
TSweepJobResult RunSweepJob(const TSweepJob& job, TSweepMonitor& monitor);

// A class registered in-process that only the main thread may create cannot
// serve more than one job; the message says so and what to do instead.
extern const char* const ThreadingModelRefusal;
