#pragma once
// The sweep: runs every combination of the varied loop variables against the
// coil server and writes one line of ten results per point. A run is a job:
// it takes its inputs by value, reports to one sink that answers after each
// point whether to go on, and returns how it ended. Free of widgets, so that
// the window, the command line and the benchmarks drive the same engine.
//
// Points are named by their global index in sweep order (SweepGrid.h). A run
// is a set of ranges of them over one or more server objects; whatever the
// number of objects, the results file always holds the points 0 ... k−1 as
// whole lines, at a stop or failure as at the end.
#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "server/IKeltCoil.h"
#include "sweep/FailedPoints.h"
#include "sweep/LoopVars.h"
#include "sweep/ResultsFile.h"
#include "sweep/ResultsSchema.h"
#include "sweep/RunRecord.h"
#include "sweep/SweepGrid.h"
#include "sweep/SweepOutcome.h"

// What the sink answers after each point.
enum class TSweepAnswer {
  saGoOn,
  saStop,              // end after this point as at a normal end: inputs restored, file closed
  saConnectionClosed,  // the connection was let go: end at once, as when a server call fails
};

// What to do with an unfinished run of the same study in the results file.
enum class TResumeMode {
  rmStartOver,  // overwrite it
  rmAsk,        // ask the sink
  rmRequired,   // continue it; refuse when there is none of this study
};

enum class TResumeAnswer { raContinue, raStartOver, raCancel };

// What watches a run. Every call comes from the thread that called Run().
class TSweepSink {
public:
  virtual ~TSweepSink() = default;
  // Once the coil model is read, before the file is created.
  virtual void Started(const std::string& model, int32_t pointCount) = 0;
  // After each point when one object works on the calling thread; now and then
  // otherwise. done counts the points calculated, flagged those of them that
  // the server flagged.
  virtual TSweepAnswer Point(int32_t done, int32_t flagged) = 0;
  // Once, however the run ended.
  virtual void Ended(const TSweepResult& result) = 0;
  // With TResumeMode::rmAsk, when the file holds an unfinished run of this
  // study: `written` of `pointCount` points are in it.
  virtual TResumeAnswer OfferResume(int32_t /*written*/, int32_t /*pointCount*/) { return TResumeAnswer::raStartOver; }
  // With TResumeMode::rmAsk, when the file holds an unfinished run of another
  // study: true starts over, false cancels.
  virtual bool StartOverChangedStudy(const std::string& /*difference*/) { return true; }
  // Once, when the results file is a pipe that nobody reads yet: the run
  // waits for a reader, asking Point(0, 0) now and then whether to go on.
  virtual void WaitingForReader(const std::string& /*path*/) {}
  // A point that failed at least once, as it goes into the list of failed
  // points (in sweep order, when its line is written or the run ends at it).
  virtual void PointFailed(const TFailedPoint& /*point*/) {}
  // Who asked the run to end, once a sink answered other than saGoOn: one of
  // the user's causes makes the run a stop even when the server it abandoned
  // failed the point in progress, and the record names it. scNone: a plain
  // stop, and a server gone is a failure.
  virtual TSweepCause EndCause() const { return TSweepCause::scNone; }
};

// A run nobody watches: shows nothing and always goes on.
class TQuietSweepSink final : public TSweepSink {
public:
  void Started(const std::string&, int32_t) override {}
  TSweepAnswer Point(int32_t, int32_t) override { return TSweepAnswer::saGoOn; }
  void Ended(const TSweepResult&) override {}
};

// "ma, Qai, ..." and "%0.3f, %0.3f, ...": the columns' names and formats joined.
extern const std::string ResultsHeader;
extern const std::string ResultsLineFormat;
// The same joined by another field separator (";").
std::string ResultsHeaderWith(std::string_view fieldSeparator);
std::string ResultsLineFormatWith(std::string_view fieldSeparator);

// One calculated point: the ten results in column order, and whether the
// server flagged its calculation as failed (the point is written all the same).
struct TPointResults {
  std::array<double, ResultColumnCount> Values{};
  bool Flagged = false;
};

// The point's line without its line end; decimalSeparator is the user's
// regional one, lineFormat the columns' formats joined by the field separator.
std::string FormatResultsLine(const TPointResults& point, char decimalSeparator,
                              const std::string& lineFormat = ResultsLineFormat);
// Makes a server object for a job, on the thread that will use it.
using TCoilFactory = std::function<ComPtr<IKeltCoil>()>;

// A class registered in-process that only the main thread may create cannot
// serve more than one job; the message says so and what to do instead.
extern const char* const ThreadingModelRefusal;
// A timeout cannot be kept by a server in the caller's own process.
extern const char* const InProcessTimeoutRefusal;

struct TSweepInputs {
  TSweepInputs() = default;
  // One job, on the calling thread, with the connection given.
  TSweepInputs(TLoopVars vars, std::string path, char decimalSeparator, ComPtr<IKeltCoil> coil)
      : Vars(std::move(vars)), Path(std::move(path)), DecimalSeparator(decimalSeparator), Coil(std::move(coil)) {}

  TLoopVars Vars = DefaultLoopVars();  // a copy: the table as it was when the run was asked for
  TSweepDesign Design;                 // lists, zips and a condition beyond the table (SweepGrid.h)
  std::string Path;                    // the results file
  char DecimalSeparator = '.';         // the user's regional one
  ComPtr<IKeltCoil> Coil;              // the connection the run may use, on the calling thread
  TCoilFactory NewCoil;                // without one: a new object per job
  int Jobs = 1;                        // objects working side by side, each on a thread of its own (from 2)
  // Points whose lines go to the file in one write; with several jobs also the
  // range a job takes at a time. 0 lets the run choose; 1 puts each line on
  // disk before the sink hears of its point.
  int32_t BlockPoints = 1;
  TStudyInfo Study;  // recorded beside the results with what the run reads
  TProvenance Provenance;
  // The file and its record reach the disk (fdatasync) whenever the record is
  // replaced; off only to measure what that costs.
  bool Durable = true;
  TResumeMode Resume = TResumeMode::rmStartOver;
  TErrorPolicy OnError;
  // Only the ShardIndex-th (0-based) of ShardCount contiguous ranges of the
  // sweep's points (ShardRange); 0: the whole sweep. The file holds the
  // header and the range's points; its record says which range.
  int ShardIndex = 0;
  int ShardCount = 0;
  // Bounds each call to a local server; on expiry its process is killed and
  // the point counts as timed out. Zero waits as long as the server takes. An
  // in-process server cannot be bounded: a run with a timeout refuses it.
  std::chrono::milliseconds Timeout{0};
};

class TResultsWriter;

class TSweep {
public:
  TSweep(TSweepInputs inputs, TSweepSink& sink);
  TSweep(const TSweep&) = delete;
  TSweep& operator=(const TSweep&) = delete;

  // A whole run into the results file. Never raises. The coil model is read
  // first, then the file created, the server's four inputs saved, the header
  // written; every point follows in sweep order, and the saved inputs are
  // restored and calculated once more at the end or at a stop. A failure ends
  // the run at once with the file closed, its whole lines kept and the inputs
  // not restored. A sink that answers saConnectionClosed lets the run's own
  // reference go, so the server object goes with the window's.
  TSweepResult Run();

  // The points first ... last−1 (clamped to the sweep) on the run's one
  // object, their lines appended to lines (each ending in CR LF). Every swept
  // input is set at the first point, then only what changes from point to
  // point, as the nested loops do. No model read, header, file, saved inputs
  // or restore. The sink is asked after each point as in Run.
  TSweepResult RunRange(int64_t first, int64_t last, std::string& lines);

  // Makes again, on one object on the calling thread, the points of the
  // finished run in the results file that are listed as failed (written
  // without results), and puts their lines in place: the file stays in sweep
  // order, and the list and the record say what came of each. A point that
  // fails again keeps its line without results. Refused (scUsage) when the
  // file holds no finished run of this study. Never raises. PointCount counts
  // the points to make again, PointsWritten those made, PointsRecovered those
  // that gave results, PointsSkipped those still without.
  TSweepResult RetryFailed();

private:
  class TParallel;
  struct TRangeEnd;

  ComPtr<IKeltCoil> TakeCoil();
  TSweepResult RunOnCallingThread(const TSweepGrid& grid);
  TSweepResult RunParallel(const TSweepGrid& grid);
  // The first point to make: 0, or where an unfinished run of the same study
  // ended; -1 when the user cancelled.
  // Opens the results file; a pipe is opened once it has a reader. False when
  // the sink asked to stop meanwhile.
  bool OpenResults(TResultsWriter& writer);
  int64_t ResumePoint(TResultsWriter& writer, const TSweepGrid& grid, const TStudy& study, int64_t pointCount);

  TLoopVars FVars;
  TSweepDesign FDesign;
  std::string FPath;
  char FDecimalSeparator;
  ComPtr<IKeltCoil> FCoil;
  TCoilFactory FNewCoil;
  int FJobs;
  int32_t FBlockPoints;
  TStudyInfo FStudy;
  TProvenance FProvenance;
  std::string FLineFormat;  // the columns' formats joined by the study's field separator
  TResumeMode FResume;
  bool FDurable;
  TErrorPolicy FOnError;
  std::chrono::milliseconds FTimeout;
  int FShardIndex, FShardCount;
  int64_t FBegin = 0, FEnd = 0;  // the run's points: the whole sweep, or its shard
  TSweepSink& FSink;
};
