/*
 * Builds the records that TTrials::Run lists in a block. Flagged records a point that its results
 * flag. Failure sorts the exception in flight into a point's failure, or rethrows it. RaiseEnding
 * rethrows the failure that ends the run.
 */
#include "sweep/PointTrials.h"

namespace {
// Treated like RPC_E_DISCONNECTED below: the exception is rethrown rather than counted as a
// point's failure.
constexpr HRESULT CO_E_OBJNOTCONNECTED = MakeHResult(0x800401FDu);
}  // namespace

TFailedPoint TTrials::Flagged(int64_t point) const {
  TFailedPoint flagged;
  flagged.Index = point;
  flagged.Status = TPointStatus::psFlagged;
  flagged.Inputs = FRunner.InputsAt(point, FBase);
  return flagged;
}

TFailedPoint TTrials::Failure(const ComPtr<IKeltCoil>& coil, int64_t point, int32_t attempts, HRESULT& code) const {
  const TSweepCause cause = CurrentSweepCause();
  std::string text;
  try {
    // Rethrows the exception being handled so the catch clauses can read its code and text;
    // outside a catch block this would call std::terminate.
    throw;
  } catch (const EOleSysError& e) {
    code = e.ErrorCode();
    text = e.what();
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  if (cause == TSweepCause::scUsage || cause == TSweepCause::scResultsFile || code == RPC_E_DISCONNECTED ||
      code == CO_E_OBJNOTCONNECTED)
    throw;
  TFailedPoint failure;
  failure.Index = point;
  failure.Inputs = FRunner.InputsAt(point, FBase);
  // A timeout takes precedence, so a timed-out call is psTimedOut even if the server is also gone.
  failure.Status = code == RPC_E_TIMEOUT                ? TPointStatus::psTimedOut
                   : cause == TSweepCause::scServerGone ? TPointStatus::psCrashed
                                                        : TPointStatus::psError;
  // A server that ended or was killed is named with its process.
  const std::string ended = failure.Status == TPointStatus::psError ? std::string() : ServerEndText(coil.Get());
  failure.Error = ended.empty() ? text : ended;
  failure.Attempts = attempts;
  return failure;
}

void TTrials::RaiseEnding(const TFailedPoint& failure, HRESULT code) {
  // A timed-out or crashed point whose code is known is raised as EOleSysError carrying the
  // process text; anything else is rethrown unchanged.
  if (code != S_OK && failure.Status != TPointStatus::psError) throw EOleSysError(failure.Error, code);
  throw;
}
