#include "cli/SweepRun.h"

#include "cli/RecordedStudy.h"
#include "cli/SweepCoilFactory.h"
#include "cli/SweepProvenance.h"

TSweepInputs SweepRunInputs(const TSweepArgs& args, char regionalDecimalSeparator) {
  TSweepInputs inputs;
  inputs.Vars = args.Vars;
  inputs.Design = args.Design;
  inputs.Path = args.Output;
  inputs.DecimalSeparator = args.DecimalSeparator.value_or(regionalDecimalSeparator);
  inputs.NewCoil = SweepCoilFactory(args);
  inputs.Jobs = args.Jobs;
  inputs.BlockPoints = 0;  // whole blocks in one write each
  inputs.Study = SweepStudyInfo(args);
  inputs.Provenance = SweepProvenance(args);
  inputs.Resume = args.Resume ? TResumeMode::rmRequired : args.Continue ? TResumeMode::rmAsk : TResumeMode::rmStartOver;
  inputs.ShardIndex = args.ShardIndex;
  inputs.ShardCount = args.ShardCount;
  inputs.OnError = args.OnError;
  inputs.Timeout = args.Timeout;
  return inputs;
}
