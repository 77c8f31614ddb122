#pragma once
// The sweep: runs every combination of the varied loop variables against the
// coil server and writes one line of ten results per point. A run is a job:
// it takes its settings by value, reports to one sink that answers after each
// point whether to go on, and returns how it ended. Free of widgets, so that
// the window, the command line and the benchmarks drive the same engine.
//
// Points are named by their global index in sweep order (SweepGrid.h). A run
// is a set of ranges of them over one or more server objects; whatever the
// number of objects, the results file always holds the points 0 ... k−1 as
// whole lines, at a stop or failure as at the end.
//
// The rooms of the run, from the top down: this one (the study, its
// settings, Run, and the only calls to the sink), SweepJobs (several objects
// side by side), SweepRetry (making failed points again), SweepResume (going
// on with an unfinished run), PointTrials (the error policy), PointCalls (the
// server), ResultsWriter and ResultsLine (the file).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "server/IKeltCoil.h"
#include "sweep/FailedPoints.h"
#include "sweep/LoopVars.h"
#include "sweep/PointCalls.h"
#include "sweep/ResultsFile.h"
#include "sweep/ResultsLine.h"
#include "sweep/ResultsSchema.h"
#include "sweep/RunRecord.h"
#include "sweep/SweepGrid.h"
#include "sweep/SweepJobs.h"
#include "sweep/SweepOutcome.h"
#include "sweep/SweepSink.h"

// What to do with an unfinished run of the same study in the results file.
enum class TResumeMode {
  rmStartOver,  // overwrite it
  rmAsk,        // ask the sink
  rmRequired,   // continue it; refuse when there is none of this study
};

// How a run is to be made: the table or design, the file, the server and the
// policies. (The server's own four inputs are TCoilInputs.)
struct TSweepSettings {
  TSweepSettings() = default;
  // One job, on the calling thread, with the connection given.
  TSweepSettings(TLoopVars vars, std::string path, char decimalSeparator, ComPtr<IKeltCoil> coil)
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

class TSweep final {
public:
  TSweep(TSweepSettings settings, TSweepSink& sink);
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
  // file holds no finished run of this study. Never raises. Its counts are of
  // the points listed as failed, not of the file: PointCount the points to
  // make again, PointsWritten those made, PointsRecovered those that gave
  // results, PointsSkipped those still without.
  TSweepResult RetryFailed();

private:
  // The run's points and how they are made; raises for a run that cannot be made.
  TRunPlan Plan(const TSweepGrid& grid) const;
  TSweepResult RunOnCallingThread(const TRunPlan& plan);
  // Opens the results file; a pipe is opened once it has a reader. False when
  // the sink asked to stop meanwhile.
  bool OpenResults(TResultsWriter& writer);
  // Where an unfinished run of the same study in the file goes on (a plan of
  // no points: start over); none when the user cancelled.
  std::optional<TResumePlan> Resume(TResultsWriter& writer, const TRunPlan& plan, const TStudy& study);

  // The run has started: the sink hears of it, and the file opens. False
  // when the sink asked to stop meanwhile.
  bool OpenFile(TResultsWriter& writer, const TRunPlan& plan, int jobs, const std::string& model);
  // The study of the run, and where the file goes on.
  TFileStart PrepareFile(TResultsWriter& writer, const TRunPlan& plan, const std::string& model,
                         const TCoilInputs& inputs);

  // Opens the file and prepares it (OpenFile, PrepareFile).
  TFileStart StartFile(TResultsWriter& writer, const TRunPlan& plan, int jobs, const std::string& model,
                       const TCoilInputs& inputs);
  // Several objects side by side (SweepJobs).
  TSweepResult RunJobs(const TRunPlan& plan);

  TSweepSettings FSettings;
  std::string FLineFormat;  // the columns' formats joined by the study's field separator
  TSweepSink& FSink;
};
