#pragma once
// What a run tells and asks the one who watches it. The run's progress and
// the questions it puts to the user are kept apart, as a job keeps its
// watchers and its questions apart; a sink answers both. Every call comes
// from the thread that called the run, and only the run's top calls it.
#include <cstdint>
#include <string>

#include "sweep/FailedPoints.h"
#include "sweep/SweepOutcome.h"

enum class TResumeAnswer { raContinue, raStartOver, raCancel };

// The run's progress, from its start to its end.
class TSweepProgress {
public:
  virtual ~TSweepProgress() = default;
  // Once the coil model is read, before the file is created.
  virtual void Started(const std::string& model, int32_t pointCount) = 0;
  // After each point when one object works on the calling thread; now and then
  // otherwise. done counts the points calculated, flagged those of them that
  // the server flagged.
  virtual TSweepAnswer Point(int32_t done, int32_t flagged) = 0;
  // Asked while no point is made (the run waits for a reader, or a failed
  // point is about to be tried again): whether to go on, with the progress so
  // far. By default the sink answers as after a point.
  virtual TSweepAnswer Poll(int32_t done, int32_t flagged) { return Point(done, flagged); }
  // Once, however the run ended.
  virtual void Ended(const TSweepResult& result) = 0;
  // Once, when the results file is a pipe that nobody reads yet: the run
  // waits for a reader, polling now and then.
  virtual void WaitingForReader(const std::string& /*path*/) {}
  // A point that failed at least once, as it goes into the list of failed
  // points (in sweep order, when its line is written or the run ends at it).
  virtual void PointFailed(const TFailedPoint& /*point*/) {}
};

// The questions a run puts to the user, with the answers of a run nobody asks.
class TSweepQuestions {
public:
  virtual ~TSweepQuestions() = default;
  // With TResumeMode::rmAsk, when the file holds an unfinished run of this
  // study: `written` of `pointCount` points are in it.
  virtual TResumeAnswer OfferResume(int32_t /*written*/, int32_t /*pointCount*/) { return TResumeAnswer::raStartOver; }
  // With TResumeMode::rmAsk, when the file holds an unfinished run of another
  // study: true starts over, false cancels.
  virtual bool StartOverChangedStudy(const std::string& /*difference*/) { return true; }
  // Who asked the run to end, once a sink answered other than saGoOn: one of
  // the user's causes makes the run a stop even when the server it abandoned
  // failed the point in progress, and the record names it. scNone: a plain
  // stop, and a server gone is a failure.
  virtual TSweepCause EndCause() const { return TSweepCause::scNone; }
};

// What watches a run: its progress and its questions.
class TSweepSink : public TSweepProgress, public TSweepQuestions {};

// A run nobody watches: shows nothing and always goes on.
class TQuietSweepSink final : public TSweepSink {
public:
  void Started(const std::string&, int32_t) override {}
  TSweepAnswer Point(int32_t, int32_t) override { return TSweepAnswer::saGoOn; }
  void Ended(const TSweepResult&) override {}
};
