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
#include <map>
#include <mutex>
#include <string>

#include "sweep/PointTrials.h"
#include "sweep/ResultsWriter.h"

// How the results file of a run started.
struct TFileStart {
  enum class TKind { fsOpen, fsStopped, fsCancelled } Kind = TKind::fsOpen;
  int64_t First = 0;  // with fsOpen: the first point to make
};

// What the jobs ask of the run's top, always from the calling thread.
class TJobsTop {
public:
  virtual ~TJobsTop() = default;
  // The first object is ready with its model and inputs: the run of `jobs`
  // objects has started; the top opens the file and says where it goes on.
  virtual TFileStart StartFile(TResultsWriter& writer, const TRunPlan& plan, int jobs, const std::string& model,
                               const TCoilInputs& inputs) = 0;
  // Whether to go on, now and then, with the points made so far.
  virtual TSweepAnswer Progress(int32_t done, int32_t flagged) = 0;
  // Who asked the run to end (TSweepQuestions::EndCause).
  virtual TSweepCause EndCause() const = 0;
};

class TSweepJobs {
public:
  TSweepJobs(const TRunPlan& plan, TJobsTop& top);
  TSweepResult Run();

private:
  void Fail(std::exception_ptr error, TSweepCause cause);
  void Worker(int number);
  // Runs blocks until none is left or the run halts; false when a point's
  // failure ended the run. The object is replaced when its server is gone.
  bool TakeBlocks(ComPtr<IKeltCoil>& coil, const TCoilInputs& inputs);
  // Writes the blocks that are next in sweep order, up to the first unfinished one.
  void WriteReadyBlocks();
  void WriteAsBlocksArrive();

  const TRunPlan& FPlan;
  TJobsTop& FTop;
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
