/*
 * Makes a TRunChoice from the parsed arguments and lets SweepSettingsOf build the settings. It
 * then sets what only the command line gives: the --like study's provenance, the shard and the
 * timeout.
 */
#include "cli/SweepRun.h"

#include <string>
#include <utility>

#include "cli/RecordedStudy.h"
#include "cli/SweepCoilFactory.h"
#include "sweep/RunSetup.h"

TSweepSettings SweepRunSettings(const TSweepArgs& args) {
  TRunChoice choice;
  choice.Vars = args.Vars;
  choice.Design = args.Design;
  choice.Path = args.Output;
  choice.DecimalSeparator = args.DecimalSeparator;
  choice.FieldSeparator = args.FieldSeparator;
  choice.Class = args.Class;
  choice.Context = args.LocalOnly ? CLSCTX_LOCAL_SERVER : CLSCTX_SERVER;
  choice.Setup = SetupOptions(args.Setup);
  choice.Program = std::string("keltsweep ") + KELT_VERSION;
  choice.NewCoil = SweepCoilFactory(args);
  choice.Jobs = args.Jobs;
  choice.BlockPoints = 0;  // whole blocks in one write each
  choice.OnError = args.OnError;
  // --resume requires an unfinished run, --continue leaves the choice to the sink (TStderrProgress
  // always continues), and otherwise the run starts over. --resume wins when both are given.
  choice.Resume = args.Resume ? TResumeMode::rmRequired : args.Continue ? TResumeMode::rmAsk : TResumeMode::rmStartOver;
  TSweepSettings settings = SweepSettingsOf(std::move(choice));
  if (args.Like) {
    settings.Provenance.LikeFile = *args.Like;
    settings.Provenance.LikeFingerprint = args.LikeFingerprint;
    settings.Provenance.LikeReplaced = args.LikeReplaced;
    settings.Provenance.LikeGiven = args.LikeGiven;
  }
  settings.ShardIndex = args.ShardIndex;
  settings.ShardCount = args.ShardCount;
  settings.Timeout = args.Timeout;
  return settings;
}
