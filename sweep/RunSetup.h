#pragma once
// A run as the user chose it, turned into the settings of the sweep: the one
// place where the window and keltsweep make a run, so that both write the
// same bytes for the same choice (the regional decimal separator, the study
// and the provenance said once).
#include <optional>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "sweep/Sweep.h"

// What the user chose for a run, in the window or on the command line.
struct TRunChoice {
  TLoopVars Vars = DefaultLoopVars();
  TSweepDesign Design;
  std::string Path;                      // the results file
  std::optional<char> DecimalSeparator;  // none: the user's regional one
  std::string FieldSeparator = ", ";
  CLSID Class{};                     // the server's class
  uint32_t Context = CLSCTX_SERVER;  // where its objects run
  std::vector<std::string> Setup;    // the study's steps ("--model=…", "--set=Name=value"), in order
  std::string Program;               // "keltsweep 1.2.2.0", "KeltControl 1.2.2.0"
  TCoilFactory NewCoil;              // the objects of the jobs
  int Jobs = 1;
  int32_t BlockPoints = 0;  // TSweepSettings::BlockPoints: 0 lets the run choose
  TErrorPolicy OnError;
  TResumeMode Resume = TResumeMode::rmStartOver;
};

// The user's regional decimal separator, where the format engine can write it ('.' otherwise).
char RegionalDecimalSeparator();

// The settings of the run the user chose; the provenance names the program
// and the server's file with its version.
TSweepSettings SweepSettingsOf(TRunChoice choice);
