/*
 * Queues each point's coil-server calls on one batch and turns the batch's outcome into results or
 * exceptions. TPointCalls adds input puts, write-backs, the calculation and the results reads, and
 * Finish runs them, naming any input the server refused. Around it are the steps of a run:
 * starting a coil and saving its inputs, finding a point's inputs from the grid, restoring them
 * afterwards, and describing how a server process ended.
 */
#include "sweep/PointCalls.h"

#include <optional>

namespace {

constexpr HRESULT CO_E_OBJNOTCONNECTED = MakeHResult(0x800401FDu);

// The batch's calls for the swept inputs and the results columns, by their
// index in the tables (the operations are compile-time arguments of a batch).
template <const auto& Table, auto Op, class TArg, size_t... I>
constexpr auto BatchCalls(std::index_sequence<I...>) {
  // Makes one captureless lambda per table entry, each instantiating Begin with that entry's
  // operation as a template argument, so an index chosen at run time picks a compile-time call.
  // Each lambda returns the call's index in the batch.
  return std::array<size_t (*)(TCoilBatch&, TArg), sizeof...(I)>{
      [](TCoilBatch& batch, TArg value) { return batch.Begin<(Table[I].*Op)>(value); }...};
}
constexpr auto InputPuts = BatchCalls<LoopInputs, &TLoopInput::Put, double>(std::make_index_sequence<LoopVarCount>{});
constexpr auto InputGets = BatchCalls<LoopInputs, &TLoopInput::Get, double*>(std::make_index_sequence<LoopVarCount>{});
constexpr auto ResultReads =
    BatchCalls<ResultsColumns, &TResultsColumn::Read, double*>(std::make_index_sequence<ResultColumnCount>{});

}  // namespace

const char* const InProcessTimeoutRefusal =
    "--timeout: the coil server runs in this process, where a call cannot be bounded; use --local to run it in a "
    "process of its own";

const char* const ThreadingModelRefusal =
    "--jobs: the server class is registered in-process for the main thread only, so one object at a time can work; "
    "use --local to run each job in a server process of its own, or --jobs 1";

void TPointCalls::PutInput(int input, double value) {
  // Keeps the call's batch index with the input and value, so that Finish can tell which put the
  // server refused.
  FInputs.push_back({InputPuts[input](FBatch, value), input, value});
}

void TPointCalls::WriteBack() {
  // Slots are chosen by FWriteBacks modulo FModels.size(), so write-backs queued in one batch use
  // different storage until the count wraps; Finish resets the count.
  TBStr& model = FModels[FWriteBacks % FModels.size()];
  const size_t getModel = FBatch.Begin<&IKeltCoil::get_CoilModel>(model.Put());
  // The put takes the model that the preceding get returned within the same batch; the air
  // velocity is written back the same way.
  FBatch.Begin<&IKeltCoil::put_CoilModel>(FBatch.Earlier<BSTR>(getModel));
  const size_t getVelocity = FBatch.Begin<&IKeltCoil::get_AirVelocity>(&FVelocities[FWriteBacks % FModels.size()]);
  FBatch.Begin<&IKeltCoil::put_AirVelocity>(FBatch.Earlier<double>(getVelocity));
  ++FWriteBacks;
}

TPointResults TPointCalls::Calculate() {
  TPointResults point;
  double ignored = 0;
  int32_t calcError = 0;
  FBatch.Begin<&IKeltCoil::Calculate>(&ignored);
  FBatch.Begin<&IKeltCoil::get_CalcError>(&calcError);
  for (int i = 0; i < ResultColumnCount; ++i) ResultReads[i](FBatch, &point.Values[i]);
  Finish();
  // Any nonzero CalcError flags the point, and its values are still returned.
  point.Flagged = calcError != 0;
  return point;
}

TCoilInputs TPointCalls::Save() {
  TCoilInputs inputs{};
  for (int i = 0; i < LoopVarCount; ++i) InputGets[i](FBatch, &inputs[i]);
  Finish();
  return inputs;
}

void TPointCalls::Restore(const TCoilInputs& inputs) {
  for (int i = 0; i < LoopVarCount; ++i) InputPuts[i](FBatch, inputs[i]);
  double ignored = 0;
  FBatch.Begin<&IKeltCoil::Calculate>(&ignored);
  Finish();
}

void TPointCalls::Finish() {
  const HRESULT hr = FBatch.Finish();
  FWriteBacks = 0;
  // Only an E_INVALIDARG failure of a queued input put becomes ESweepUsage naming that input and
  // its value. Any other failure goes to OleCheck.
  std::optional<TInputPut> refused;
  for (const TInputPut& put : FInputs)
    if (FAILED(hr) && put.Call == FBatch.FailedCall() && hr == E_INVALIDARG) refused = put;
  FInputs.clear();  // keeps its room for the next point
  if (refused)
    throw ESweepUsage(std::string(LoopInputs[refused->Input].Name) + " = " + ValueText(refused->Value) +
                      " refused by the coil server: " + SysErrorMessage(hr));
  OleCheck(hr);
}

TCoilInputs TPointRunner::InputsAt(int64_t point, const TCoilInputs& base) const {
  // Starts from base, which holds the inputs that no level sets. It then overwrites each level's
  // input, and its zip input where the index is at least 0.
  TCoilInputs inputs = base;
  const TLevelIndices indices = FGrid.Split(point);
  for (int level = 0; level < FGrid.Levels(); ++level) {
    if (const int input = FGrid.Input(level); input >= 0)
      inputs[static_cast<size_t>(input)] = FGrid.Value(FVars, level, indices[level]);
    if (const int input = FGrid.ZipInput(level); input >= 0)
      inputs[static_cast<size_t>(input)] = FGrid.ZipValue(level, indices[level]);
  }
  return inputs;
}

TStartedCoil StartCoil(ComPtr<IKeltCoil> coil, const TCoilFactory& newCoil, std::chrono::milliseconds timeout,
                       bool saveInputs) {
  TStartedCoil started;
  // Uses the given coil, or else one from the factory; with neither, it raises the disconnect
  // error.
  started.Coil = coil ? std::move(coil) : newCoil ? newCoil() : nullptr;
  if (!started.Coil) RaiseDisconnected();
  // A server process id of 0 means the object runs in this process, where a call cannot be bounded
  // by a timeout.
  if (timeout.count() > 0 && CoLocalServerProcessId(started.Coil.Get()) == 0)
    throw ESweepUsage(InProcessTimeoutRefusal);
  TBStr model;
  OleCheck(started.Coil->get_CoilModel(model.Put()));
  started.Model = model.ToString();
  if (saveInputs) started.Inputs = TPointCalls(*started.Coil.Get()).Save();
  return started;
}

void RestoreInputs(IKeltCoil& coil, const TCoilInputs& inputs) { TPointCalls(coil).Restore(inputs); }

void RestoreAfterRun(IKeltCoil& coil, const TCoilInputs& inputs, const TErrorPolicy& policy) {
  try {
    RestoreInputs(coil, inputs);
  } catch (...) {
    // A failed restore is swallowed only when the policy retries or skips and the cause is that
    // the server has gone; every other failure propagates.
    if ((policy.Retries > 0 || policy.Skip) && CurrentSweepCause() == TSweepCause::scServerGone) return;
    throw;
  }
}

bool Serves(IUnknown* object) {
  const TLocalServerState server = CoLocalServerState(object);
  return server.Pid == 0 || server.Running;
}

std::string ServerEndText(IUnknown* object) {
  const TLocalServerState server = CoLocalServerState(object);
  if (server.Pid <= 0) return {};
  const std::string process = "The coil server (process " + std::to_string(server.Pid) + ")";
  if (server.Exit.empty()) return process + " ended";
  // rfind at position 0 tests for a prefix: an exit starting with "killed" reads "was killed …",
  // and other exits read "ended with …".
  if (server.Exit.rfind("killed", 0) == 0) return process + " was " + server.Exit;
  return process + " ended with " + server.Exit;
}

void RaiseDisconnected() { throw EOleSysError("The connection to the coil server was closed.", CO_E_OBJNOTCONNECTED); }
