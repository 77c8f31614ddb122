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

// One step of the objects' common start: a coil model, or one of the four
// inputs; a run's objects take the steps in order.
struct TSetupStep {
  enum class TKind { skModel, skInput } Kind;
  std::string Model;  // skModel: the text for put_CoilModel
  int Input = -1;     // skInput: the loop-variable record whose server input is set
  double Value = 0;
};

// "--model=NAME", "--set=NAME=VALUE": the step as a study records it.
std::string SetupStepText(const TSetupStep& step);
// The step a recorded text names; raises ESweepUsage for one it cannot read.
TSetupStep SetupStepOf(const std::string& text);
// Puts the steps into the server in order. A model or a value the server
// refuses as no valid input is the user's to answer for: ESweepUsage names it.
void ApplySetup(IKeltCoil& coil, const std::vector<TSetupStep>& setup);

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
