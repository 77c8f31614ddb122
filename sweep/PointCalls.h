#pragma once
// The only room of the run that talks to the server: the objects it makes,
// a point's calls (one frame to a local server), the nested loops' calls from
// point to point, and saving and restoring the server's inputs around a run.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "platform/com/ComCallBatch.h"
#include "server/IKeltCoil.h"
#include "server/KeltCoilOps.h"
#include "sweep/CoilInputs.h"
#include "sweep/LoopVars.h"
#include "sweep/ResultsLine.h"
#include "sweep/SweepGrid.h"
#include "sweep/SweepOutcome.h"

// Makes a server object for a job, on the thread that will use it.
using TCoilFactory = std::function<ComPtr<IKeltCoil>()>;

// A class registered in-process that only the main thread may create cannot
// serve more than one job; the message says so and what to do instead.
extern const char* const ThreadingModelRefusal;
// A timeout cannot be kept by a server in the caller's own process.
extern const char* const InProcessTimeoutRefusal;

// The run's object, ready: the model it reads and the inputs it had.
struct TStartedCoil {
  ComPtr<IKeltCoil> Coil;
  std::string Model;
  TCoilInputs Inputs{};
};
// Reads the model of the object given, or of a new one from the factory, and
// saves its inputs (unless a run sweeps nothing and so changes none); a
// timeout refuses an object in this process.
TStartedCoil StartCoil(ComPtr<IKeltCoil> coil, const TCoilFactory& newCoil, std::chrono::milliseconds timeout,
                       bool saveInputs = true);

// The server holds again, calculated, the inputs it had before the run.
void RestoreInputs(IKeltCoil& coil, const TCoilInputs& inputs);
// As RestoreInputs; a run that goes on past failed points also goes past a
// server that ends now: a new one starts from its own inputs, nothing is left
// to restore.
void RestoreAfterRun(IKeltCoil& coil, const TCoilInputs& inputs, const TErrorPolicy& policy);

// An in-process object, or a local server whose process still serves.
bool Serves(IUnknown* object);
// "The coil server (process 4711) ended with signal 9"; empty for a server in
// this process.
std::string ServerEndText(IUnknown* object);

[[noreturn]] void RaiseDisconnected();

// Bounds the calls of this thread to local servers while it lives.
class TCallTimeout {
public:
  explicit TCallTimeout(std::chrono::milliseconds timeout) : FPrevious(CoSetCallTimeout(timeout)) {}
  ~TCallTimeout() { CoSetCallTimeout(FPrevious); }
  TCallTimeout(const TCallTimeout&) = delete;
  TCallTimeout& operator=(const TCallTimeout&) = delete;

private:
  std::chrono::milliseconds FPrevious;
};

using TCoilBatch = ComMarshal::TCallBatch<TKeltCoilOps>;

// A point's calls: the swept inputs that changed with what each level writes
// back, Calculate, get_CalcError and the ten reads. To a local server they
// travel in one frame; an in-process server is called directly, call by call.
// Either way the server sees the calls of the nested loops in their order,
// and a failure is raised for the call that failed.
class TPointCalls {
public:
  explicit TPointCalls(IKeltCoil& coil) : FBatch(coil) {}

  // Puts a swept input; a value the server refuses as no valid input is the
  // sweep's to answer for (named with its variable), not a failure of the point.
  void PutInput(int input, double value);
  // What each level does after setting its input: the model text and the air
  // velocity are read and written back.
  void WriteBack();
  TPointResults Calculate();
  TCoilInputs Save();
  void Restore(const TCoilInputs& inputs);
  // Finishes the calls begun so far; raises the failure of the call that failed.
  void Finish();

private:
  struct TInputPut {
    size_t Call;
    int Input;
    double Value;
  };
  TCoilBatch FBatch;
  std::vector<TInputPut> FInputs;
  // A place for each level's read-back, so that out values of one batch never share one.
  std::array<TBStr, LoopVarCount> FModels;
  std::array<double, LoopVarCount> FVelocities{};
  size_t FWriteBacks = 0;
};

// Points of one object, with the calls the nested loops make: every swept
// input set at the first point, then from point to point only the levels from
// the one that changed inwards; each level writes back the model text and the
// air velocity after setting its input.
class TPointRunner {
public:
  TPointRunner(const TLoopVars& vars, const TSweepGrid& grid) : FVars(vars), FGrid(grid) {}

  // onPoint(results) after each point answers whether to go on; returns the
  // answer that ended the range (saGoOn when it ran to its end). `current` is
  // the point being made, also when a call raises.
  template <class TOnPoint>
  TSweepAnswer Run(IKeltCoil& coil, int64_t first, int64_t last, TOnPoint&& onPoint, int64_t& current) const {
    current = first;
    if (first >= last) return TSweepAnswer::saGoOn;
    TPointCalls calls(coil);
    TLevelIndices indices = FGrid.Split(first);
    int changed = 0;
    for (;;) {
      for (int level = changed; level < FGrid.Levels(); ++level) SetLevel(calls, level, indices[level]);
      const TSweepAnswer answer = onPoint(calls.Calculate());
      if (answer != TSweepAnswer::saGoOn) return answer;
      if (++current >= last) return TSweepAnswer::saGoOn;
      changed = FGrid.Advance(indices);
    }
  }

  // The four inputs at a point: the swept ones from the table, the others as
  // `base` holds them.
  TCoilInputs InputsAt(int64_t point, const TCoilInputs& base) const;

private:
  void SetLevel(TPointCalls& calls, int level, int32_t index) const {
    if (const int input = FGrid.Input(level); input >= 0) calls.PutInput(input, FGrid.Value(FVars, level, index));
    // A zipped row moves with the level.
    if (const int input = FGrid.ZipInput(level); input >= 0) calls.PutInput(input, FGrid.ZipValue(level, index));
    calls.WriteBack();
  }

  const TLoopVars& FVars;
  const TSweepGrid& FGrid;
};
