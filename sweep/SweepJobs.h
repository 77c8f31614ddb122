#pragma once
// Several objects side by side. Jobs take ranges of BlockPoints consecutive
// points in order, each on its own object and thread; the calling thread
// writes the blocks in sweep order and asks the run's top whether to go on.
// The first block that a stop or a failure left unfinished is the last one
// written, so the file stays a prefix of the sweep.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sweep/PointTrials.h"
#include "sweep/ResultsWriter.h"

// How the results file of a run started.
struct TFileStart {
  enum class TKind { fsOpen, fsStopped, fsCancelled } Kind = TKind::fsOpen;
  int64_t First = 0;  // with fsOpen: the first point to make
};

// Whether to go on, now and then, with the points made so far.
using TJobsProgress = std::function<TSweepAnswer(int32_t done, int32_t flagged)>;

// The run's top drives the jobs from the calling thread: it waits for the
// objects, starts the file (Writer) with the first object's model and inputs,
// runs the points, and ends the run.
class TSweepJobs {
public:
  // Starts the jobs: each makes its object on a thread of its own, reads its
  // model and saves its inputs, and waits for the file.
  explicit TSweepJobs(const TRunPlan& plan);
  ~TSweepJobs();
  TSweepJobs(const TSweepJobs&) = delete;
  TSweepJobs& operator=(const TSweepJobs&) = delete;

  // Every object is ready (false: one failed, and Run reports it).
  bool WaitReady();
  const std::string& Model() const { return FModel; }
  const TCoilInputs& Inputs() const { return FInputs; }
  int Workers() const { return FWorkers; }
  TResultsWriter& Writer() { return FWriter; }
  // The file could not be started: the run fails with the error being handled.
  void FailStart();

  // Makes the points from the file's start on, writing the blocks in sweep
  // order as they arrive, and returns how the run went (before Finish).
  TSweepResult Run(const TFileStart& start, const TJobsProgress& progress);
  // The record's last word and the file closed; a file that cannot be closed
  // fails a run that had not failed before.
  TSweepResult Finish(TSweepResult result);

private:
  void Fail(std::exception_ptr error, TSweepCause cause);
  void Worker(int number);
  // Runs blocks until none is left or the run halts; false when a point's
  // failure ended the run. The object is replaced when its server is gone.
  bool TakeBlocks(ComPtr<IKeltCoil>& coil, const TCoilInputs& inputs);
  // Writes the blocks that are next in sweep order, up to the first unfinished one.
  void WriteReadyBlocks();
  void WriteAsBlocksArrive(const TJobsProgress& progress);
  void Join();

  const TRunPlan& FPlan;
  std::vector<std::thread> FThreads;
  int64_t FBlockCount;  // of the points still to make; final once the file is ready
  int64_t FFirst = 0;   // the first point to make
  const int FWorkers;
  const int64_t FWindow;

  std::mutex FMutex;
  std::condition_variable FChanged;
  int FReady = 0;
  int FFinished = 0;
  bool FFileReady = false;
  bool FFileOpen = false;
  std::exception_ptr FError;
  TSweepCause FCause = TSweepCause::scNone;
  std::string FModel;  // the first object's model and inputs, set before FReady counts it
  TCoilInputs FInputs{};
  int64_t FNext = 0;       // the next block a job takes
  int64_t FWriteNext = 0;  // the next block the writer puts out
  std::map<int64_t, TBlock> FBlocks;
  std::atomic<bool> FHalt{false};  // jobs end after the point in progress
  std::atomic<int32_t> FDone{0};
  std::atomic<int32_t> FDoneFlagged{0};

  // The calling thread's alone.
  TResultsWriter FWriter;
  bool FStopped = false;
  bool FPrefixEnded = false;
};
