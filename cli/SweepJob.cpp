#include "SweepJob.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "CoKeltCoil.h"

const char* const ThreadingModelRefusal =
    "--jobs: the server class is registered in-process for the main thread only, so one object at a time can work; "
    "use --local to run each job in a server process of its own, or --jobs 1";

namespace {

using namespace std::chrono_literals;

ComPtr<IKeltCoil> CreateCoil(const TSweepJob& job) {
  return CoKeltCoil::Create(job.Class, job.LocalOnly ? CLSCTX_LOCAL_SERVER : CLSCTX_SERVER);
}

// Every object starts from the same inputs: the server's own, then the
// command line's model and inputs in the order given.
void ApplySetup(IKeltCoil& coil, const std::vector<TSetupStep>& setup) {
  for (const TSetupStep& step : setup) {
    if (step.Kind == TSetupStep::TKind::skModel) {
      TBStr model(step.Model);
      OleCheck(coil.put_CoilModel(model.Get()));
    } else {
      OleCheck((coil.*LoopInputs[step.Input].Put)(step.Value));
    }
  }
}

std::string CurrentErrorMessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

// The engine's sink for a run on one thread: counts points, answers the stop.
class TCountingSink final : public TSweepProgress {
public:
  TCountingSink(TSweepMonitor& monitor, std::atomic<int64_t>& done, const std::atomic<bool>& abort,
                bool reportsProgress)
      : FMonitor(monitor), FDone(done), FAbort(abort), FReportsProgress(reportsProgress) {}

  void ShowCoilModel(const std::string&) override {}
  void BeginProgress(int32_t pointCount) override {
    if (FReportsProgress) FMonitor.Begin(pointCount);
  }
  void ShowStatus(const std::string&) override {}
  void StepProgress() override { FDone.fetch_add(1, std::memory_order_relaxed); }
  TSweepAnswer ProcessMessages() override {
    if (FReportsProgress) FMonitor.Progress(FDone.load(std::memory_order_relaxed));
    return FMonitor.StopRequested() || FAbort.load() ? TSweepAnswer::saStop : TSweepAnswer::saGoOn;
  }
  void ResetProgress() override {}

private:
  TSweepMonitor& FMonitor;
  std::atomic<int64_t>& FDone;
  const std::atomic<bool>& FAbort;
  bool FReportsProgress;
};

TSweepJobResult RunSingle(const TSweepJob& job, TSweepMonitor& monitor) {
  TSweepJobResult result;
  result.PointCount = LoopPointCount(job.Vars);
  std::atomic<int64_t> done{0};
  std::atomic<bool> abort{false};
  TCountingSink sink(monitor, done, abort, true);
  try {
    ComPtr<IKeltCoil> coil = CreateCoil(job);
    ApplySetup(*coil.Get(), job.Setup);
    TSweep sweep({job.Vars, job.Path, job.DecimalSeparator, coil}, sink);
    const TSweepResult run = sweep.Run();
    result.End = run.End;
    result.PointsWritten = run.PointsWritten;
    result.PointsFlagged = run.PointsFlagged;
    result.Error = run.ErrorMessage();
  } catch (...) {
    result.End = TSweepEnd::seFailed;
    result.Error = CurrentErrorMessage();
  }
  monitor.Progress(done.load());
  return result;
}

// One worker's lines for one outer index, with how its block ended.
struct TBlock {
  std::string Lines;
  int32_t Points = 0;
  int32_t Flagged = 0;
};

class TParallelRun {
public:
  TParallelRun(const TSweepJob& job, TSweepMonitor& monitor) : FJob(job), FMonitor(monitor) {
    FOuter = FindLoopOrder(job.Vars, 0);
    FOuterCount = job.Vars[FOuter].Count;
    // Blocks may run ahead of the writer by this many, which bounds memory.
    FWindow = 2 * job.Jobs;
  }

  TSweepJobResult Run() {
    TSweepJobResult result;
    result.PointCount = LoopPointCount(FJob.Vars);
    try {
      (void)LoopSteps(FJob.Vars);  // a count of 1 fails before any object starts
    } catch (...) {
      result.End = TSweepEnd::seFailed;
      result.Error = CurrentErrorMessage();
      return result;
    }

    const int workers = std::min<int>(FJob.Jobs, FOuterCount);
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) threads.emplace_back([this] { Worker(); });

    // Every object is created and set up before the file is touched.
    {
      std::unique_lock lock(FMutex);
      FChanged.wait(lock, [&] { return FReady == workers || FFailed; });
    }
    if (!FFailed) {
      try {
        FFile.Create(FJob.Path);
        FFile.WriteLine(ResultsHeader);
        FMonitor.Begin(result.PointCount);
      } catch (...) {
        Fail(CurrentErrorMessage());
      }
    }
    {
      std::lock_guard lock(FMutex);
      FFileReady = true;
    }
    FChanged.notify_all();
    if (FFile.IsOpen()) WriteBlocks(workers);
    for (std::thread& t : threads) t.join();
    if (FFile.IsOpen()) {
      try {
        WriteReadyBlocks();
        FFile.Close();
      } catch (...) {
        Fail(CurrentErrorMessage());
      }
    }
    FMonitor.Progress(FDone.load());

    result.PointsWritten = FWritten;
    result.PointsFlagged = FFlagged;
    if (FFailed) {
      result.End = TSweepEnd::seFailed;
      result.Error = FError;
    } else if (FStopped) {
      result.End = TSweepEnd::seStopped;
    }
    return result;
  }

private:
  void Fail(const std::string& message) {
    std::lock_guard lock(FMutex);
    if (!FFailed) FError = message;
    FFailed = true;
    FAbort = true;
    FChanged.notify_all();
  }

  void Worker() {
    const bool apartment = SUCCEEDED(CoInitialize());
    ComPtr<IKeltCoil> coil;
    std::array<double, LoopVarCount> base{};
    bool baseSaved = false;
    try {
      coil = CreateCoil(FJob);
      ApplySetup(*coil.Get(), FJob.Setup);
      TBStr model;
      OleCheck(coil->get_CoilModel(model.Put()));
      for (int i = 0; i < LoopVarCount; ++i) OleCheck((coil.Get()->*LoopInputs[i].Get)(&base[i]));
      baseSaved = true;
    } catch (const EOleSysError& error) {
      Fail(error.ErrorCode() == RPC_E_WRONG_THREAD ? ThreadingModelRefusal : error.what());
    } catch (...) {
      Fail(CurrentErrorMessage());
    }
    {
      std::unique_lock lock(FMutex);
      ++FReady;
      FChanged.notify_all();
      FChanged.wait(lock, [&] { return FFileReady; });
    }

    bool failed = !baseSaved || !FFile.IsOpen();
    TCountingSink sink(FMonitor, FDone, FAbort, false);
    while (!failed && !FAbort.load() && !FMonitor.StopRequested()) {
      int32_t index;
      {
        std::unique_lock lock(FMutex);
        if (FNext >= FOuterCount) break;
        index = FNext++;
        FChanged.wait(lock, [&] { return index < FWriteNext + FWindow || FAbort.load(); });
        // A block taken but not run leaves no gap for the writer to wait at.
        if (FAbort.load() || FMonitor.StopRequested()) {
          FBlocks.emplace(index, TBlock{});
          FChanged.notify_all();
          break;
        }
      }
      TSweep sweep({FJob.Vars, {}, FJob.DecimalSeparator, coil}, sink);
      TBlock block;
      const TSweepResult run = sweep.RunBlock(index, index + 1, block.Lines);
      block.Points = run.PointsWritten;
      block.Flagged = run.PointsFlagged;
      {
        std::lock_guard lock(FMutex);
        FBlocks.emplace(index, std::move(block));
        if (run.End == TSweepEnd::seStopped) FStopped = true;
      }
      FChanged.notify_all();
      if (run.End == TSweepEnd::seFailed) {
        Fail(run.ErrorMessage());
        failed = true;
      }
    }
    if (FMonitor.StopRequested()) {
      std::lock_guard lock(FMutex);
      FStopped = true;
    }
    // The object holds again, calculated, the inputs it had before the run.
    if (!failed && baseSaved) {
      try {
        for (int i = 0; i < LoopVarCount; ++i) OleCheck((coil.Get()->*LoopInputs[i].Put)(base[i]));
        double ignored = 0;
        OleCheck(coil->Calculate(&ignored));
      } catch (...) {
        Fail(CurrentErrorMessage());
      }
    }
    coil = nullptr;
    {
      std::lock_guard lock(FMutex);
      ++FFinished;
    }
    FChanged.notify_all();
    if (apartment) CoUninitialize();
  }

  // Writes every block that is next in sweep order; the caller holds no lock.
  void WriteReadyBlocks() {
    for (;;) {
      TBlock block;
      {
        std::lock_guard lock(FMutex);
        auto it = FBlocks.find(FWriteNext);
        if (it == FBlocks.end()) return;
        block = std::move(it->second);
        FBlocks.erase(it);
      }
      FFile.WriteText(block.Lines);
      FWritten += block.Points;
      FFlagged += block.Flagged;
      {
        std::lock_guard lock(FMutex);
        ++FWriteNext;
      }
      FChanged.notify_all();
    }
  }

  void WriteBlocks(int workers) {
    for (;;) {
      try {
        WriteReadyBlocks();
      } catch (...) {
        Fail(CurrentErrorMessage());
      }
      FMonitor.Progress(FDone.load());
      std::unique_lock lock(FMutex);
      if (FFinished == workers) return;
      FChanged.wait_for(lock, 200ms, [&] { return FBlocks.count(FWriteNext) > 0 || FFinished == workers; });
    }
  }

  const TSweepJob& FJob;
  TSweepMonitor& FMonitor;
  int FOuter = -1;
  int32_t FOuterCount = 0;
  int32_t FWindow = 2;

  std::mutex FMutex;
  std::condition_variable FChanged;
  int FReady = 0;
  int FFinished = 0;
  bool FFileReady = false;
  bool FFailed = false;
  bool FStopped = false;
  std::string FError;
  int32_t FNext = 0;       // the next outer index a worker takes
  int32_t FWriteNext = 0;  // the next outer index the writer puts out
  std::map<int32_t, TBlock> FBlocks;
  std::atomic<bool> FAbort{false};
  std::atomic<int64_t> FDone{0};

  TResultsFile FFile;  // written by the thread that runs Run() alone
  int64_t FWritten = 0;
  int64_t FFlagged = 0;
};

}  // namespace

TSweepJobResult RunSweepJob(const TSweepJob& job, TSweepMonitor& monitor) {
  // Nothing swept: the window's own run, which leaves the file empty. Otherwise
  // whole blocks, even with one job: a block goes to the file in one write.
  if (FindLoopOrder(job.Vars, 0) < 0) return RunSingle(job, monitor);
  TParallelRun run(job, monitor);
  TSweepJobResult result = run.Run();
  // A class for the main thread only serves one job there, line by line.
  if (job.Jobs == 1 && result.End == TSweepEnd::seFailed && result.Error == ThreadingModelRefusal)
    result = RunSingle(job, monitor);
  return result;
}
