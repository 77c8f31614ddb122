/*
 * Turns keltsweep's argument list into a TSweepArgs in one pass over argv, then checks what needs
 * the whole line: zips are paired once every --var is read, --set is refused on a swept variable,
 * and the point count must fit. --like always, and --resume or --retry-failed when no study option
 * was given, make the parser build a new option list from the run record and parse it again
 * through ParseOptionList. Before that, the record's study is parsed alone so that its faults are
 * blamed on the record. A non-empty fingerprint marks the second pass, so --like is not expanded
 * twice.
 */
#include "cli/SweepArgsParser.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cli/OptionValues.h"
#include "cli/RecordedStudy.h"
#include "cli/SweepOptions.h"
#include "server/KeltCoilIds.h"
#include "sweep/PointFilter.h"
#include "sweep/SweepGrid.h"

namespace {

// Declared ahead because ParseOptionList and ParseSweepArgsLike call each other for the second
// pass.
TSweepArgs ParseSweepArgsLike(int argc, const char* const* argv, const std::string& likeFingerprint);

// Parses a built option list as if it were argv; options[0] stands where the program name would
// and is never read, since the parse starts at index 1.
TSweepArgs ParseOptionList(const std::vector<std::string>& options, const std::string& likeFingerprint) {
  // The pointers borrow the strings of options, which must outlive the parse.
  std::vector<const char*> pointers;
  for (const std::string& option : options) pointers.push_back(option.c_str());
  return ParseSweepArgsLike(static_cast<int>(pointers.size()), pointers.data(), likeFingerprint);
}

// A record's own study read alone: what is wrong with it is the record's
// fault, not the user's options.
void CheckRecordedStudy(const std::string& option, const std::string& path, const std::vector<std::string>& recorded) {
  // The parsed result is dropped; only whether the parse throws matters here.
  try {
    (void)ParseOptionList(recorded, {});
  } catch (const EUsageError& e) {
    // A message reads, for example: --like "a.csv": the run record is damaged: its study cannot be
    // run (followed by the parser's own message).
    throw EUsageError(option + " \"" + path + "\": the run record is damaged: its study cannot be run (" + e.what() +
                      ")");
  }
}

// A zip pairs the second variable's values with the first's level: the
// second forms no level of its own.
void PairZips(TSweepArgs& args, const std::vector<std::string>& zips) {
  for (const std::string& zip : zips) {
    // The text is split at its first comma; the part before names the first variable, the rest the
    // second.
    const auto comma = zip.find(',');
    if (comma == std::string::npos) throw EUsageError("--zip \"" + zip + "\": expected NAME1,NAME2");
    const int first = VariableOf("--zip", zip.substr(0, comma));
    const int second = VariableOf("--zip", zip.substr(comma + 1));
    TLoopVar& a = args.Vars[first];
    TLoopVar& b = args.Vars[second];
    // References are taken before this check, but they are only used after it passes.
    if (first == second) throw EUsageError("--zip \"" + zip + "\": a variable cannot be paired with itself");
    if (a.Order <= 0 || b.Order <= 0)
      throw EUsageError("--zip \"" + zip + "\": both variables need a --var of their own values");
    // A variable already paired as a second, or already leading a zip, cannot become a second; a
    // first variable may still lead several zips.
    if (args.Design.ZipWith[first] >= 0 || args.Design.ZipWith[second] >= 0 ||
        std::find(args.Design.ZipWith.begin(), args.Design.ZipWith.end(), second) != args.Design.ZipWith.end())
      throw EUsageError("--zip \"" + zip + "\": a variable is in one zip at most");
    if (a.Count != b.Count)
      throw EUsageError("--zip \"" + zip + "\": " + a.Name + " has " + std::to_string(a.Count) + " values and " +
                        b.Name + " " + std::to_string(b.Count) + "; a zip pairs them one by one");
    // The second keeps one value per level of the first: when no design values are stored for it,
    // they are filled from its range.
    std::vector<double>& values = args.Design.Values[static_cast<size_t>(second)];
    if (values.empty())
      for (int32_t i = 0; i < b.Count; ++i) values.push_back(LoopValue(b, i));
    // Closes the gap the second leaves in the orders: with A=1, B=2 and C=3, zipping A,B leaves
    // A=1, C=2 and B at 0, not swept on its own.
    for (TLoopVar& v : args.Vars)
      if (v.Order > b.Order) --v.Order;
    b.Order = 0;
    b.Checked = false;
    args.Design.ZipWith[second] = first;
  }
}

// What an option that takes no value switches on; null for an option that takes one.
bool* SwitchOf(TSweepArgs& args, const std::string& option) {
  if (option == "--help") return &args.Help;
  if (option == "--version") return &args.Version;
  if (option == "--quiet") return &args.Quiet;
  if (option == "--local") return &args.LocalOnly;
  if (option == "--continue") return &args.Continue;
  return nullptr;
}

// The parse itself; with a fingerprint, the recorded options of --like are in argv already.
TSweepArgs ParseSweepArgsLike(int argc, const char* const* argv, const std::string& likeFingerprint) {
  TSweepArgs args;
  args.LikeFingerprint = likeFingerprint;
  // With no --class, the bundled coil class is used.
  args.Class = CLASS_KeltCoil;
  bool anyVar = false;
  bool outputGiven = false;
  std::vector<std::string> zips;
  // Marks each variable named by a --var, so a second --var of the same name is refused.
  bool swept[LoopVarCount] = {};
  for (int i = 1; i < argc; ++i) {
    const TOptionText argument = SplitOption(argv[i]);
    std::string option = argument.Option;
    // A value comes inline ("--output=r.csv") or as the next argument, which is then consumed by
    // advancing i.
    auto takeValue = [&]() -> std::string {
      if (argument.Inline) return argument.Value;
      if (i + 1 >= argc) throw EUsageError(option + ": a value is missing");
      return argv[++i];
    };
    auto takeFile = [&] {
      std::string file = takeValue();
      if (file.empty()) throw EUsageError(option + ": the file name is empty");
      return file;
    };
    auto noValue = [&] {
      if (argument.Inline) throw EUsageError(option + ": takes no value");
    };
    // Short names stand for their long ones; anything not in the table is refused.
    const TSweepFlag* flag = FindSweepFlag(option);
    if (!flag) throw EUsageError("\"" + std::string(argv[i]) + "\": unknown argument");
    // From here on only long names are compared, whether the user typed the short or the long
    // form.
    option = flag->Long;

    if (bool* on = SwitchOf(args, option)) {
      noValue();
      *on = true;
    } else if (option == "--resume") {
      args.Resume = takeFile();
    } else if (option == "--like") {
      args.Like = takeFile();
    } else if (option == "--shard") {
      const std::string text = takeValue();
      const auto slash = text.find('/');
      int64_t k = 0, n = 0;
      if (slash == std::string::npos || !ReadNumber(text.substr(0, slash), k) ||
          !ReadNumber(text.substr(slash + 1), n) || n < 1 || n > 100000 || k < 1 || k > n)
        throw EUsageError("--shard \"" + text + "\": expected K/N, 1 <= K <= N <= 100000");
      // For example, "3/8" gives ShardIndex 2 and ShardCount 8.
      args.ShardIndex = static_cast<int>(k - 1);
      args.ShardCount = static_cast<int>(n);
    } else if (option == "--shards") {
      const std::string text = takeValue();
      int64_t n = 0;
      if (!ReadNumber(text, n) || n < 1 || n > 100000)
        throw EUsageError("--shards \"" + text + "\": expected a count from 1 to 100000");
      args.Shards = static_cast<int>(n);
    } else if (option == "--retry-failed") {
      args.RetryFailed = takeFile();
    } else if (option == "--on-error") {
      const std::string text = takeValue();
      args.OnError = ReadPolicy(text);
    } else if (option == "--timeout") {
      const std::string text = takeValue();
      double seconds = 0;
      if (!ReadReal(text, seconds) || seconds <= 0 || seconds > 86400)
        throw EUsageError("--timeout \"" + text + "\": expected seconds, more than 0 and at most 86400");
      // Rounded up so that a small positive time never becomes 0, which means no limit: 0.0004 s
      // gives 0.4 ms, and the ceiling makes it 1 ms.
      args.Timeout = std::chrono::milliseconds(static_cast<int64_t>(std::ceil(seconds * 1000)));
    } else if (option == "--var") {
      args.StudyGiven = true;
      const std::string text = takeValue();
      // NamedInput yields the variable's index and the range text after its name.
      const auto [index, range] = NamedInput("--var", text, "NAME=START:END:COUNT");
      if (swept[index])
        throw EUsageError("--var \"" + text + "\": " + DefaultLoopVars()[index].Name + " is swept twice");
      const TSweptRange values = ReadSweptRange(text, range);
      args.Design.Values[static_cast<size_t>(index)] = values.Values;
      // The first --var clears the orders and checks of the default table, so only variables named
      // by --var are swept.
      if (!anyVar) {
        for (TLoopVar& v : args.Vars) {
          v.Order = 0;
          v.Checked = false;
        }
        anyVar = true;
      }
      // Each --var gets the level above the highest so far, so levels follow the command line's
      // order: the first --var gets 1, the second 2.
      int32_t order = 0;
      for (const TLoopVar& v : args.Vars) order = std::max(order, v.Order);
      TLoopVar& var = args.Vars[index];
      var.Start = values.Start;
      var.End = values.End;
      var.Count = static_cast<int32_t>(values.Count);
      var.Order = order + 1;
      var.Checked = true;
      swept[index] = true;
    } else if (option == "--zip") {
      args.StudyGiven = true;
      zips.push_back(takeValue());
    } else if (option == "--where") {
      args.StudyGiven = true;
      args.Design.Where = takeValue();
      // The filter text is only validated here, and a syntax error is reported under --where; the
      // text itself is what the design keeps.
      try {
        (void)TPointFilter::Parse(args.Design.Where);
      } catch (const EFilterSyntax& e) {
        throw EUsageError("--where \"" + args.Design.Where + "\": " + e.what());
      }
    } else if (option == "--output") {
      args.Output = takeFile();
      outputGiven = true;
    } else if (option == "--decimal-separator") {
      args.StudyGiven = true;
      const std::string text = takeValue();
      if (text != "." && text != ",") throw EUsageError("--decimal-separator \"" + text + "\": expected . or ,");
      // text is "." or "," by now, so it has exactly one character.
      args.DecimalSeparator = text[0];
    } else if (option == "--field-separator") {
      args.StudyGiven = true;
      const std::string text = takeValue();
      if (text != ";" && text != ", ")
        throw EUsageError("--field-separator \"" + text + "\": expected \";\" (or \", \", the default)");
      args.FieldSeparator = text;
    } else if (option == "--class") {
      args.StudyGiven = true;
      const std::string text = takeValue();
      const std::optional<GUID> clsid = StringToGUID(text);
      if (!clsid)
        throw EUsageError("--class \"" + text + "\": not a class identifier {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}");
      args.Class = *clsid;
    } else if (option == "--model") {
      args.StudyGiven = true;
      // Setup steps keep their command-line order; a model step carries no input index (-1) and no
      // value.
      args.Setup.push_back({TSetupStep::TKind::skModel, takeValue(), -1, 0});
    } else if (option == "--set") {
      args.StudyGiven = true;
      const std::string text = takeValue();
      const auto [index, value] = NamedInput("--set", text, "NAME=VALUE");
      double number = 0;
      if (!ReadReal(value, number)) throw EUsageError("--set \"" + text + "\": VALUE is not a number");
      args.Setup.push_back({TSetupStep::TKind::skInput, {}, index, number});
    } else if (option == "--jobs") {
      const std::string text = takeValue();
      int64_t jobs = 0;
      if (!ReadNumber(text, jobs) || jobs < 1 || jobs > 256)
        throw EUsageError(option + " \"" + text + "\": expected a whole number from 1 to 256");
      args.Jobs = static_cast<int>(jobs);
    } else {
      throw EUsageError("\"" + std::string(argv[i]) + "\": unknown argument");
    }
  }
  // Done after the loop because a zip needs both variables' counts and orders, wherever the --var
  // options stand.
  PairZips(args, zips);
  // Checked after the loop too, so a --set is refused whether it comes before or after the --var
  // that sweeps its input.
  for (const TSetupStep& step : args.Setup)
    if (step.Kind == TSetupStep::TKind::skInput && args.Vars[step.Input].Order > 0)
      throw EUsageError("--set \"" + args.Vars[step.Input].Name +
                        "\": the variable is swept; --set is for an input that is not");
  try {
    // Called only for its exception: any Exception here is taken to mean the point count
    // overflowed.
    LoopPointCount(args.Vars);
  } catch (const Exception&) {
    throw EUsageError("--var: the sweep has more than 2147483647 points; use fewer points or variables");
  }
  if (args.Resume && args.RetryFailed) throw EUsageError("--retry-failed: not with --resume (one run at a time)");
  if (args.Like && (args.Resume || args.RetryFailed))
    throw EUsageError("--like: not with --resume or --retry-failed (they continue FILE's own run)");
  // An empty fingerprint means this is the first pass; the second pass carries one and returns
  // through the normal path below.
  if (args.Like && args.LikeFingerprint.empty()) {
    const TRecordedCommandLine like = LikeCommandLine(args, argc, argv);
    CheckRecordedStudy("--like", *args.Like, like.Recorded);
    // Read once more with the recorded options in front; the fingerprint says they are there.
    TSweepArgs likeArgs = ParseOptionList(like.Options, like.Fingerprint);
    // These lists come from the first pass's reading of the record and are copied onto the
    // reparsed result.
    likeArgs.LikeReplaced = like.Replaced;
    likeArgs.LikeGiven = like.Given;
    return likeArgs;
  }
  // --resume and --retry-failed were refused together above, so at most one of them is handled
  // here.
  for (const auto& [option, file] : {std::pair{"--resume", args.Resume}, {"--retry-failed", args.RetryFailed}}) {
    if (!file) continue;
    // An explicit --output must name the run's own file, because results go back into that file.
    if (outputGiven && args.Output != *file)
      throw EUsageError(std::string(option) + " \"" + *file + "\": --output names another file");
    args.Output = *file;
    // Without study options, the study comes from the record: the record's options are parsed
    // again together with the others.
    if (!args.StudyGiven) {
      const TRecordedCommandLine resume = ResumeCommandLine(option, *file, argc, argv);
      CheckRecordedStudy(option, *file, resume.Recorded);
      return ParseOptionList(resume.Options, {});
    }
  }
  return args;
}

}  // namespace

// The public entry starts with no fingerprint, so --like is expanded.
TSweepArgs ParseSweepArgs(int argc, const char* const* argv) { return ParseSweepArgsLike(argc, argv, {}); }
