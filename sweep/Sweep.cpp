#include "sweep/Sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "numeric/QzFields.h"
#include "platform/com/Com.h"
#include "server/KeltCoilProxy.h"
#include "sweep/LineCheck.h"

namespace {

constexpr HRESULT CO_E_OBJNOTCONNECTED = MakeHResult(0x800401FDu);

std::string JoinColumns(std::string_view TResultsColumn::*field, std::string_view separator = ", ") {
  std::string text;
  for (const TResultsColumn& column : ResultsColumns) {
    if (!text.empty()) text += separator;
    text += column.*field;
  }
  return text;
}

}  // namespace

const std::string ResultsHeader = JoinColumns(&TResultsColumn::Name);
const std::string ResultsLineFormat = JoinColumns(&TResultsColumn::Format);

std::string ResultsHeaderWith(std::string_view fieldSeparator) {
  return JoinColumns(&TResultsColumn::Name, fieldSeparator);
}

std::string ResultsLineFormatWith(std::string_view fieldSeparator) {
  return JoinColumns(&TResultsColumn::Format, fieldSeparator);
}

const char* const InProcessTimeoutRefusal =
    "--timeout: the coil server runs in this process, where a call cannot be bounded; use --local to run it in a "
    "process of its own";

const char* const ThreadingModelRefusal =
    "--jobs: the server class is registered in-process for the main thread only, so one object at a time can work; "
    "use --local to run each job in a server process of its own, or --jobs 1";

std::string FormatResultsLine(const TPointResults& point, char decimalSeparator, const std::string& lineFormat) {
  std::array<TFormatArg, ResultColumnCount> args{
      point.Values[0], point.Values[1], point.Values[2], point.Values[3], point.Values[4],
      point.Values[5], point.Values[6], point.Values[7], point.Values[8], point.Values[9],
  };
  return FormatArgs(lineFormat, args, decimalSeparator);
}

namespace {

using TCoilBatch = ComMarshal::TCallBatch<TKeltCoilOps>;
using TBaseInputs = std::array<double, LoopVarCount>;

// The batch's calls for the swept inputs and the results columns, by their
// index in the tables (the operations are compile-time arguments of a batch).
template <const auto& Table, auto Op, class TArg, size_t... I>
constexpr auto BatchCalls(std::index_sequence<I...>) {
  return std::array<size_t (*)(TCoilBatch&, TArg), sizeof...(I)>{
      [](TCoilBatch& batch, TArg value) { return batch.Begin<(Table[I].*Op)>(value); }...};
}
constexpr auto InputPuts = BatchCalls<LoopInputs, &TLoopInput::Put, double>(std::make_index_sequence<LoopVarCount>{});
constexpr auto InputGets = BatchCalls<LoopInputs, &TLoopInput::Get, double*>(std::make_index_sequence<LoopVarCount>{});
constexpr auto ResultReads =
    BatchCalls<ResultsColumns, &TResultsColumn::Read, double*>(std::make_index_sequence<ResultColumnCount>{});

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
  void PutInput(int input, double value) { FInputs.push_back({InputPuts[input](FBatch, value), input, value}); }

  // What each level does after setting its input: the model text and the air
  // velocity are read and written back.
  void WriteBack() {
    TBStr& model = FModels[FWriteBacks % FModels.size()];
    const size_t getModel = FBatch.Begin<&IKeltCoil::get_CoilModel>(model.Put());
    FBatch.Begin<&IKeltCoil::put_CoilModel>(FBatch.Earlier<BSTR>(getModel));
    const size_t getVelocity = FBatch.Begin<&IKeltCoil::get_AirVelocity>(&FVelocities[FWriteBacks % FModels.size()]);
    FBatch.Begin<&IKeltCoil::put_AirVelocity>(FBatch.Earlier<double>(getVelocity));
    ++FWriteBacks;
  }

  TPointResults Calculate() {
    TPointResults point;
    double ignored = 0;
    int32_t calcError = 0;
    FBatch.Begin<&IKeltCoil::Calculate>(&ignored);
    FBatch.Begin<&IKeltCoil::get_CalcError>(&calcError);
    for (int i = 0; i < ResultColumnCount; ++i) ResultReads[i](FBatch, &point.Values[i]);
    Finish();
    point.Flagged = calcError != 0;
    return point;
  }

  TBaseInputs Save() {
    TBaseInputs base{};
    for (int i = 0; i < LoopVarCount; ++i) InputGets[i](FBatch, &base[i]);
    Finish();
    return base;
  }

  void Restore(const TBaseInputs& base) {
    for (int i = 0; i < LoopVarCount; ++i) InputPuts[i](FBatch, base[i]);
    double ignored = 0;
    FBatch.Begin<&IKeltCoil::Calculate>(&ignored);
    Finish();
  }

  // Finishes the calls begun so far; raises the failure of the call that failed.
  void Finish() {
    const HRESULT hr = FBatch.Finish();
    FWriteBacks = 0;
    std::optional<TInputPut> refused;
    for (const TInputPut& put : FInputs)
      if (FAILED(hr) && put.Call == FBatch.FailedCall() && hr == E_INVALIDARG) refused = put;
    FInputs.clear();  // keeps its room for the next point
    if (refused)
      throw ESweepUsage(std::string(LoopInputs[refused->Input].Name) + " = " + ValueText(refused->Value) +
                        " refused by the coil server: " + SysErrorMessage(hr));
    OleCheck(hr);
  }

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

// Lines of consecutive points, with those of them that go into the list of
// failed points.
struct TBlock {
  int64_t First = 0;  // the global index of its first point
  std::string Lines;
  int32_t Count = 0;
  std::vector<TFailedPoint> Listed;    // its points that failed or were flagged, in order
  std::optional<TFailedPoint> Ending;  // the point after it, whose failure ended the run
  // The failure of Ending came with a stop (a server killed because the user
  // would not wait for it): the point is made when the run continues, not listed.
  bool EndingStopped = false;
  bool Complete = false;  // every point of its range is in it

  int32_t Points() const { return Count; }
  void Add(std::string_view line) {
    Lines.append(line).append("\r\n");
    ++Count;
  }
  void Clear(int64_t first) {
    First = first;
    Lines.clear();
    Count = 0;
    Listed.clear();
    Ending.reset();
    EndingStopped = false;
  }
};

// The line of a point that gave no results: its inputs where the columns hold
// inputs, the others empty, so that line k stays point k.
std::string SkippedLine(const TBaseInputs& inputs, char decimalSeparator, std::string_view fieldSeparator) {
  std::string line;
  for (int column = 0; column < ResultColumnCount; ++column) {
    if (column > 0) line += fieldSeparator;
    for (size_t row = 0; row < LoopInputColumns.size(); ++row)
      if (LoopInputColumns[row] == column) {
        const TFormatArg arg = inputs[row];
        line += FormatArgs(ResultsColumns[static_cast<size_t>(column)].Format, std::span<const TFormatArg>(&arg, 1),
                           decimalSeparator);
      }
  }
  return line;
}

}  // namespace

// The results file as a run writes it: whole lines only, counted, with its
// record beside it brought up to date about once a second, at a stop and at
// the end. The record never says more than the file holds on the disk.
class TResultsWriter {
public:
  void Open(const std::string& path, bool durable) {
    FPath = path;
    FDurable = durable;
    try {
      FFile.Open(path);
    } catch (const EResultsLocked&) {
      int pid = 0;
      try {
        pid = ReadRunRecord(path).State.Pid;
      } catch (const Exception&) {
      }
      if (pid <= 0) throw;
      throw EResultsLocked(path + " is being written by another run (process " + std::to_string(pid) + ")");
    }
  }
  bool IsOpen() const { return FFile.IsOpen(); }
  bool IsRegular() const { return FFile.IsRegular(); }
  TResultsFile& File() { return FFile; }
  void StartOver() {
    FFile.Truncate();
    FFile.WriteLine(ResultsHeaderWith(FStudy.Info.FieldSeparator));
  }
  // Continues a run whose first `points` points take `bytes` bytes: the rest
  // of the file goes, and so do the listed points from there on.
  void GoOnAfter(int32_t points, int64_t bytes, std::vector<int32_t> flagged, std::vector<TFailedPoint> listed) {
    FFile.CutAt(bytes);
    FWritten = points;
    FState.Flagged = std::move(flagged);
    FKeptList = std::move(listed);
    if (!FKeptList.empty()) FState.Flagged.clear();
    for (const TFailedPoint& point : FKeptList) Tally(point);
  }
  // How the run meets failed points, for the record.
  // The shard the run makes (count 0: the whole sweep).
  void DescribeShard(int index, int count, int64_t first, int64_t last) {
    FState.ShardIndex = index;
    FState.ShardCount = count;
    FState.ShardFirst = count > 0 ? first : 0;
    FState.ShardLast = count > 0 ? last : 0;
  }
  void Describe(const TErrorPolicy& policy, std::chrono::milliseconds timeout, int jobs,
                const TProvenance& provenance) {
    FState.Provenance = provenance;
    FState.Policy = policy.Text();
    FState.TimeoutSeconds = static_cast<double>(timeout.count()) / 1000.0;
    FState.Jobs = jobs;
  }
  // What the run will make of the file. The file and its record change only
  // once the first point is made, or the run ends without failing: a run that
  // fails before its first point leaves both as they were. A device or a pipe
  // has nothing to keep and starts at once.
  void Prepare(const TStudy& study, int32_t pointCount, bool startOver) {
    FStudy = study;
    FState.PointCount = pointCount;
    FStartOver = startOver;
    FPrepared = true;
    if (!FFile.IsRegular()) Begin();
  }
  void Begin() {
    if (FBegun || !FPrepared) return;
    FBegun = true;
    // The new record first: a run killed in between leaves a record that
    // claims no more than the file holds.
    if (FFile.IsRegular()) {
      FRecording = true;
      FState.Started = UtcNow();
      FState.Host = HostName();
      FState.Pid = static_cast<int>(::getpid());
      Checkpoint(true);
    }
    if (FStartOver) StartOver();
    if (FRecording) OpenList();
  }
  // A failed write keeps the block's lines that reached the file whole. The
  // listed points of the lines written follow in the list, and the point that
  // ended the run when the block ends where it failed.
  void Write(const TBlock& block) {
    if (block.Points() > 0) Begin();
    if (!FBegun) return;
    int64_t kept = 0;
    try {
      FFile.WriteLines(block.Lines, kept);
    } catch (...) {
      Count(block, static_cast<int32_t>(kept));
      WriteList();
      throw;
    }
    Count(block, block.Points());
    WriteList();
    Checkpoint(false);
  }
  void Checkpoint(bool force) {
    if (!FRecording) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - FLastCheckpoint < std::chrono::seconds(1)) return;
    FLastCheckpoint = now;
    if (FDurable) FFile.Sync(), FList.Sync();
    FState.PointsWritten = FWritten;
    WriteRunRecord(FPath, FStudy, FState, FDurable);
  }
  // The record's last word on the run; never raises (the run's own end is reported).
  void Finish(const TSweepResult& result) noexcept {
    if (!FBegun) {
      // A run that failed, was cancelled or was ended by the user before
      // its first point leaves the file and its record as they were.
      if (result.End == TSweepEnd::seFailed || result.End == TSweepEnd::seCancelled ||
          result.Cause >= TSweepCause::scUserStop) {
        // No file was there before: none is left behind.
        if (FFile.Created() && FFile.IsRegular()) ::unlink(FPath.c_str());
        return;
      }
      try {
        Begin();
      } catch (...) {
        return;
      }
    }
    if (!FRecording) return;
    static const char* const ends[] = {"finished", "stopped", "failed", "cancelled"};
    static const char* const causes[] = {"",
                                         "server call",
                                         "server gone",
                                         "results file",
                                         "usage",
                                         "stopped by the user",
                                         "disconnected by the user",
                                         "window closed by the user"};
    try {
      FState.End = ends[static_cast<int>(result.End)];
      // A stop ends the run whatever became of the point in progress; the
      // user's own end names who stopped it.
      FState.Cause = result.Cause >= TSweepCause::scUserStop ? causes[static_cast<int>(result.Cause)]
                     : result.End == TSweepEnd::seStopped    ? "stop asked"
                                                             : causes[static_cast<int>(result.Cause)];
      FState.Error = result.ErrorMessage();
      FState.Ended = UtcNow();
      FState.PointsWritten = FWritten;
      // On a full disk the list or the file may not take more: the record's
      // last word is written all the same.
      try {
        WriteList();
        if (FDurable) FFile.Sync(), FList.Sync();
      } catch (...) {
      }
      WriteRunRecord(FPath, FStudy, FState, FDurable, true);
    } catch (...) {
    }
  }
  void Close() {
    FList.Close();
    FFile.Close();
  }
  // Closes without raising: an earlier failure is the one to report.
  void CloseQuietly() noexcept {
    try {
      FList.Close();
    } catch (...) {
    }
    try {
      FFile.Close();
    } catch (...) {
    }
  }
  int32_t Written() const { return FWritten; }
  int32_t Flagged() const { return static_cast<int32_t>(FState.Flagged.size()); }
  int32_t Skipped() const { return FState.PointsSkipped; }
  int32_t Recovered() const { return FState.Listed[static_cast<size_t>(TPointStatus::psRecovered)]; }
  // Told of each point as it goes into the list.
  std::function<void(const TFailedPoint&)> OnListed;

private:
  static std::string HostName() {
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 ? name : "";
  }
  void Count(const TBlock& block, int32_t points) {
    FWritten += points;
    for (const TFailedPoint& point : block.Listed)
      if (point.Index < block.First + points) List(point);
    if (points == block.Points() && block.Ending && !block.EndingStopped) List(*block.Ending);
  }
  void Tally(const TFailedPoint& point) {
    ++FState.Listed[static_cast<size_t>(point.Status)];
    FState.ListedLast = point.Index;
    if (point.Status == TPointStatus::psFlagged) FState.Flagged.push_back(static_cast<int32_t>(point.Index));
    if (point.Failed() && point.Index < FState.ShardFirst + FWritten) ++FState.PointsSkipped;
  }
  void List(const TFailedPoint& point) {
    Tally(point);
    if (FRecording) FListText += FailedPointLine(point);
    if (OnListed) OnListed(point);
  }
  // The list starts over with the run, or keeps the points before the point
  // where the run goes on.
  void OpenList() {
    const std::string path = FailedPointsPath(FPath);
    if (!FStartOver) {
      std::string text = FailedPointsHeader;
      for (const TFailedPoint& point : FKeptList) text += FailedPointLine(point);
      ReplaceFileText(path, text, FDurable);
      FList.Open(path);
    } else {
      FList.Create(path);
      FList.WriteText(FailedPointsHeader);
    }
  }
  void WriteList() {
    if (FListText.empty() || !FList.IsOpen()) return;
    FList.WriteText(FListText);
    FListText.clear();
  }
  std::string FPath;
  bool FDurable = true;
  TResultsFile FFile;
  TResultsFile FList;  // the failed points
  std::string FListText;
  std::vector<TFailedPoint> FKeptList;
  int32_t FWritten = 0;
  bool FPrepared = false;
  bool FStartOver = false;
  bool FBegun = false;
  bool FRecording = false;
  TStudy FStudy;
  TRunState FState;
  std::chrono::steady_clock::time_point FLastCheckpoint{};
};

namespace {

TBaseInputs SaveInputs(IKeltCoil& coil) { return TPointCalls(coil).Save(); }

// The server holds again, calculated, the inputs it had before the run.
void RestoreInputs(IKeltCoil& coil, const TBaseInputs& base) { TPointCalls(coil).Restore(base); }

// As RestoreInputs; a run that goes on past failed points also goes past a
// server that ends now: a new one starts from its own inputs, nothing is left
// to restore.
void RestoreAfterRun(IKeltCoil& coil, const TBaseInputs& base, const TErrorPolicy& policy) {
  try {
    RestoreInputs(coil, base);
  } catch (...) {
    if ((policy.Retries > 0 || policy.Skip) && CurrentSweepCause() == TSweepCause::scServerGone) return;
    throw;
  }
}

[[noreturn]] void RaiseDisconnected() {
  throw EOleSysError("The connection to the coil server was closed.", CO_E_OBJNOTCONNECTED);
}

int32_t ChooseBlockPoints(int32_t asked, int64_t pointCount, int jobs) {
  if (asked > 0) return asked;
  return static_cast<int32_t>(std::clamp<int64_t>(pointCount / (32 * std::max(jobs, 1)), 1, 2048));
}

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

// An in-process object, or a local server whose process still serves.
bool Serves(IUnknown* object) {
  const TLocalServerState server = CoLocalServerState(object);
  return server.Pid == 0 || server.Running;
}

void CountInto(TSweepResult& result, const TResultsWriter& writer) {
  result.PointsWritten = writer.Written();
  result.PointsFlagged = writer.Flagged();
  result.PointsSkipped = writer.Skipped();
  result.PointsRecovered = writer.Recovered();
}

// Points on one object under the run's error policy. A point whose server call
// fails is tried again, on a new object when the old one's server is gone,
// skipped, or ends the run, as the policy says; a disconnect by the user
// always ends it.
class TTrials {
public:
  // fieldSeparator and lineFormat: the study's, as the lines are written.
  TTrials(const TLoopVars& vars, const TSweepGrid& grid, const TErrorPolicy& policy, char decimalSeparator,
          const std::string& fieldSeparator, const std::string& lineFormat, const TCoilFactory& newCoil)
      : FVars(vars),
        FGrid(grid),
        FRunner(vars, grid),
        FPolicy(policy),
        FSeparator(decimalSeparator),
        FFieldSeparator(fieldSeparator),
        FLineFormat(lineFormat),
        FNewCoil(newCoil) {}

  // The server's inputs of the run's objects, for the points' inputs.
  void SetBase(const TBaseInputs& base) { FBase = base; }

  // Points first ... last−1 into block. onPoint(flagged) after each point's
  // line answers whether to go on; goOn() is asked before a failed point is
  // tried again or skipped. Raises the failure that ends the run, with the
  // failed point in block.Ending; returns a stop's answer the same way when
  // the stop came while a point failed.
  template <class TOnPoint, class TGoOn>
  TSweepAnswer Run(ComPtr<IKeltCoil>& coil, int64_t first, int64_t last, TBlock& block, TOnPoint&& onPoint,
                   TGoOn&& goOn) const {
    int64_t point = first;
    int32_t failures = 0;  // failed attempts of `point`
    TFailedPoint failure;  // its last failure
    while (point < last) {
      // A server that is gone is replaced; one that cannot be is the run's end.
      if (!coil) coil = FNewCoil();
      int64_t current = point;
      try {
        return FRunner.Run(
            *coil.Get(), point, last,
            [&](const TPointResults& results) {
              if (failures > 0) {
                failure.Status = TPointStatus::psRecovered;
                failure.Attempts = failures + 1;
                block.Listed.push_back(failure);
                failures = 0;
              }
              if (results.Flagged) {
                TFailedPoint flagged;
                flagged.Index = current;
                flagged.Status = TPointStatus::psFlagged;
                flagged.Inputs = InputsAt(current);
                block.Listed.push_back(std::move(flagged));
              }
              block.Add(FormatResultsLine(results, FSeparator, FLineFormat));
              return onPoint(results.Flagged);
            },
            current);
      } catch (...) {
        const TSweepCause cause = CurrentSweepCause();
        HRESULT code = S_OK;
        std::string text;
        try {
          throw;
        } catch (const EOleSysError& e) {
          code = e.ErrorCode();
          text = e.what();
        } catch (const std::exception& e) {
          text = e.what();
        } catch (...) {
        }
        // Not the point's failure: the file, the run's own inputs, or the user letting go.
        if (cause == TSweepCause::scUsage || cause == TSweepCause::scResultsFile || code == RPC_E_DISCONNECTED ||
            code == CO_E_OBJNOTCONNECTED)
          throw;
        if (current != point) failures = 0;
        point = current;
        failure = {};
        failure.Index = current;
        failure.Inputs = InputsAt(current);
        failure.Status = code == RPC_E_TIMEOUT                ? TPointStatus::psTimedOut
                         : cause == TSweepCause::scServerGone ? TPointStatus::psCrashed
                                                              : TPointStatus::psError;
        failure.Error = Describe(coil.Get(), failure.Status, text);
        failure.Attempts = ++failures;
        const bool gone = failure.Status != TPointStatus::psError;
        const bool replaceable = !gone || FNewCoil;
        const bool again = failures <= FPolicy.Retries && replaceable;
        const bool skip = !again && FPolicy.Skip && replaceable;
        if (gone) coil = nullptr;
        // A stop asked for meanwhile (the failure may be the kill of a server
        // that would not answer) ends the run as a stop, whatever the policy.
        if (const TSweepAnswer answer = goOn(); answer != TSweepAnswer::saGoOn) {
          block.Ending = failure;
          block.EndingStopped = true;
          return answer;
        }
        if (again) continue;
        if (skip) {
          block.Listed.push_back(failure);
          block.Add(SkippedLine(failure.Inputs, FSeparator, FFieldSeparator));
          failures = 0;
          ++point;
          const TSweepAnswer answer = onPoint(false);
          if (answer != TSweepAnswer::saGoOn) return answer;
          continue;
        }
        block.Ending = failure;
        if (code != S_OK && failure.Status != TPointStatus::psError) throw EOleSysError(failure.Error, code);
        throw;
      }
    }
    return TSweepAnswer::saGoOn;
  }

  // The four inputs at a point: the swept ones from the table, the others as the object holds them.
  TBaseInputs InputsAt(int64_t point) const {
    TBaseInputs inputs = FBase;
    const TLevelIndices indices = FGrid.Split(point);
    for (int level = 0; level < FGrid.Levels(); ++level) {
      if (const int input = FGrid.Input(level); input >= 0)
        inputs[static_cast<size_t>(input)] = FGrid.Value(FVars, level, indices[level]);
      if (const int input = FGrid.ZipInput(level); input >= 0)
        inputs[static_cast<size_t>(input)] = FGrid.ZipValue(level, indices[level]);
    }
    return inputs;
  }

private:
  // What happened, in words: a server that ended or was killed is named with its process.
  static std::string Describe(IKeltCoil* coil, TPointStatus status, const std::string& text) {
    if (status == TPointStatus::psError) return text;
    const TLocalServerState server = CoLocalServerState(coil);
    if (server.Pid <= 0) return text;
    const std::string process = "The coil server (process " + std::to_string(server.Pid) + ")";
    if (server.Exit.empty()) return process + " ended";
    if (server.Exit.rfind("killed", 0) == 0) return process + " was " + server.Exit;
    return process + " ended with " + server.Exit;
  }

  const TLoopVars& FVars;
  const TSweepGrid& FGrid;
  const TPointRunner FRunner;
  const TErrorPolicy FPolicy;
  const char FSeparator;
  const std::string& FFieldSeparator;
  const std::string& FLineFormat;
  const TCoilFactory& FNewCoil;
  TBaseInputs FBase{};
};

}  // namespace

TSweep::TSweep(TSweepInputs inputs, TSweepSink& sink)
    : FVars(std::move(inputs.Vars)),
      FDesign(std::move(inputs.Design)),
      FPath(std::move(inputs.Path)),
      FDecimalSeparator(inputs.DecimalSeparator),
      FCoil(std::move(inputs.Coil)),
      FNewCoil(std::move(inputs.NewCoil)),
      FJobs(std::max(inputs.Jobs, 1)),
      FBlockPoints(inputs.BlockPoints),
      FStudy(std::move(inputs.Study)),
      FProvenance(std::move(inputs.Provenance)),
      FLineFormat(ResultsLineFormatWith(FStudy.FieldSeparator)),
      FResume(inputs.Resume),
      FDurable(inputs.Durable),
      FOnError(inputs.OnError),
      FTimeout(inputs.Timeout),
      FShardIndex(inputs.ShardIndex),
      FShardCount(inputs.ShardCount),
      FSink(sink) {}

ComPtr<IKeltCoil> TSweep::TakeCoil() {
  if (FCoil) return std::move(FCoil);
  if (FNewCoil) return FNewCoil();
  RaiseDisconnected();
}

TSweepResult TSweep::Run() {
  TSweepResult result;
  try {
    // A count of 1 and a sweep too big to count fail before anything is read or written.
    (void)LoopSteps(FVars);
    const TSweepGrid grid(FVars, FDesign);
    if (FShardCount > 0) {
      if (FShardIndex < 0 || FShardIndex >= FShardCount) throw ESweepUsage("no such shard of the sweep");
      const TShardRange range = ShardRange(FShardIndex, FShardCount, grid.PointCount());
      FBegin = range.First, FEnd = range.Last;
    } else {
      FBegin = 0, FEnd = grid.PointCount();
    }
    result = FJobs > 1 && FEnd > FBegin && !FCoil ? RunParallel(grid) : RunOnCallingThread(grid);
  } catch (...) {
    result = Failed(result, std::current_exception(), CurrentSweepCause());
  }
  FSink.Ended(result);
  return result;
}

bool TSweep::OpenResults(TResultsWriter& writer) {
  for (bool told = false;; told = true) {
    try {
      writer.Open(FPath, FDurable);
      return true;
    } catch (const EResultsNoReader&) {
      if (!told) FSink.WaitingForReader(FPath);
      if (FSink.Point(0, 0) != TSweepAnswer::saGoOn) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

int64_t TSweep::ResumePoint(TResultsWriter& writer, const TSweepGrid& grid, const TStudy& study, int64_t pointCount) {
  if (FResume == TResumeMode::rmStartOver || !writer.IsRegular()) return 0;
  const bool required = FResume == TResumeMode::rmRequired;
  TRecordedRun recorded;
  try {
    recorded = ReadRunRecord(FPath);
  } catch (const ERecordOfAnotherFile& e) {
    if (required) throw ESweepUsage(std::string("no run to continue: ") + e.what());
    return 0;
  } catch (const EInOutError& e) {
    if (required)
      throw ESweepUsage("no run to continue: " + BesideFilesInUse(FPath).Record + " cannot be read (" + e.what() + ")");
    return 0;
  } catch (const EJsonError& e) {
    if (required)
      throw ESweepUsage("no run to continue: " + BesideFilesInUse(FPath).Record + " is damaged (" + e.what() + ")");
    return 0;
  }
  if (recorded.Fingerprint != study.Fingerprint()) {
    std::string difference = StudyDifference(recorded.Study, study);
    if (difference.empty()) difference = "its fingerprint";
    if (required) throw ESweepUsage(FPath + " holds a run of another study; " + difference);
    return recorded.State.End == "finished" || FSink.StartOverChangedStudy(difference) ? 0 : -1;
  }
  // A shard continues only the same shard.
  if (recorded.State.ShardCount != FShardCount || (FShardCount > 0 && recorded.State.ShardFirst != FBegin)) {
    const auto name = [](int index, int count) {
      return count > 0 ? "shard " + std::to_string(index + 1) + " of " + std::to_string(count)
                       : std::string("the whole sweep");
    };
    const std::string difference = "the points: " + name(recorded.State.ShardIndex, recorded.State.ShardCount) +
                                   " then, " + name(FShardIndex, FShardCount) + " now";
    if (required) throw ESweepUsage(FPath + " holds another part of the study; " + difference);
    return recorded.State.End == "finished" || FSink.StartOverChangedStudy(difference) ? 0 : -1;
  }
  if (recorded.State.End == "finished" && !required) return 0;
  // Lines written after the record's last word are made again: their flags are not known.
  const int64_t recordedPoints = std::clamp<int64_t>(recorded.State.PointsWritten, 0, pointCount);
  if (!required) {
    const int64_t done = std::clamp<int64_t>(writer.File().WholeLines(1 + recordedPoints).Lines - 1, 0, pointCount);
    if (done == 0) return 0;
    switch (FSink.OfferResume(static_cast<int32_t>(done), static_cast<int32_t>(pointCount))) {
      case TResumeAnswer::raContinue: break;
      case TResumeAnswer::raStartOver: return 0;
      case TResumeAnswer::raCancel: return -1;
    }
  }
  // Only lines that hold their own points are continued from, and only a
  // list of failed points that agrees with the record.
  TLineCheck check(FVars, grid, study.Inputs, FDecimalSeparator, FStudy.FieldSeparator);
  const TResultsFile::TLinePrefix kept = CheckedLines(FPath, FBegin, recordedPoints, check);
  const int64_t done = std::clamp<int64_t>(kept.Lines - 1, 0, pointCount);
  std::vector<TFailedPoint> listed;
  try {
    for (TFailedPoint& point : ReadRecordedFailedPoints(FPath, recorded.State))
      if (point.Index >= FBegin && point.Index < FBegin + done) listed.push_back(std::move(point));
  } catch (const EFailedPointsSyntax& e) {
    throw ESweepUsage(std::string(e.what()) + "; the run is not continued");
  }
  // Points are named by their global index: a shard's begin at FBegin.
  std::vector<int32_t> flagged;
  for (const int32_t index : recorded.State.Flagged)
    if (index >= FBegin && index < FBegin + done) flagged.push_back(index);
  if (done > 0) writer.GoOnAfter(static_cast<int32_t>(done), kept.Bytes, std::move(flagged), std::move(listed));
  return done;
}

TSweepResult TSweep::RunOnCallingThread(const TSweepGrid& grid) {
  TSweepResult result;
  result.PointCount = static_cast<int32_t>(FEnd - FBegin);
  const int32_t blockPoints = ChooseBlockPoints(FBlockPoints, FEnd - FBegin, 1);
  TResultsWriter writer;
  TBlock block;
  TSweepAnswer answer = TSweepAnswer::saGoOn;
  // Held here, not in the member: a closed connection lets it go at once.
  ComPtr<IKeltCoil> coil;
  const TCallTimeout timeout(FTimeout);
  writer.Describe(FOnError, FTimeout, 1, FProvenance);
  writer.DescribeShard(FShardIndex, FShardCount, FBegin, FEnd);
  writer.OnListed = [this](const TFailedPoint& point) { FSink.PointFailed(point); };
  try {
    coil = TakeCoil();
    if (FTimeout.count() > 0 && CoLocalServerProcessId(coil.Get()) == 0) throw ESweepUsage(InProcessTimeoutRefusal);
    TBStr model;
    OleCheck(coil->get_CoilModel(model.Put()));
    FSink.Started(model.ToString(), result.PointCount);
    if (!OpenResults(writer)) {
      result.End = TSweepEnd::seStopped;
      return result;
    }
    if (grid.Levels() == 0) {
      writer.File().Truncate();
    } else {
      const TBaseInputs base = SaveInputs(*coil.Get());
      const TStudy study = TStudy::Of(FVars, grid, FStudy, model.ToString(), base, FDecimalSeparator);
      const int64_t done = ResumePoint(writer, grid, study, FEnd - FBegin);
      const int64_t first = FBegin + done;
      if (done < 0) {
        writer.CloseQuietly();
        result.End = TSweepEnd::seCancelled;
        return result;
      }
      writer.Prepare(study, result.PointCount, done == 0);
      int32_t written = writer.Written(), flagged = writer.Flagged();
      block.Clear(first);
      TTrials trials(FVars, grid, FOnError, FDecimalSeparator, FStudy.FieldSeparator, FLineFormat, FNewCoil);
      trials.SetBase(base);
      answer = trials.Run(
          coil, first, FEnd, block,
          [&](bool pointFlagged) {
            ++written;
            if (pointFlagged) ++flagged;
            if (block.Points() >= blockPoints) {
              writer.Write(block);
              block.Clear(block.First + block.Points());
            }
            return FSink.Point(written, flagged);
          },
          [&] { return FSink.Point(written, flagged); });
      const std::optional<TFailedPoint> ending = block.Ending;
      writer.Write(block);
      block.Clear(block.First + block.Points());
      if (answer == TSweepAnswer::saConnectionClosed) {
        coil = nullptr;
        RaiseDisconnected();
      }
      if (ending) {
        // A stop while a point failed: the server may be gone, and nothing is left to restore.
        result.Error = std::make_exception_ptr(Exception(ending->Error));
        result.Cause = ending->Status == TPointStatus::psError ? TSweepCause::scServerCall : TSweepCause::scServerGone;
      } else if (coil) {
        RestoreAfterRun(*coil.Get(), base, FOnError);
      }
    }
    CountInto(result, writer);
    if (answer != TSweepAnswer::saGoOn) {
      result.End = TSweepEnd::seStopped;
      EndedByUser(result, FSink.EndCause());
    }
    writer.Finish(result);
    writer.Close();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    const TSweepCause cause = CurrentSweepCause();
    // The points made before the failure are whole lines: they stay.
    if (writer.IsOpen() && (block.Points() > 0 || block.Ending)) {
      try {
        writer.Write(block);
      } catch (...) {
      }
    }
    CountInto(result, writer);
    result = Failed(result, error, cause);
    EndedByUser(result, FSink.EndCause());
    writer.Finish(result);
    writer.CloseQuietly();
    return result;
  }
  return result;
}

TSweepResult TSweep::RunRange(int64_t first, int64_t last, std::string& lines) {
  TSweepResult result;
  try {
    (void)LoopSteps(FVars);
    const TSweepGrid grid(FVars, FDesign);
    first = std::max<int64_t>(first, 0);
    last = std::min(last, grid.PointCount());
    if (first >= last) return result;
    result.PointCount = static_cast<int32_t>(last - first);
    if (!FCoil && FNewCoil) FCoil = FNewCoil();
    if (!FCoil) RaiseDisconnected();
    const TPointRunner runner(FVars, grid);
    int64_t current = first;
    const TSweepAnswer answer = runner.Run(
        *FCoil.Get(), first, last,
        [&](const TPointResults& point) {
          lines.append(FormatResultsLine(point, FDecimalSeparator, FLineFormat)).append("\r\n");
          ++result.PointsWritten;
          if (point.Flagged) ++result.PointsFlagged;
          return FSink.Point(result.PointsWritten, result.PointsFlagged);
        },
        current);
    if (answer == TSweepAnswer::saConnectionClosed) {
      FCoil = nullptr;
      RaiseDisconnected();
    }
    if (answer == TSweepAnswer::saStop) result.End = TSweepEnd::seStopped;
  } catch (...) {
    return Failed(result, std::current_exception(), CurrentSweepCause());
  }
  return result;
}

TSweepResult TSweep::RetryFailed() {
  TSweepResult result;
  const TCallTimeout timeout(FTimeout);
  ComPtr<IKeltCoil> coil;
  try {
    (void)LoopSteps(FVars);
    const TSweepGrid grid(FVars, FDesign);
    coil = TakeCoil();
    if (FTimeout.count() > 0 && CoLocalServerProcessId(coil.Get()) == 0) throw ESweepUsage(InProcessTimeoutRefusal);
    TBStr model;
    OleCheck(coil->get_CoilModel(model.Put()));
    const TBaseInputs base = SaveInputs(*coil.Get());
    const TStudy study = TStudy::Of(FVars, grid, FStudy, model.ToString(), base, FDecimalSeparator);

    TRecordedRun recorded;
    std::vector<TFailedPoint> listed;
    try {
      recorded = ReadRunRecord(FPath);
      listed = ReadRecordedFailedPoints(FPath, recorded.State);
    } catch (const Exception& e) {
      throw ESweepUsage("no run to retry in " + FPath + " (" + e.what() + ")");
    }
    if (recorded.Fingerprint != study.Fingerprint()) {
      std::string difference = StudyDifference(recorded.Study, study);
      throw ESweepUsage(FPath + " holds a run of another study; " +
                        (difference.empty() ? "its fingerprint" : difference));
    }
    if (recorded.State.End != "finished") throw ESweepUsage(FPath + " holds an unfinished run; continue it first");

    // Holds the file against other writers until its new text is in place.
    TResultsWriter writer;
    writer.Open(FPath, FDurable);
    const std::string text = ReadFileText(FPath);
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\n', start);
      if (end == std::string::npos) break;
      lines.push_back(std::string_view(text).substr(start, end + 1 - start));
      start = end + 1;
    }
    const int64_t written = static_cast<int64_t>(lines.size()) - 1;
    if (written != recorded.State.PointsWritten)
      throw ESweepUsage(FPath + " has " + std::to_string(std::max<int64_t>(written, 0)) +
                        " points where its record says " + std::to_string(recorded.State.PointsWritten));

    // A shard's lines begin at its first point. Only lines that hold their
    // own points are rewritten, and only points the file holds are retried.
    const int64_t begin = recorded.State.ShardFirst;
    TLineCheck check(FVars, grid, study.Inputs, FDecimalSeparator, FStudy.FieldSeparator);
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string_view line = lines[i];
      line.remove_suffix(line.size() > 1 && line[line.size() - 2] == '\r' ? 2 : 1);
      const std::string problem = i == 0 ? (line == check.Header() ? "" : "is not the header of a results file")
                                         : check.Problem(line, begin + static_cast<int64_t>(i) - 1);
      if (!problem.empty()) throw ELineMismatch("line " + std::to_string(i + 1) + " of " + FPath + " " + problem);
    }
    std::vector<size_t> targets;
    for (size_t i = 0; i < listed.size(); ++i) {
      if (listed[i].Index < begin || listed[i].Index >= begin + written)
        throw ESweepUsage(BesideFilesInUse(FPath).FailedPoints + " lists point " + std::to_string(listed[i].Index + 1) +
                          ", which " + FPath + " does not hold (points " + std::to_string(begin + 1) + " to " +
                          std::to_string(begin + written) + ")");
      if (listed[i].Failed()) targets.push_back(i);
    }
    result.PointCount = static_cast<int32_t>(targets.size());
    FSink.Started(model.ToString(), result.PointCount);

    // A point that fails again keeps a line without results, whatever the policy.
    TErrorPolicy policy = FOnError;
    policy.Skip = true;
    TTrials trials(FVars, grid, policy, FDecimalSeparator, FStudy.FieldSeparator, FLineFormat, FNewCoil);
    trials.SetBase(base);
    std::map<int64_t, std::string> newLines;
    TSweepAnswer answer = TSweepAnswer::saGoOn;
    int32_t done = 0;
    for (const size_t target : targets) {
      TFailedPoint& entry = listed[target];
      TBlock block;
      block.Clear(entry.Index);
      answer = trials.Run(
          coil, entry.Index, entry.Index + 1, block, [](bool) { return TSweepAnswer::saGoOn; },
          [&] { return FSink.Point(done, 0); });
      if (block.Points() != 1) break;  // stopped while the point failed
      newLines[entry.Index] = block.Lines;
      ++done;
      // What came of it: the entry keeps the attempts of both runs.
      const int32_t before = entry.Attempts;
      const auto again = std::find_if(block.Listed.begin(), block.Listed.end(),
                                      [&](const TFailedPoint& p) { return p.Status != TPointStatus::psFlagged; });
      const bool flagged = std::any_of(block.Listed.begin(), block.Listed.end(),
                                       [](const TFailedPoint& p) { return p.Status == TPointStatus::psFlagged; });
      if (again != block.Listed.end()) {
        entry.Status = again->Status;
        entry.Attempts = before + again->Attempts;
        entry.Error = again->Error;
      } else {
        entry.Status = TPointStatus::psRecovered;
        entry.Attempts = before + 1;
      }
      if (flagged) entry.Status = TPointStatus::psFlagged, entry.Error.clear();
      if (entry.Status == TPointStatus::psRecovered || entry.Status == TPointStatus::psFlagged)
        ++result.PointsRecovered;
      else
        ++result.PointsSkipped;
      answer = FSink.Point(done, 0);
      if (answer != TSweepAnswer::saGoOn) break;
    }
    for (size_t i = targets.size(); i-- > 0;)
      if (!newLines.count(listed[targets[i]].Index)) ++result.PointsSkipped;

    if (!newLines.empty()) {
      std::string out;
      out.reserve(text.size() + newLines.size() * 64);
      for (size_t i = 0; i < lines.size(); ++i) {
        const auto found = i > 0 ? newLines.find(begin + static_cast<int64_t>(i) - 1) : newLines.end();
        out.append(found != newLines.end() ? std::string_view(found->second) : lines[i]);
      }
      std::string list = FailedPointsHeader;
      TRunState state = recorded.State;
      state.Flagged.clear();
      state.Listed = {};
      state.PointsSkipped = 0;
      for (const TFailedPoint& point : listed) {
        list += FailedPointLine(point);
        ++state.Listed[static_cast<size_t>(point.Status)];
        state.ListedLast = point.Index;
        if (point.Status == TPointStatus::psFlagged) state.Flagged.push_back(static_cast<int32_t>(point.Index));
        if (point.Failed() && point.Index < begin + written) ++state.PointsSkipped;
      }
      state.Ended = UtcNow();
      ReplaceFileText(FPath, out, FDurable);
      ReplaceFileText(FailedPointsPath(FPath), list, FDurable);
      WriteRunRecord(FPath, study, state, FDurable);
    }
    writer.CloseQuietly();
    result.PointsWritten = done;
    if (answer != TSweepAnswer::saGoOn || done < result.PointCount) result.End = TSweepEnd::seStopped;
    if (coil && Serves(coil.Get())) RestoreInputs(*coil.Get(), base);
  } catch (...) {
    result = Failed(result, std::current_exception(), CurrentSweepCause());
  }
  FSink.Ended(result);
  return result;
}

// ---- several objects side by side -----------------------------------------------

// Jobs take ranges of BlockPoints consecutive points in order, each on its own
// object and thread; the calling thread writes the blocks in sweep order and
// answers the sink. The first block that a stop or a failure left unfinished
// is the last one written, so the file stays a prefix of the sweep.
class TSweep::TParallel {
public:
  TParallel(TSweep& sweep, const TSweepGrid& grid)
      : FSweep(sweep),
        FGrid(grid),
        FBlockPoints(ChooseBlockPoints(sweep.FBlockPoints, sweep.FEnd - sweep.FBegin, sweep.FJobs)),
        FBlockCount((sweep.FEnd - sweep.FBegin + FBlockPoints - 1) / FBlockPoints),
        FWorkers(static_cast<int>(std::min<int64_t>(sweep.FJobs, FBlockCount))),
        // Blocks may run ahead of the writer by this many, which bounds memory.
        FWindow(2 * static_cast<int64_t>(FWorkers)) {}

  TSweepResult Run() {
    TSweepResult result;
    result.PointCount = static_cast<int32_t>(FSweep.FEnd - FSweep.FBegin);
    FWriter.Describe(FSweep.FOnError, FSweep.FTimeout, FWorkers, FSweep.FProvenance);
    FWriter.DescribeShard(FSweep.FShardIndex, FSweep.FShardCount, FSweep.FBegin, FSweep.FEnd);
    FWriter.OnListed = [this](const TFailedPoint& point) { FSweep.FSink.PointFailed(point); };
    std::vector<std::thread> threads;
    for (int w = 0; w < FWorkers; ++w) threads.emplace_back([this, w] { Worker(w); });

    // Every object is made and its inputs saved before the file is touched.
    bool ready;
    {
      std::unique_lock lock(FMutex);
      FChanged.wait(lock, [&] { return FReady == FWorkers || FError; });
      ready = !FError;
    }
    bool cancelled = false;
    if (ready) {
      try {
        FSweep.FSink.Started(FModel, result.PointCount);
        if (!FSweep.OpenResults(FWriter)) {
          FStopped = true;
          FHalt = true;
        } else {
          const TStudy study = TStudy::Of(FSweep.FVars, FGrid, FSweep.FStudy, FModel, FBase, FSweep.FDecimalSeparator);
          const int64_t done = FSweep.ResumePoint(FWriter, FGrid, study, FSweep.FEnd - FSweep.FBegin);
          FFirst = FSweep.FBegin + done;
          if (done < 0) {
            cancelled = true;
            FWriter.CloseQuietly();
          } else {
            FWriter.Prepare(study, result.PointCount, done == 0);
          }
        }
      } catch (...) {
        Fail(std::current_exception(), CurrentSweepCause());
        FWriter.CloseQuietly();
      }
    }
    {
      std::lock_guard lock(FMutex);
      FFileReady = true;
      FFileOpen = FWriter.IsOpen();
      if (FFileOpen) FBlockCount = (FSweep.FEnd - FFirst + FBlockPoints - 1) / FBlockPoints;
    }
    FChanged.notify_all();
    if (FWriter.IsOpen()) WriteAsBlocksArrive();
    for (std::thread& t : threads) t.join();
    if (FWriter.IsOpen()) WriteReadyBlocks();

    CountInto(result, FWriter);
    if (cancelled) {
      result.End = TSweepEnd::seCancelled;
      return result;
    }
    if (FError && !FStopped) {
      result = Failed(result, FError, FCause);
    } else if (FStopped || FPrefixEnded) {
      result.End = TSweepEnd::seStopped;
      // A point that failed as the run stopped: its server may have been killed.
      result.Error = FError;
      result.Cause = FCause;
    }
    EndedByUser(result, FSweep.FSink.EndCause());
    FWriter.Finish(result);
    if (FWriter.IsOpen()) {
      try {
        FWriter.Close();
      } catch (...) {
        if (!FError) result = Failed(result, std::current_exception(), CurrentSweepCause());
      }
    }
    return result;
  }

private:
  void Fail(std::exception_ptr error, TSweepCause cause) {
    {
      std::lock_guard lock(FMutex);
      if (!FError) FError = std::move(error), FCause = cause;
    }
    FHalt = true;
    FChanged.notify_all();
  }

  void Worker(int number) {
    const bool apartment = SUCCEEDED(CoInitialize());
    const TCallTimeout timeout(FSweep.FTimeout);
    ComPtr<IKeltCoil> coil;
    TBaseInputs base{};
    bool usable = false;
    try {
      coil = FSweep.FNewCoil ? FSweep.FNewCoil() : nullptr;
      if (!coil) RaiseDisconnected();
      if (FSweep.FTimeout.count() > 0 && CoLocalServerProcessId(coil.Get()) == 0)
        throw ESweepUsage(InProcessTimeoutRefusal);
      TBStr model;
      OleCheck(coil->get_CoilModel(model.Put()));
      base = SaveInputs(*coil.Get());
      if (number == 0) FModel = model.ToString(), FBase = base;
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
      FChanged.wait(lock, [&] { return FFileReady; });
    }

    bool fileOpen;
    {
      std::lock_guard lock(FMutex);
      fileOpen = FFileOpen;
    }
    // An object that made no point has nothing to restore.
    if (usable && fileOpen && TakeBlocks(coil, base) && coil) {
      try {
        RestoreAfterRun(*coil.Get(), base, FSweep.FOnError);
      } catch (...) {
        Fail(std::current_exception(), CurrentSweepCause());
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

  // Runs blocks until none is left or the run halts; false when a point's
  // failure ended the run. The object is replaced when its server is gone.
  bool TakeBlocks(ComPtr<IKeltCoil>& coil, const TBaseInputs& base) {
    TTrials trials(FSweep.FVars, FGrid, FSweep.FOnError, FSweep.FDecimalSeparator, FSweep.FStudy.FieldSeparator,
                   FSweep.FLineFormat, FSweep.FNewCoil);
    trials.SetBase(base);
    const auto goOn = [this] {
      return FHalt.load(std::memory_order_relaxed) ? TSweepAnswer::saStop : TSweepAnswer::saGoOn;
    };
    for (;;) {
      int64_t index;
      {
        std::unique_lock lock(FMutex);
        if (FHalt || FNext >= FBlockCount) return true;
        index = FNext++;
        FChanged.wait(lock, [&] { return index < FWriteNext + FWindow || FHalt; });
        if (FHalt) {
          // A block taken but not run ends the prefix where it begins.
          FBlocks.emplace(index, TBlock{});
          FChanged.notify_all();
          return true;
        }
      }
      const int64_t first = FFirst + index * FBlockPoints;
      const int64_t last = std::min(first + FBlockPoints, FSweep.FEnd);
      TBlock block;
      block.First = first;
      bool failed = false;
      try {
        trials.Run(
            coil, first, last, block,
            [&](bool flagged) {
              FDone.fetch_add(1, std::memory_order_relaxed);
              if (flagged) FDoneFlagged.fetch_add(1, std::memory_order_relaxed);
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
      block.Complete = block.Points() == last - first;
      {
        std::lock_guard lock(FMutex);
        FBlocks.emplace(index, std::move(block));
      }
      FChanged.notify_all();
      if (failed) return false;
    }
  }

  // Writes the blocks that are next in sweep order, up to the first unfinished one.
  void WriteReadyBlocks() {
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
        block.Complete = false;
      }
      if (!block.Complete) {
        FPrefixEnded = true;
        FHalt = true;
      }
      {
        std::lock_guard lock(FMutex);
        ++FWriteNext;
      }
      FChanged.notify_all();
    }
  }

  void WriteAsBlocksArrive() {
    using namespace std::chrono_literals;
    for (;;) {
      WriteReadyBlocks();
      const TSweepAnswer answer = FSweep.FSink.Point(FDone.load(), FDoneFlagged.load());
      if (answer != TSweepAnswer::saGoOn && !FHalt) {
        FStopped = true;
        FHalt = true;
        FChanged.notify_all();
      }
      std::unique_lock lock(FMutex);
      if (FFinished == FWorkers) return;
      FChanged.wait_for(lock, 200ms, [&] { return FBlocks.count(FWriteNext) > 0 || FFinished == FWorkers; });
    }
  }

  TSweep& FSweep;
  const TSweepGrid& FGrid;
  const int32_t FBlockPoints;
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
  TBaseInputs FBase{};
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

TSweepResult TSweep::RunParallel(const TSweepGrid& grid) { return TParallel(*this, grid).Run(); }
