#pragma once
// How a run ends: its end and cause, the counts it reports, the policy it
// follows when a point fails, and the words its record keeps for them.
// The error's type and code decide the cause, never its text.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/sysutils/SysUtils.h"

// A sweep that cannot be run as asked (too many points, a class for one
// thread, a design or options that do not hold together).
class ESweepUsage : public Exception {
public:
  using Exception::Exception;
};

// Whether a run goes on: what its watcher answers, and what ended a range of points.
enum class TSweepAnswer {
  saGoOn,
  saStop,              // end after this point as at a normal end: inputs restored, file closed
  saConnectionClosed,  // the connection was let go: end at once, as when a server call fails
};

// seCancelled: the user chose not to run after all, before anything changed.
enum class TSweepEnd { seFinished, seStopped, seFailed, seCancelled };

// Why a failed run failed; chosen from the error's type and code, never its text.
enum class TSweepCause {
  scNone,
  scServerCall,   // a server call returned a failing code
  scServerGone,   // the connection was closed, or the server's process ended
  scResultsFile,  // the results file could not be created, written or closed
  scUsage,        // the run as asked cannot be made (a count of 1, too many points, a class for one thread)
  // A run the user ended, which is a stop also when it cut the point in
  // progress short: Stop (after its grace, the server abandoned), Disconnect,
  // closing the window.
  scUserStop,
  scUserDisconnect,
  scUserClose,
};

struct TSweepResult {
  TSweepEnd End = TSweepEnd::seFinished;
  TSweepCause Cause = TSweepCause::scNone;
  int32_t PointCount = 0;       // the points the run was to make
  int32_t PointsWritten = 0;    // whole lines in the file after the header
  int32_t PointsFlagged = 0;    // of those, the ones the server flagged
  int32_t PointsSkipped = 0;    // of those, the ones written without results (every attempt failed)
  int32_t PointsRecovered = 0;  // of those, the ones that failed and then gave results on a later attempt
  // Why a failed run failed; for a stop, the failure of the point in progress
  // (a server killed because the user would not wait for it).
  std::exception_ptr Error;

  // The error's text; empty when there is none.
  std::string ErrorMessage() const;
};

// The cause of the exception being handled (call inside a catch block).
TSweepCause CurrentSweepCause();

// The result as a failure with the error being reported.
TSweepResult Failed(TSweepResult result, std::exception_ptr error, TSweepCause cause);

// A run the user ended is a stop, also when the server the user let go failed
// the point in progress; its error stays as the stop's account of that point.
// who: the sink's EndCause (scNone when nobody asked).
void EndedByUser(TSweepResult& result, TSweepCause who);

// What a run does when a point fails: a server call fails, the server's
// process ends, or it does not answer in time. A point the server flags is no
// failure: it is written as the server reported it, and listed.
struct TErrorPolicy {
  // Further attempts of a failed point; each on a new server object when the
  // server of the old one is gone.
  int Retries = 0;
  // When every attempt failed: the point's line is written with its inputs
  // and without results, and the run goes on. Otherwise the run ends there.
  bool Skip = false;

  // "stop", "skip", "retry=2", "retry=2,skip".
  std::string Text() const;
  // The policy a text names (as Text writes it, N from 1 to 100); raises
  // ESweepUsage naming what is expected.
  static TErrorPolicy Parse(const std::string& text);
};

// How a run ended as its record says: running until its last word.
enum class TRunEnd { reRunning, reFinished, reStopped, reFailed, reCancelled };
// Why, as the record says: a failure's cause, who stopped a stopped run, or
// none.
enum class TRunCause {
  rcNone,
  rcServerCall,
  rcServerGone,
  rcResultsFile,
  rcUsage,
  rcStopAsked,  // a stop that nobody named (a signal, a sink's saStop)
  rcUserStop,
  rcUserDisconnect,
  rcUserClose,
};

// The record's end and cause of a result: a stop ends the run whatever became
// of the point in progress, and the user's own end names who stopped it.
TRunEnd RunEndOf(TSweepEnd end);
TRunCause RunCauseOf(const TSweepResult& result);

// "running", "finished", "stopped", "failed", "cancelled".
std::string_view RunEndText(TRunEnd end);
// "", "server call", "server gone", "results file", "usage", "stop asked",
// "stopped by the user", "disconnected by the user", "window closed by the user".
std::string_view RunCauseText(TRunCause cause);
// The values those texts name; false for a text that names none.
bool ParseRunEnd(std::string_view text, TRunEnd& end);
bool ParseRunCause(std::string_view text, TRunCause& cause);
