/*
 * Runs a plan's points on several server objects at once, one worker thread each, in blocks of
 * BlockPoints consecutive points. Workers start their objects and report ready, then wait until
 * Run settles whether the file is open; after that they claim block indices under FMutex, run them
 * and park the results in FBlocks. The calling thread writes blocks strictly in index order, so
 * the file grows only by a whole prefix of points, and an incomplete block ends that prefix and
 * halts every worker. FWindow keeps workers from running more than twice their number of blocks
 * ahead of the writer.
 */
#include "sweep/SweepJobs.h"

#include <algorithm>
#include <chrono>
#include <utility>

TSweepJobs::TSweepJobs(const TRunPlan& plan)
    : FPlan(plan),
      FBlockCount((plan.End - plan.Begin + plan.BlockPoints - 1) / plan.BlockPoints),
      FWorkers(static_cast<int>(std::min<int64_t>(plan.Jobs, FBlockCount))),
      // Blocks may run ahead of the writer by this many, which bounds memory.
      FWindow(2 * static_cast<int64_t>(FWorkers)) {
  // Workers start at once and make their objects while the caller waits in WaitReady.
  for (int w = 0; w < FWorkers; ++w) FThreads.emplace_back([this, w] { Worker(w); });
}

TSweepJobs::~TSweepJobs() {
  // Jobs still waiting for the file are let go, as when it could not be started.
  if (!FThreads.empty()) {
    {
      std::lock_guard lock(FMutex);
      FHalt = true;
      FFileReady = true;
    }
    FChanged.notify_all();
    // The threads are joined before the members they use are destroyed.
    Join();
  }
}

void TSweepJobs::Join() {
  for (std::thread& t : FThreads) t.join();
  FThreads.clear();
}

bool TSweepJobs::WaitReady() {
  // Every object is made and its inputs saved before the file is touched.
  std::unique_lock lock(FMutex);
  // A worker that failed records its error through Fail and still counts itself ready, so the wait
  // ends either way.
  FChanged.wait(lock, [&] { return FReady == FWorkers || FError; });
  return !FError;
}

void TSweepJobs::FailStart() {
  // Takes the exception being handled, so it must be called from inside a catch block.
  Fail(std::current_exception(), CurrentSweepCause());
  FWriter.CloseQuietly();
}

TSweepResult TSweepJobs::Run(const TFileStart& start, const TJobsProgress& progress) {
  TSweepResult result;
  result.PointCount = static_cast<int32_t>(FPlan.End - FPlan.Begin);
  if (start.Kind == TFileStart::TKind::fsStopped) {
    FStopped = true;
    FHalt = true;
  } else if (start.Kind == TFileStart::TKind::fsCancelled) {
    FWriter.CloseQuietly();
  } else if (FWriter.IsOpen()) {
    // A resumed file goes on from start.First, so block indices count from there.
    FFirst = start.First;
  }
  {
    std::lock_guard lock(FMutex);
    FFileReady = true;
    FFileOpen = FWriter.IsOpen();
    // Recomputed from the resume point before workers are released; they read FBlockCount and
    // FFirst only after seeing FFileReady set under this lock.
    if (FFileOpen) FBlockCount = (FPlan.End - FFirst + FPlan.BlockPoints - 1) / FPlan.BlockPoints;
  }
  FChanged.notify_all();
  // The calling thread writes while the workers run; after Join, one more pass writes blocks
  // stored after the loop last looked.
  if (FWriter.IsOpen()) WriteAsBlocksArrive(progress);
  Join();
  if (FWriter.IsOpen()) WriteReadyBlocks();

  FWriter.CountInto(result);
  if (start.Kind == TFileStart::TKind::fsCancelled) {
    result.End = TSweepEnd::seCancelled;
    return result;
  }
  // A failure that comes after a stop is reported as a stop, with its error kept in the result.
  if (FError && !FStopped) {
    result = Failed(result, FError, FCause);
  } else if (FStopped || FPrefixEnded) {
    result.End = TSweepEnd::seStopped;
    // A point that failed as the run stopped: its server may have been killed.
    result.Error = FError;
    result.Cause = FCause;
  }
  return result;
}

TSweepResult TSweepJobs::Finish(TSweepResult result) {
  FWriter.Finish(result);
  if (FWriter.IsOpen()) {
    try {
      FWriter.Close();
    } catch (...) {
      // A close failure becomes the result only when no earlier error was already reported.
      if (!FError) result = Failed(result, std::current_exception(), CurrentSweepCause());
    }
  }
  return result;
}

void TSweepJobs::Fail(std::exception_ptr error, TSweepCause cause) {
  {
    std::lock_guard lock(FMutex);
    // The first error wins; later ones, often caused by the halt itself, are dropped.
    if (!FError) FError = std::move(error), FCause = cause;
  }
  FHalt = true;
  FChanged.notify_all();
}

void TSweepJobs::Worker(int number) {
  // Each thread enters its own COM apartment and leaves it only after its object is released
  // below.
  const bool apartment = SUCCEEDED(CoInitialize());
  const TCallTimeout timeout(FPlan.Timeout);
  TStartedCoil started;
  bool usable = false;
  try {
    started = StartCoil(nullptr, FPlan.NewCoil, FPlan.Timeout);
    // Only worker 0 supplies the model and saved inputs that the run reports and writes into the
    // file.
    if (number == 0) FModel = started.Model, FInputs = started.Inputs;
    usable = true;
  } catch (const EOleSysError& error) {
    if (error.ErrorCode() == RPC_E_WRONG_THREAD)
      Fail(std::make_exception_ptr(ESweepUsage(ThreadingModelRefusal)), TSweepCause::scUsage);
    else
      Fail(std::current_exception(), CurrentSweepCause());
  } catch (...) {
    Fail(std::current_exception(), CurrentSweepCause());
  }
  {
    std::unique_lock lock(FMutex);
    ++FReady;
    FChanged.notify_all();
    // Every worker, usable or not, counts itself ready and then waits for Run to settle the file.
    FChanged.wait(lock, [&] { return FFileReady; });
  }

  bool fileOpen;
  {
    std::lock_guard lock(FMutex);
    fileOpen = FFileOpen;
  }
  ComPtr<IKeltCoil>& coil = started.Coil;
  // An object that made no point has nothing to restore.
  if (usable && fileOpen && TakeBlocks(coil, started.Inputs) && coil) {
    try {
      RestoreAfterRun(*coil.Get(), started.Inputs, FPlan.OnError);
    } catch (...) {
      Fail(std::current_exception(), CurrentSweepCause());
    }
  }
  // The object is released before CoUninitialize, while the apartment it lives in still exists.
  coil = nullptr;
  {
    std::lock_guard lock(FMutex);
    ++FFinished;
  }
  FChanged.notify_all();
  if (apartment) CoUninitialize();
}

bool TSweepJobs::TakeBlocks(ComPtr<IKeltCoil>& coil, const TCoilInputs& inputs) {
  const TTrials trials(FPlan, FPlan.OnError, inputs);
  const auto goOn = [this] {
    return FHalt.load(std::memory_order_relaxed) ? TSweepAnswer::saStop : TSweepAnswer::saGoOn;
  };
  for (;;) {
    int64_t index;
    {
      std::unique_lock lock(FMutex);
      // Indices are claimed in increasing order one at a time, so each block is run by exactly one
      // worker.
      if (FHalt || FNext >= FBlockCount) return true;
      index = FNext++;
      // With 2 workers the window is 4, so block 7 waits here until FWriteNext reaches 4.
      FChanged.wait(lock, [&] { return index < FWriteNext + FWindow || FHalt; });
      if (FHalt) {
        // A block taken but not run ends the prefix where it begins.
        FBlocks.emplace(index, TBlock{});
        FChanged.notify_all();
        return true;
      }
    }
    // With FFirst 100 and blocks of 4, index 2 covers points 108 … 111; the last block is clipped
    // at End.
    const int64_t first = FFirst + index * FPlan.BlockPoints;
    const int64_t last = std::min(first + FPlan.BlockPoints, FPlan.End);
    TBlock block;
    block.First = first;
    bool failed = false;
    try {
      trials.Run(
          coil, first, last, block,
          [&](bool flagged) {
            FDone.fetch_add(1, std::memory_order_relaxed);
            if (flagged) FDoneFlagged.fetch_add(1, std::memory_order_relaxed);
            // Each point made is counted for progress; once FHalt is set, the answer stops the
            // trials.
            return goOn();
          },
          goOn);
      if (block.Ending) {
        // Stopped while a point failed.
        Fail(std::make_exception_ptr(Exception(block.Ending->Error)),
             block.Ending->Status == TPointStatus::psError ? TSweepCause::scServerCall : TSweepCause::scServerGone);
        failed = true;
      }
    } catch (...) {
      Fail(std::current_exception(), CurrentSweepCause());
      failed = true;
    }
    // A block is complete only when every one of its points was made; anything less ends the
    // written prefix.
    block.Complete = block.Points() == last - first;
    {
      std::lock_guard lock(FMutex);
      FBlocks.emplace(index, std::move(block));
    }
    FChanged.notify_all();
    // A worker whose block failed takes no more blocks.
    if (failed) return false;
  }
}

void TSweepJobs::WriteReadyBlocks() {
  // A block finished early waits in FBlocks until every block before it has been written.
  while (!FPrefixEnded) {
    TBlock block;
    {
      std::lock_guard lock(FMutex);
      auto it = FBlocks.find(FWriteNext);
      if (it == FBlocks.end()) return;
      block = std::move(it->second);
      FBlocks.erase(it);
    }
    try {
      FWriter.Write(block);
    } catch (...) {
      Fail(std::current_exception(), CurrentSweepCause());
      // A block that could not be written counts as incomplete and so ends the prefix.
      block.Complete = false;
    }
    if (!block.Complete) {
      FPrefixEnded = true;
      // Halting after the first incomplete block keeps the file a whole prefix of points; no later
      // block is written.
      FHalt = true;
    }
    {
      std::lock_guard lock(FMutex);
      // Advancing FWriteNext moves the window, so the workers waiting on it are woken.
      ++FWriteNext;
    }
    FChanged.notify_all();
  }
}

void TSweepJobs::WriteAsBlocksArrive(const TJobsProgress& progress) {
  using namespace std::chrono_literals;
  for (;;) {
    WriteReadyBlocks();
    // The sink sees the counts of points made so far; any answer other than saGoOn stops every
    // worker through FHalt.
    const TSweepAnswer answer = progress(FDone.load(), FDoneFlagged.load());
    if (answer != TSweepAnswer::saGoOn && !FHalt) {
      FStopped = true;
      FHalt = true;
      FChanged.notify_all();
    }
    std::unique_lock lock(FMutex);
    if (FFinished == FWorkers) return;
    // The timed wait asks the sink at least every 200 ms even when no block arrives.
    FChanged.wait_for(lock, 200ms, [&] { return FBlocks.count(FWriteNext) > 0 || FFinished == FWorkers; });
  }
}
