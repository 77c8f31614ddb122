/*
 * Turns an exception or an answer into a run's end and cause, reads and writes the error policy,
 * and maps a sweep result to the words of the run record. CurrentSweepCause picks a cause from the
 * type of the exception being handled and, for COM errors, from its code. Failed and EndedByUser
 * then shape a TSweepResult. RunEndOf and RunCauseOf translate that result for the record, whose
 * texts come from tables indexed by the enum values.
 */
#include "sweep/SweepOutcome.h"

#include <array>
#include <charconv>

#include "platform/com/Com.h"
#include "sweep/FileText.h"
#include "sweep/LoopVars.h"

namespace {

constexpr HRESULT CO_E_OBJNOTCONNECTED = MakeHResult(0x800401FDu);

// Each table is indexed by its enum's value, so entry order must match TRunEnd and TRunCause.
// Otherwise RunEndText, RunCauseText and the parsers name the wrong value.
constexpr std::array<std::string_view, 5> RunEndTexts = {"running", "finished", "stopped", "failed", "cancelled"};
constexpr std::array<std::string_view, 9> RunCauseTexts = {"",
                                                           "server call",
                                                           "server gone",
                                                           "results file",
                                                           "usage",
                                                           "stop asked",
                                                           "stopped by the user",
                                                           "disconnected by the user",
                                                           "window closed by the user"};

// Linear search in which a text equal to entry i yields enum value i; a text that equals no entry
// leaves value untouched and returns false.
template <class TEnum, size_t N>
bool ParseText(const std::array<std::string_view, N>& texts, std::string_view text, TEnum& value) {
  for (size_t i = 0; i < N; ++i)
    if (texts[i] == text) return value = static_cast<TEnum>(i), true;
  return false;
}

}  // namespace

// Rethrows the stored exception to reach its text: a std::exception gives what(), and anything
// else gives a fixed text.
std::string TSweepResult::ErrorMessage() const {
  if (!Error) return {};
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

// Must run inside a catch block, because the bare throw rethrows the exception being handled;
// outside one, std::terminate is called. Any type not caught below counts as a failed server call.
TSweepCause CurrentSweepCause() {
  try {
    throw;
  } catch (const EInOutError&) {
    return TSweepCause::scResultsFile;
  } catch (const EMathError&) {
    return TSweepCause::scUsage;
  } catch (const ESweepUsage&) {
    return TSweepCause::scUsage;
  } catch (const EOleSysError& e) {
    // Codes for a broken connection, a timeout or a server that cannot run give scServerGone,
    // which EndedByUser can turn into a user's stop. A call from the wrong thread is a usage
    // error.
    switch (e.ErrorCode()) {
      case RPC_E_DISCONNECTED:
      case RPC_E_TIMEOUT:
      case CO_E_OBJNOTCONNECTED:
      case CO_E_SERVER_EXEC_FAILURE:
      case HResultFromWin32(RPC_S_SERVER_UNAVAILABLE):
      case HResultFromWin32(RPC_S_CALL_FAILED): return TSweepCause::scServerGone;
      case RPC_E_WRONG_THREAD: return TSweepCause::scUsage;
      default: return TSweepCause::scServerCall;
    }
  } catch (...) {
    return TSweepCause::scServerCall;
  }
}

// The counts already in result are kept; only end, cause and error change.
TSweepResult Failed(TSweepResult result, std::exception_ptr error, TSweepCause cause) {
  result.End = TSweepEnd::seFailed;
  result.Cause = cause;
  result.Error = std::move(error);
  return result;
}

// Turns a stop, or a failure because the server went away, into a stop named for the user, keeping
// the error. For example, seFailed with scServerGone and who = scUserDisconnect becomes seStopped
// with scUserDisconnect. Other failures keep their cause.
void EndedByUser(TSweepResult& result, TSweepCause who) {
  if (who == TSweepCause::scNone) return;
  if (result.End == TSweepEnd::seStopped ||
      (result.End == TSweepEnd::seFailed && result.Cause == TSweepCause::scServerGone)) {
    result.End = TSweepEnd::seStopped;
    result.Cause = who;
  }
}

std::string TErrorPolicy::Text() const {
  // With Retries of 0 or less, only the fallback is written: Retries 0 with Skip gives "skip", and
  // Retries 2 with Skip gives "retry=2,skip".
  if (Retries <= 0) return Skip ? "skip" : "stop";
  return "retry=" + std::to_string(Retries) + (Skip ? ",skip" : "");
}

TErrorPolicy TErrorPolicy::Parse(const std::string& text) {
  TErrorPolicy policy;
  std::string_view rest = text;
  // A trailing ",skip" is accepted only after retry=N. "stop,skip" leaves rest as "?", which
  // matches nothing and reaches the throw.
  if (rest.size() > 5 && rest.substr(rest.size() - 5) == ",skip") {
    policy.Skip = true;
    rest.remove_suffix(5);
    if (rest.rfind("retry=", 0) != 0) rest = "?";
  }
  if (rest == "stop" && !policy.Skip) return policy;
  if (rest == "skip" && !policy.Skip) return policy.Skip = true, policy;
  if (rest.rfind("retry=", 0) == 0) {
    // Blanks around N are trimmed. from_chars must consume all of the digits, and N must lie from
    // 1 to 100, so "retry=", "retry=0" and "retry=2x" all throw.
    std::string_view digits = rest.substr(6);
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
    int retries = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), retries);
    if (error == std::errc() && end == digits.data() + digits.size() && retries >= 1 && retries <= 100) {
      policy.Retries = retries;
      return policy;
    }
  }
  throw ESweepUsage("--on-error \"" + text + "\": expected stop, skip, retry=N or retry=N,skip (N from 1 to 100)");
}

// TRunEnd has reRunning ahead of the TSweepEnd values, so each end shifts by one: seFinished (0)
// becomes reFinished (1), and seCancelled (3) becomes reCancelled (4).
TRunEnd RunEndOf(TSweepEnd end) { return static_cast<TRunEnd>(static_cast<int>(end) + 1); }

// The user's causes win whatever the end. Any other stop is rcStopAsked whatever its cause. Only
// after that does a failure's cause map across, and scNone gives rcNone.
TRunCause RunCauseOf(const TSweepResult& result) {
  switch (result.Cause) {
    case TSweepCause::scUserStop: return TRunCause::rcUserStop;
    case TSweepCause::scUserDisconnect: return TRunCause::rcUserDisconnect;
    case TSweepCause::scUserClose: return TRunCause::rcUserClose;
    default: break;
  }
  if (result.End == TSweepEnd::seStopped) return TRunCause::rcStopAsked;
  switch (result.Cause) {
    case TSweepCause::scServerCall: return TRunCause::rcServerCall;
    case TSweepCause::scServerGone: return TRunCause::rcServerGone;
    case TSweepCause::scResultsFile: return TRunCause::rcResultsFile;
    case TSweepCause::scUsage: return TRunCause::rcUsage;
    default: return TRunCause::rcNone;
  }
}

std::string_view RunEndText(TRunEnd end) { return RunEndTexts[static_cast<size_t>(end)]; }
std::string_view RunCauseText(TRunCause cause) { return RunCauseTexts[static_cast<size_t>(cause)]; }
bool ParseRunEnd(std::string_view text, TRunEnd& end) { return ParseText(RunEndTexts, text, end); }
bool ParseRunCause(std::string_view text, TRunCause& cause) { return ParseText(RunCauseTexts, text, cause); }
