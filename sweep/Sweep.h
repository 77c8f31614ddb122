#pragma once
// The sweep: runs every combination of the varied loop variables against the
// coil server and writes one line of ten results per point. A run is a job:
// it takes its inputs by value, reports to a progress sink that answers after
// each point whether to go on, and returns how it ended. Free of widgets, so
// that the window, the command line and the benchmarks drive the same engine.
#include <array>
#include <cstdint>
#include <exception>
#include <string>

#include "IKeltCoil.h"
#include "LoopVars.h"
#include "ResultsFile.h"

// What the sink answers after each point.
enum class TSweepAnswer {
  saGoOn,
  saStop,              // end after this point as at a normal end: inputs restored, file closed
  saConnectionClosed,  // the connection was let go: end at once, as when a server call fails
};

// What a run shows while it runs. Every call comes from the running thread.
class TSweepProgress {
public:
  virtual ~TSweepProgress() = default;
  virtual void ShowCoilModel(const std::string& model) = 0;
  // Step 1, position 0, minimum 0, maximum pointCount.
  virtual void BeginProgress(int32_t pointCount) = 0;
  virtual void ShowStatus(const std::string& text) = 0;
  virtual void StepProgress() = 0;
  // After each point: lets the window process its pending events, and says
  // whether the run goes on.
  virtual TSweepAnswer ProcessMessages() = 0;
  virtual void ResetProgress() = 0;
};

// A run nobody watches: shows nothing and always goes on.
class TQuietSweepProgress final : public TSweepProgress {
public:
  void ShowCoilModel(const std::string&) override {}
  void BeginProgress(int32_t) override {}
  void ShowStatus(const std::string&) override {}
  void StepProgress() override {}
  TSweepAnswer ProcessMessages() override { return TSweepAnswer::saGoOn; }
  void ResetProgress() override {}
};

// A floating-point fault in the step computation.
class EMathError : public Exception {
public:
  using Exception::Exception;
};

extern const char* const ResultsHeader;
extern const char* const ResultsLineFormat;

inline constexpr int ResultColumnCount = 10;

// One calculated point: the ten results in column order, and whether the
// server flagged its calculation as failed (the point is written all the same).
struct TPointResults {
  std::array<double, ResultColumnCount> Values{};
  bool Flagged = false;
};

// Calculates the point whose inputs are set and reads its results; raises on a
// failing server call.
TPointResults CalculatePoint(IKeltCoil& coil);
// The point's line without its line end; decimalSeparator is the user's regional one.
std::string FormatResultsLine(const TPointResults& point, char decimalSeparator);
// The step of each loop variable, ticked or not; a count of 1 raises EMathError.
std::array<double, LoopVarCount> LoopSteps(const TLoopVars& vars);

struct TSweepInputs {
  TLoopVars Vars;               // a copy: the table as it was when the run was asked for
  std::string Path;             // the results file
  char DecimalSeparator = '.';  // the user's regional one
  ComPtr<IKeltCoil> Coil;       // the connection the run may use
};

enum class TSweepEnd { seFinished, seStopped, seFailed };

struct TSweepResult {
  TSweepEnd End = TSweepEnd::seFinished;
  int32_t PointCount = 0;     // the points the run was to make
  int32_t PointsWritten = 0;  // lines written after the header
  int32_t PointsFlagged = 0;  // of those, the ones the server flagged
  std::exception_ptr Error;   // why a failed run failed

  // The error's text, empty unless the run failed.
  std::string ErrorMessage() const;
};

class TSweep {
public:
  TSweep(TSweepInputs inputs, TSweepProgress& progress);
  TSweep(const TSweep&) = delete;
  TSweep& operator=(const TSweep&) = delete;

  // A whole run into the results file. Never raises: a failure ends the run at
  // once with the file closed, the lines written so far kept and the server's
  // inputs not restored. A stop ends it after the point in progress as a
  // normal end does. A sink that answers saConnectionClosed lets the run's own
  // reference go, so the server object goes with the window's.
  TSweepResult Run();

  // The points of the outermost variable's indices first..last-1 with every
  // level inside them, their lines appended to lines (each ending in CR LF).
  // No model read, header, file, saved inputs or restore, so that workers with
  // connections of their own can each take whole blocks while one writer puts
  // the blocks in sweep order. The sink is asked after each point as in Run.
  TSweepResult RunBlock(int32_t first, int32_t last, std::string& lines);

private:
  IKeltCoil& Coil() const;
  void ComputeSteps();
  void RunLevels();
  void SweepLevel(const TLoopVar& r);
  void SweepLevel(const TLoopVar& r, int32_t first, int32_t last);
  void SetInput(const TLoopVar& r, int32_t index);
  void WritePoint();
  void Disconnected();
  TSweepResult Result(std::exception_ptr error) const;

  TLoopVars FVars;
  std::string FPath;
  char FDecimalSeparator;
  ComPtr<IKeltCoil> FCoil;
  TSweepProgress& FProgress;
  std::array<int, LoopVarCount> FInput{};  // the input each record's name picks, or -1

  // The step of each loop variable, in table order.
  std::array<double, LoopVarCount> FStep{};
  // Points the server flagged in this run (0: none).
  int32_t FCalcError = 0;
  // The results file, open only while a run writes it.
  TResultsFile FDataFile;
  // Where a block's lines go instead of the file.
  std::string* FBlock = nullptr;
  int32_t FPointCount = 0;
  int32_t FPointsWritten = 0;
  TSweepAnswer FAnswer = TSweepAnswer::saGoOn;
};
