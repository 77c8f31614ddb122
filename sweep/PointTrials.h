#pragma once
// A run's points on one object under its error policy: a point whose server
// call fails is tried again, on a new object when the old one's server is
// gone, skipped, or ends the run, as the policy says; a disconnect by the user
// always ends it. No files and no sink: lines go into a block, and the caller
// answers whether to go on.
#include <chrono>
#include <cstdint>
#include <string>

#include "sweep/PointCalls.h"
#include "sweep/ResultsLine.h"

// What a run's points are made with, the same for every object and thread.
struct TRunPlan {
  const TLoopVars& Vars;  // the table as the run was asked for
  const TSweepGrid& Grid;
  int64_t Begin = 0, End = 0;  // the run's points: the whole sweep, or its shard
  char DecimalSeparator = '.';
  std::string FieldSeparator;  // the study's, as the lines are written
  std::string LineFormat;      // the columns' formats joined by it
  TErrorPolicy OnError;
  std::chrono::milliseconds Timeout{0};
  const TCoilFactory& NewCoil;  // without one: no object can be replaced
  int Jobs = 1;
  int32_t BlockPoints = 1;  // points a block takes (chosen: never 0)
};

class TTrials {
public:
  TTrials(const TRunPlan& plan, const TErrorPolicy& policy, const TCoilInputs& base)
      : FPlan(plan), FRunner(plan.Vars, plan.Grid), FPolicy(policy), FBase(base) {}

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
      if (!coil) coil = FPlan.NewCoil();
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
              if (results.Flagged) block.Listed.push_back(Flagged(current));
              block.Add(FormatResultsLine(results, FPlan.DecimalSeparator, FPlan.LineFormat));
              return onPoint(results.Flagged);
            },
            current);
      } catch (...) {
        if (current != point) failures = 0;
        point = current;
        HRESULT code = S_OK;
        failure = Failure(coil, current, ++failures, code);  // raises what is not the point's failure
        const bool gone = failure.Status != TPointStatus::psError;
        const bool replaceable = !gone || FPlan.NewCoil;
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
          block.Add(SkippedLine(failure.Inputs, FPlan.DecimalSeparator, FPlan.FieldSeparator));
          failures = 0;
          ++point;
          const TSweepAnswer answer = onPoint(false);
          if (answer != TSweepAnswer::saGoOn) return answer;
          continue;
        }
        block.Ending = failure;
        RaiseEnding(failure, code);
      }
    }
    return TSweepAnswer::saGoOn;
  }

private:
  TFailedPoint Flagged(int64_t point) const;
  // The failure being handled as the point's (call inside a catch block), its
  // attempts so far given; raises again what is not the point's to answer for:
  // the file, the run's own inputs, or the user letting go.
  TFailedPoint Failure(const ComPtr<IKeltCoil>& coil, int64_t point, int32_t attempts, HRESULT& code) const;
  // Raises the failure that ends the run (call inside a catch block): a server
  // gone or timed out with its description, any other as it was raised.
  [[noreturn]] static void RaiseEnding(const TFailedPoint& failure, HRESULT code);

  const TRunPlan& FPlan;
  const TPointRunner FRunner;
  const TErrorPolicy FPolicy;
  const TCoilInputs FBase;
};
