/*
 * Rebuilds a keltsweep command line from a run record, for --resume in ResumeCommandLine and
 * --like in LikeCommandLine. ReadRecord loads the record and turns read failures into EUsageError.
 * RecordedOptions turns the recorded study back into option texts, each tagged with a kind so that
 * an option given now can displace recorded ones of the same kind. The result carries the record's
 * fingerprint, the recorded line, and the line to parse; for --like it also carries what was
 * replaced and what was given beyond the record.
 */
#include "cli/RecordedStudy.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "cli/SweepOptions.h"
#include "sweep/RunRecord.h"

// One text per setup step, in the order of setup, through SetupStepText.
std::vector<std::string> SetupOptions(const std::vector<TSetupStep>& setup) {
  std::vector<std::string> options;
  for (const TSetupStep& step : setup) options.push_back(SetupStepText(step));
  return options;
}

namespace {

// A recorded study as the options that make it, each with its kind: "design"
// (--var, --zip, --where), or the option's own name ("--set" with its input:
// SetKind).
struct TRecordedOption {
  // Options of equal Kind displace each other; all design options share the kind "design".
  std::string Kind;
  std::string Text;
};

// The kind of a --set of the input NAME: one per input, whatever its spelling.
std::string SetKind(const std::string& name) { return "--set=" + std::to_string(FindLoopInput(name)); }

// Compares device and inode, so two spellings of one existing file count as the same; if either
// stat fails the answer is false.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first = {}, second = {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

TRecordedRun ReadRecord(const std::string& option, const std::string& path, const char* missing) {
  try {
    return ReadRunRecord(path);
  } catch (const Exception& e) {
    throw EUsageError(option + " \"" + path + "\": " + missing + " (" + e.what() + ")");
  }
}

std::vector<TRecordedOption> RecordedOptions(const TRecordedRun& recorded) {
  std::vector<TRecordedOption> options;
  const TStudyPlan study = StudyPlanOf(recorded.Study);
  // A study without a server class cannot be run again; the EJsonError sends it down the
  // damaged-record path of the overload below.
  if (study.ServerClass.empty()) throw EJsonError(0, "the study names no server class");
  // text.size() > 5 means something follows "list:", so commas go only between values: {1, 2}
  // gives "list:1,2".
  const auto list = [](const std::vector<double>& values) {
    std::string text = "list:";
    for (const double v : values) {
      if (text.size() > 5) text += ',';
      text += ValueText(v);
    }
    return text;
  };
  // Starting from 0, each step asks FindLoopOrder for the row after the current row's Order, until
  // it returns a negative row.
  for (int row = FindLoopOrder(study.Vars, 0); row >= 0; row = FindLoopOrder(study.Vars, study.Vars[row].Order)) {
    const TLoopVar& v = study.Vars[static_cast<size_t>(row)];
    const std::vector<double>& values = study.Design.Values[static_cast<size_t>(row)];
    // A row with recorded values returns as list:, otherwise as START:END:COUNT, so a geom: range
    // comes back as its list of values.
    options.push_back({"design", "--var=" + v.Name + "=" +
                                     (!values.empty() ? list(values)
                                                      : ValueText(v.Start) + ":" + ValueText(v.End) + ":" +
                                                            ValueText(static_cast<double>(v.Count)))});
    // Each row zipped with this one follows it as an explicit list plus a --zip naming both.
    for (int zipped = 0; zipped < LoopVarCount; ++zipped)
      if (study.Design.ZipWith[static_cast<size_t>(zipped)] == row) {
        const std::string& name = study.Vars[static_cast<size_t>(zipped)].Name;
        options.push_back({"design", "--var=" + name + "=" + list(study.Design.Values[static_cast<size_t>(zipped)])});
        options.push_back({"design", "--zip=" + v.Name + "," + name});
      }
  }
  if (!study.Design.Where.empty()) options.push_back({"design", "--where=" + study.Design.Where});
  for (const std::string& text : study.Setup) {
    // For --set=NAME=VALUE the kind comes from the name between the sixth character and the next
    // '='; other setup texts take the part before their first '=' as kind.
    if (text.rfind("--set=", 0) == 0) {
      const auto eq = text.find('=', 6);
      options.push_back({SetKind(text.substr(6, eq - 6)), text});
    } else {
      options.push_back({text.substr(0, text.find('=')), text});
    }
  }
  // The decimal separator is always written out; the field separator is written only when it is
  // not ", ".
  options.push_back({"--decimal-separator", "--decimal-separator=" + std::string(1, study.DecimalSeparator)});
  if (study.FieldSeparator != ", ")
    options.push_back({"--field-separator", "--field-separator=" + study.FieldSeparator});
  options.push_back({"--class", "--class=" + study.ServerClass});
  return options;
}

// The options of the record's study; a record whose study cannot be read as them is damaged.
std::vector<TRecordedOption> RecordedOptions(const std::string& option, const std::string& path,
                                             const TRecordedRun& recorded) {
  try {
    return RecordedOptions(recorded);
  } catch (const EJsonError& e) {
    throw EUsageError(option + " \"" + path + "\": the run record is damaged (" + e.what() + ")");
  }
}

}  // namespace

TRecordedCommandLine ResumeCommandLine(const std::string& option, const std::string& path, int argc,
                                       const char* const* argv) {
  const TRecordedRun recorded = ReadRecord(option, path, "no run to continue");
  TRecordedCommandLine line;
  line.Fingerprint = recorded.Fingerprint;
  // argv[0] leads so that the line parses as a full command line.
  line.Recorded = {argv[0]};
  for (const TRecordedOption& recordedOption : RecordedOptions(option, path, recorded))
    line.Recorded.push_back(recordedOption.Text);
  // A part of a sharded sweep continues as the same part.
  if (recorded.State.ShardCount > 0)
    line.Recorded.push_back("--shard=" + std::to_string(recorded.State.ShardIndex + 1) + "/" +
                            std::to_string(recorded.State.ShardCount));
  // The arguments given now follow every recorded option. A sharded part is recorded with a
  // zero-based ShardIndex, so index 0 of 4 becomes --shard=1/4.
  line.Options = line.Recorded;
  for (int i = 1; i < argc; ++i) line.Options.push_back(argv[i]);
  return line;
}

TRecordedCommandLine LikeCommandLine(const TSweepArgs& given, int argc, const char* const* argv) {
  const std::string& path = *given.Like;
  const TRecordedRun recorded = ReadRecord("--like", path, "no recorded study");
  // Compared as text first, then by file identity, so a link or relative path to the record is
  // also refused.
  if (given.Output == path || SameFile(given.Output, path))
    throw EUsageError("--like \"" + path + "\": --output names that file; give the new run a file of its own");
  // The kinds of options given here, and the options themselves, as the record would name them.
  std::vector<std::pair<std::string, std::string>> givenOptions;
  for (int i = 1; i < argc; ++i) {
    TOptionText text = SplitOption(argv[i]);
    const TSweepFlag* flag = FindSweepFlag(text.Option);
    if (!flag) continue;  // the parse that follows names it
    // A value-taking flag without an inline value consumes the next argument, so that argument is
    // not read again as an option.
    if (flag->Value && !text.Inline && i + 1 < argc) text.Value = argv[++i];
    std::string kind = flag->Long;
    if (kind == "--var" || kind == "--zip" || kind == "--where") kind = "design";
    if (kind == "--set") kind = SetKind(text.Value.substr(0, text.Value.find('=')));
    // --on-error and --timeout share one kind, so giving either drops all recorded policy options,
    // including the --local added with a recorded timeout.
    if (kind == "--on-error" || kind == "--timeout") kind = "policy";
    givenOptions.emplace_back(kind, std::string(flag->Long) + (flag->Value ? "=" + text.Value : ""));
  }
  const auto givenKind = [&](const std::string& kind) {
    return std::any_of(givenOptions.begin(), givenOptions.end(), [&](const auto& o) { return o.first == kind; });
  };
  std::vector<TRecordedOption> recordedOptions = RecordedOptions("--like", path, recorded);
  // The policy is recorded only when it differs from "stop".
  if (recorded.State.Policy != "stop") recordedOptions.push_back({"policy", "--on-error=" + recorded.State.Policy});
  if (recorded.State.TimeoutSeconds > 0) {
    recordedOptions.push_back({"policy", "--timeout=" + ValueText(recorded.State.TimeoutSeconds)});
    recordedOptions.push_back({"policy", "--local"});  // a timeout bounds local servers only
  }
  TRecordedCommandLine line;
  line.Fingerprint = recorded.Fingerprint;
  line.Recorded = {argv[0]};
  line.Options = {argv[0]};
  for (const TRecordedOption& o : recordedOptions) {
    line.Recorded.push_back(o.Text);
    // A swept input is set by no --set; a design given here drops the recorded --set of what it sweeps.
    bool sweptNow = false;
    // A recorded --set of an input is dropped when a --var given now sweeps that input; a recorded
    // --set=Air Velocity=3 and a given --var=Air Velocity=1:5:10 have the same SetKind.
    if (o.Kind.rfind("--set=", 0) == 0 && givenKind("design"))
      for (const auto& [kind, text] : givenOptions)
        if (kind == "design" && text.rfind("--var=", 0) == 0 &&
            SetKind(text.substr(6, text.find('=', 6) - 6)) == o.Kind)
          sweptNow = true;
    // Recorded options overridden by a given kind go to Replaced; the rest stay in Options, ahead
    // of the given arguments.
    if (givenKind(o.Kind) || sweptNow)
      line.Replaced.push_back(o.Text);
    else
      line.Options.push_back(o.Text);
  }
  // The given arguments follow the kept recorded options unchanged.
  for (int i = 1; i < argc; ++i) line.Options.push_back(argv[i]);
  // What the new run was given beyond the record: everything that shapes its study or its server.
  for (const auto& [kind, text] : givenOptions)
    if (kind != "--like" && kind != "--output" && kind != "--quiet" && kind != "--jobs" && kind != "--continue")
      line.Given.push_back(text);
  return line;
}
