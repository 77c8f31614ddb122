#pragma once
// A run's progress on standard error: a bar redrawn in place on a terminal, a
// line now and then otherwise, the failed points as they come; a stop signal
// is the run's answer to stop.
#include <chrono>
#include <cstdint>
#include <string>

#include "sweep/Sweep.h"

class TStderrProgress final : public TSweepSink {
public:
  explicit TStderrProgress(bool quiet);

  // With --continue: an unfinished run of this study goes on; another study's is kept.
  TResumeAnswer OfferResume(int32_t written, int32_t pointCount) override;
  bool StartOverChangedStudy(const std::string& difference) override;
  void WaitingForReader(const std::string& path) override;
  void Started(const std::string&, int32_t pointCount) override;
  TSweepAnswer Point(int32_t done, int32_t) override;
  void PointFailed(const TFailedPoint& point) override;
  void Ended(const TSweepResult& result) override;

private:
  static constexpr int MaxFailuresShown = 10;

  void EndLine();
  void Show(int64_t done);

  using TClock = std::chrono::steady_clock;
  bool FQuiet;
  bool FTerminal;
  int64_t FTotal = 0;
  int64_t FLastTenth = 0;
  bool FShownLast = false;
  bool FOpenLine = false;
  size_t FLastWidth = 0;
  int FFailures = 0;
  TClock::time_point FStart{};
  TClock::time_point FLastShown{};
};
