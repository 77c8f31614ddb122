#include "cli/SweepRun.h"

#include "cli/RecordedStudy.h"
#include "cli/SweepCoilFactory.h"
#include "cli/SweepProvenance.h"

TSweepSettings SweepRunSettings(const TSweepArgs& args, char regionalDecimalSeparator) {
  TSweepSettings settings;
  settings.Vars = args.Vars;
  settings.Design = args.Design;
  settings.Path = args.Output;
  settings.DecimalSeparator = args.DecimalSeparator.value_or(regionalDecimalSeparator);
  settings.NewCoil = SweepCoilFactory(args);
  settings.Jobs = args.Jobs;
  settings.BlockPoints = 0;  // whole blocks in one write each
  settings.Study = SweepStudyInfo(args);
  settings.Provenance = SweepProvenance(args);
  settings.Resume = args.Resume     ? TResumeMode::rmRequired
                    : args.Continue ? TResumeMode::rmAsk
                                    : TResumeMode::rmStartOver;
  settings.ShardIndex = args.ShardIndex;
  settings.ShardCount = args.ShardCount;
  settings.OnError = args.OnError;
  settings.Timeout = args.Timeout;
  return settings;
}
