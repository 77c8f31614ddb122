#pragma once
// The comparison of one point that both files hold: its state in each (results,
// flagged, no results), then its results column by column against their
// tolerances. It tallies into the comparison and tells the sink of a point
// beyond tolerance or apart; which lines are the same point is the matcher's
// (CompareMatch.cpp).
#include <cstdint>

#include "sweep/CompareMatch.h"
#include "sweep/CompareSide.h"

namespace CompareFile {

class TPointComparer {
public:
  TPointComparer(const TSide& a, const TSide& b, const TCompareOptions& options, TCompareSink& sink,
                 TComparison& result)
      : FA(a), FB(b), FOptions(options), FSink(sink), FResult(result) {}

  // The result columns that both files hold, each with its tolerance; once,
  // after both headers are read.
  void AddColumns();
  // Line lineA of A and line lineB of B, the same point.
  void Compare(const TFields& fa, int64_t lineA, const TFields& fb, int64_t lineB);

private:
  const TSide& FA;
  const TSide& FB;
  const TCompareOptions& FOptions;
  TCompareSink& FSink;
  TComparison& FResult;
};

}  // namespace CompareFile
