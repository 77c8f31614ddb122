/*
 * Fills a run's provenance from the parsed arguments. It records the program and its version, the
 * server file found for the class in the run's server context, and that file's version, plus the
 * --like fields only when a study was given.
 */
#include "cli/SweepProvenance.h"

#include "support/QzVerInfo.h"

TProvenance SweepProvenance(const TSweepArgs& args) {
  TProvenance provenance;
  provenance.Program = std::string("keltsweep ") + KELT_VERSION;
  provenance.ServerFile = CoServerFileOf(args.Class, args.LocalOnly ? CLSCTX_LOCAL_SERVER : CLSCTX_SERVER);
  provenance.ServerFileVersion = FileVersionOf(provenance.ServerFile);
  if (args.Like) {
    provenance.LikeFile = *args.Like;
    provenance.LikeFingerprint = args.LikeFingerprint;
    provenance.LikeReplaced = args.LikeReplaced;
    provenance.LikeGiven = args.LikeGiven;
  }
  return provenance;
}
