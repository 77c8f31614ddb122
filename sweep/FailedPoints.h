#pragma once
// The points of a run that did not go as they should, listed beside its
// results file ("Results.csv" has "Results.csv.failures.csv", BesideFiles.h). A plain CSV that any
// reader takes (comma separated, '.' decimals, the error text quoted), one
// line per point, appended as the run writes the point's line: a run that is
// killed loses nothing already listed. Pure C++; a damaged list raises
// EFailedPointsSyntax with the line.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysutils/SysUtils.h"
#include "sweep/CoilInputs.h"

// What happened to a point.
enum class TPointStatus {
  psFlagged,    // the server calculated it and flagged the calculation as failed; its line holds what it reported
  psError,      // a server call failed at every attempt
  psCrashed,    // its server's process ended at every attempt
  psTimedOut,   // its server did not answer in time at every attempt (and was killed)
  psRecovered,  // an attempt failed, a later one gave its results
};
inline constexpr int PointStatusCount = 5;

// "flagged", "error", "crashed", "timed out", "recovered".
std::string_view PointStatusName(TPointStatus status);

struct TFailedPoint {
  int64_t Index = 0;  // global index in sweep order: the point's line is line Index + 2 of the results file
  TPointStatus Status = TPointStatus::psError;
  int32_t Attempts = 1;
  TCoilInputs Inputs{};  // air velocity, dry bulb on, wet bulb on, discharge at the point
  std::string Error;     // the last failure's text; empty for a flagged point

  // No attempt gave results: the point's line, where there is one, has no results.
  bool Failed() const { return Status != TPointStatus::psFlagged && Status != TPointStatus::psRecovered; }
};

class EFailedPointsSyntax : public Exception {
public:
  using Exception::Exception;
};

// The list's first line, with its line end.
extern const std::string FailedPointsHeader;
// A point's line, with its line end (CR LF).
std::string FailedPointLine(const TFailedPoint& point);
// A whole list, header first. A last line without its line end (torn by a
// crash) is left out.
std::vector<TFailedPoint> ParseFailedPoints(std::string_view text);
