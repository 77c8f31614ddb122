/*
 * Turns keltsweep's command line into TSweepArgs from the one SweepFlags table that also feeds the
 * usage text. It then turns that result into what a run needs: shard file names, a shard chosen
 * from Slurm or Kubernetes variables, provenance and study entries for the run record, and a
 * factory of set-up coil servers. For --resume and --retry-failed without study options, and for
 * --like, the parse reads the run record and rewrites its study as option texts (RecordedOptions).
 * It parses those alone, so that a bad record is blamed on the record, then parses them again with
 * the user's options behind them.
 */
#include "cli/SweepArgs.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "server/CoKeltCoil.h"
#include "server/KeltCoilIds.h"
#include "support/QzVerInfo.h"
#include "sweep/PointFilter.h"
#include "sweep/SweepGrid.h"

// Every option, once: the parser takes these and no other, and the usage is
// written from them (a test holds the manual page to them too).
const std::vector<TSweepFlag> SweepFlags = {
    {"--var", nullptr, "\"NAME=START:END:COUNT\"",
     "a swept variable, outermost first; NAME is one of \"Air Velocity\",\n\"Dry Bulb On\", \"Wet Bulb On\", "
     "\"Discharge\" (any case); also NAME=list:V1,V2,...\n(values as given) and NAME=geom:START:END:COUNT "
     "(geometric steps);\nwithout --var the window's default table"},
    {"--zip", nullptr, "\"NAME1,NAME2\"",
     "pairs NAME2's values with NAME1's, point by point, as one level of\nthe nesting (equal counts)"},
    {"--where", nullptr, "\"EXPR\"",
     "keeps only the points where EXPR holds, e.g. \"WBi <= DBi\" or\n\"DBi - WBi >= 2 and Vfi > 1\" (the swept "
     "inputs Vfi, DBi, WBi, tc;\n+ - * /, comparisons, and, or, not, parentheses)"},
    {"--output", "-o", "FILE", "the results file (default Results.csv); - writes to standard output"},
    {"--decimal-separator", nullptr, ".|,", "the numbers' decimal separator (default: the locale's)"},
    {"--field-separator", nullptr, "\";\"",
     "fields separated by \";\" in place of \", \", a form that standard CSV\nreaders take as it is, also with , "
     "decimals"},
    {"--class", nullptr, "{CLSID}", "the server class (default the bundled coil server)"},
    {"--local", nullptr, nullptr, "use a local server (a process of its own) only"},
    {"--model", nullptr, "TEXT", "the coil model to put into the server before the run"},
    {"--set", nullptr, "\"NAME=VALUE\"", "an input that is not swept, set before the run"},
    {"--jobs", "-j", "N", "N server objects side by side (default 1)"},
    {"--resume", nullptr, "FILE",
     "continue the unfinished run in FILE, as its run record\n(FILE.datapackage.json) describes it; refused when the "
     "study differs"},
    {"--on-error", nullptr, "POLICY",
     "what a failed point does: stop (the default: the run ends there),\nskip (its line is written without results "
     "and the run goes on),\nretry=N (tried N times more, on a new server when its server is\ngone, then stop), or "
     "retry=N,skip; failed points are listed in\nFILE.failures.csv"},
    {"--timeout", nullptr, "SECONDS",
     "bounds the wait for a local server (a point's calls travel\ntogether): one that does not answer in time is "
     "killed and the\npoint counts as timed out (needs --local)"},
    {"--like", nullptr, "FILE",
     "run the study recorded beside FILE (its variables and design, --model\nand --set, separators, error policy and "
     "timeout) again into\n--output, e.g. on another --class; an option given replaces the\nrecorded ones of its "
     "kind, and the new record says which"},
    {"--retry-failed", nullptr, "FILE",
     "make the failed points of the finished run in FILE again and put\ntheir lines in place"},
    {"--shard", nullptr, "K/N",
     "only the K-th of N contiguous ranges of the points, into\nFILE.part-K-of-N.csv with its own record; without it, "
     "the shard of a\nSlurm job array task (SLURM_ARRAY_TASK_ID) or of a Kubernetes\nIndexed Job "
     "(JOB_COMPLETION_INDEX, with --shards N)"},
    {"--shards", nullptr, "N", "the shard count of a Kubernetes Indexed Job"},
    {"--continue", nullptr, nullptr,
     "go on with an unfinished run of the same study in the output file\nif there is one (a requeued task), else "
     "start"},
    {"--quiet", "-q", nullptr, "no progress on standard error"},
    {"--help", "-h", nullptr, "this text"},
    {"--version", "-V", nullptr, "the program's version"},
};

// Matches a name without any "=value" part against both long and short names; the pointer is into
// the static table, null for a name not in it.
const TSweepFlag* FindSweepFlag(const std::string& option) {
  for (const TSweepFlag& flag : SweepFlags)
    if (option == flag.Long || (flag.Short && option == flag.Short)) return &flag;
  return nullptr;
}

std::string SweepUsageText() {
  // Help starts at column 31 and wraps at 80, which leaves 49 characters a line for help words.
  constexpr size_t column = 31;
  std::string text =
      "Usage: keltsweep [OPTION]...\n"
      "Runs a nested sweep of the coil calculation server and writes one CSV line per\npoint.\n\n";
  for (const TSweepFlag& flag : SweepFlags) {
    // Options with no short name get four spaces in place of "-o, ", so every long name starts at
    // the same column.
    std::string name = std::string("  ") + (flag.Short ? std::string(flag.Short) + ", " : "    ") + flag.Long;
    if (flag.Value) name += std::string(" ") + flag.Value;
    // Example: "  -o, --output FILE" is 19 characters, so 12 spaces bring its help to column 31; "
    // --var \"NAME=START:END:COUNT\"" is 34 characters, too long, so its help starts on the next
    // line at column 31.
    name += name.size() + 1 < column ? std::string(column - name.size(), ' ') : "\n" + std::string(column, ' ');
    // The help wrapped at 80 columns, every line after the first at the column.
    std::string help, line;
    std::string words = flag.Help;
    // The table's own line breaks are turned into spaces and the text is wrapped anew, so they do
    // not shape this output.
    std::replace(words.begin(), words.end(), '\n', ' ');
    for (size_t from = 0; from < words.size();) {
      size_t to = words.find(' ', from);
      if (to == std::string::npos) to = words.size();
      const std::string word = words.substr(from, to - from);
      // A word moves to a new line when the column, the line so far, a space and the word would
      // pass 80; the first word of a line is never moved, so a word longer than 49 characters
      // overflows.
      if (!line.empty() && column + line.size() + 1 + word.size() > 80) {
        help += line + "\n" + std::string(column, ' ');
        line.clear();
      }
      // Empty words, from doubled spaces, are skipped.
      if (!word.empty()) line += (line.empty() ? "" : " ") + word;
      from = to + 1;
    }
    help += line;
    text += name + help + "\n";
  }
  text +=
      "\n"
      "  keltsweep merge PART... --output FILE\n"
      "                               joins the finished shards of a sweep\n"
      "  keltsweep plan --slurm --shards N [--max-parallel M] [OPTION]...\n"
      "                               writes a script that submits the sweep as a Slurm\n"
      "                               job array of N shards and their merge\n"
      "  keltsweep compare A B [--tolerance [COLUMN=]VALUE[%]]... [--report OUT.csv]\n"
      "                               matches two results files' points by their inputs\n"
      "                               and compares their results; exit 0 within\n"
      "                               tolerance, 1 beyond, 2 not comparable, 3 unreadable\n"
      "\n"
      "A second SIGINT or SIGTERM while the server does not answer kills it and ends at\nonce.\n"
      "\n"
      "Exit status: 0 finished, 1 finished with flagged or skipped points, 2 usage\n"
      "error (also a resume refused, a value or model the server refuses), 3 server or\n"
      "file failure, 129/130/143 stopped by SIGHUP/SIGINT/SIGTERM (lines kept).\n";
  return text;
}

// Declared ahead because ParseSweepArgsLike calls them; each reads a run record and calls the
// parse again with the record's options in argv.
TSweepArgs ParseWithRecordedStudy(const std::string& option, const std::string& path, int argc,
                                  const char* const* argv);
TSweepArgs ParseLikeStudy(const TSweepArgs& given, int argc, const char* const* argv);
// The parse itself; with a fingerprint, the recorded options of --like are in argv already.
TSweepArgs ParseSweepArgsLike(int argc, const char* const* argv, const std::string& likeFingerprint);

namespace {

// Strips spaces and tabs only; all-blank text becomes empty.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Accepts only when from_chars consumes the whole trimmed text, so "12x" and "" fail while " 12 "
// reads 12. from_chars takes no leading '+', and an out-of-range value fails with an error code
// instead of wrapping.
template <class T>
bool ReadNumber(const std::string& text, T& value) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  const char* end = t.data() + t.size();
  const auto [ptr, ec] = std::from_chars(t.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// from_chars reads "nan" and "inf" as doubles. NaN is refused because value == value is false for
// it, and both infinities are refused by name, so every real option ends up finite.
bool ReadReal(const std::string& text, double& value) {
  return ReadNumber(text, value) && value == value && value != std::numeric_limits<double>::infinity() &&
         value != -std::numeric_limits<double>::infinity();
}

// Takes stop, skip, retry=N or retry=N,skip. A ",skip" suffix is peeled first; if what remains is
// not a retry, it becomes "?", which matches nothing, so "stop,skip" is refused. Example:
// "retry=3,skip" sets Skip and leaves "retry=3", and Retries becomes 3. The size test above 5
// keeps ",skip" alone from being peeled to nothing.
TErrorPolicy ReadPolicy(const std::string& text) {
  TErrorPolicy policy;
  std::string rest = text;
  if (rest.size() > 5 && rest.compare(rest.size() - 5, 5, ",skip") == 0) {
    policy.Skip = true;
    rest.resize(rest.size() - 5);
    if (rest.rfind("retry=", 0) != 0) rest = "?";
  }
  int64_t retries = 0;
  if (rest == "stop" && !policy.Skip) return policy;
  if (rest == "skip" && !policy.Skip) return policy.Skip = true, policy;
  // N is read as int64_t, so a huge count fails the 1 to 100 range check instead of overflowing
  // int.
  if (rest.rfind("retry=", 0) == 0 && ReadNumber(rest.substr(6), retries) && retries >= 1 && retries <= 100) {
    policy.Retries = static_cast<int>(retries);
    return policy;
  }
  throw EUsageError("--on-error \"" + text + "\": expected stop, skip, retry=N or retry=N,skip (N from 1 to 100)");
}

// Trims the name before the lookup, so " Discharge " finds the same input. A negative index from
// FindLoopInput means unknown, and the error then lists every LoopInputs name.
int VariableOf(const std::string& option, const std::string& name) {
  const int index = FindLoopInput(Trim(name));
  if (index < 0) {
    std::string names;
    for (const TLoopInput& input : LoopInputs)
      names += std::string(names.empty() ? "" : ", ") + "\"" + input.Name + "\"";
    throw EUsageError(option + ": unknown variable \"" + name + "\" (one of " + names + ")");
  }
  return index;
}

}  // namespace

// An empty fingerprint means no --like record is in argv yet, so a --like here still has to read
// one.
TSweepArgs ParseSweepArgs(int argc, const char* const* argv) { return ParseSweepArgsLike(argc, argv, {}); }

TSweepArgs ParseSweepArgsLike(int argc, const char* const* argv, const std::string& likeFingerprint) {
  TSweepArgs args;
  args.LikeFingerprint = likeFingerprint;
  args.Class = CLASS_KeltCoil;
  bool anyVar = false;
  bool outputGiven = false;
  std::vector<std::string> zips;
  bool swept[LoopVarCount] = {};
  // Only "--" options carry an inline value: "--var=Air Velocity=1:3:3" splits at its first '='
  // into "--var" and "Air Velocity=1:3:3". A short option such as -j always takes the next
  // argument.
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    std::string value;
    bool inlineValue = false;
    if (option.rfind("--", 0) == 0) {
      const auto eq = option.find('=');
      if (eq != std::string::npos) {
        value = option.substr(eq + 1);
        option.resize(eq);
        inlineValue = true;
      }
    }
    // Without an inline value, the next argument is consumed whatever it looks like, so "--output
    // --quiet" names a file "--quiet".
    auto takeValue = [&]() -> std::string {
      if (inlineValue) return value;
      if (i + 1 >= argc) throw EUsageError(option + ": a value is missing");
      return argv[++i];
    };
    auto noValue = [&] {
      if (inlineValue) throw EUsageError(option + ": takes no value");
    };
    // Short names stand for their long ones; anything not in the table is refused.
    const TSweepFlag* flag = FindSweepFlag(option);
    if (!flag) throw EUsageError("\"" + std::string(argv[i]) + "\": unknown argument");
    // From here on only the long name is compared, so -o and --output go through one branch.
    option = flag->Long;

    if (option == "--help") {
      noValue();
      args.Help = true;
    } else if (option == "--version") {
      noValue();
      args.Version = true;
    } else if (option == "--quiet") {
      noValue();
      args.Quiet = true;
    } else if (option == "--local") {
      noValue();
      args.LocalOnly = true;
    } else if (option == "--resume") {
      // Repeating an option that takes one value keeps the last one; --var on one variable twice,
      // by contrast, is refused.
      args.Resume = takeValue();
      if (args.Resume->empty()) throw EUsageError("--resume: the file name is empty");
    } else if (option == "--like") {
      args.Like = takeValue();
      if (args.Like->empty()) throw EUsageError("--like: the file name is empty");
    } else if (option == "--shard") {
      // K is 1-based in the text and stored 0-based: "--shard=3/8" gives ShardIndex 2 and
      // ShardCount 8.
      const std::string text = takeValue();
      const auto slash = text.find('/');
      int64_t k = 0, n = 0;
      if (slash == std::string::npos || !ReadNumber(text.substr(0, slash), k) ||
          !ReadNumber(text.substr(slash + 1), n) || n < 1 || n > 100000 || k < 1 || k > n)
        throw EUsageError("--shard \"" + text + "\": expected K/N, 1 <= K <= N <= 100000");
      args.ShardIndex = static_cast<int>(k - 1);
      args.ShardCount = static_cast<int>(n);
    } else if (option == "--shards") {
      const std::string text = takeValue();
      int64_t n = 0;
      if (!ReadNumber(text, n) || n < 1 || n > 100000)
        throw EUsageError("--shards \"" + text + "\": expected a count from 1 to 100000");
      args.Shards = static_cast<int>(n);
    } else if (option == "--continue") {
      noValue();
      args.Continue = true;
    } else if (option == "--retry-failed") {
      args.RetryFailed = takeValue();
      if (args.RetryFailed->empty()) throw EUsageError("--retry-failed: the file name is empty");
    } else if (option == "--on-error") {
      const std::string text = takeValue();
      args.OnError = ReadPolicy(text);
    } else if (option == "--timeout") {
      const std::string text = takeValue();
      double seconds = 0;
      if (!ReadReal(text, seconds) || seconds <= 0 || seconds > 86400)
        throw EUsageError("--timeout \"" + text + "\": expected seconds, more than 0 and at most 86400");
      // Rounded up to whole milliseconds: "1.5" gives 1500 ms and "0.0001" gives 1 ms, never 0.
      args.Timeout = std::chrono::milliseconds(static_cast<int64_t>(std::ceil(seconds * 1000)));
    } else if (option == "--var") {
      // StudyGiven marks an option that shapes the study; --resume and --retry-failed read the
      // record's study only when no such option was given.
      args.StudyGiven = true;
      const std::string text = takeValue();
      const auto eq = text.find('=');
      if (eq == std::string::npos) throw EUsageError("--var \"" + text + "\": expected NAME=START:END:COUNT");
      const int index = VariableOf("--var", text.substr(0, eq));
      if (swept[index])
        throw EUsageError("--var \"" + text + "\": " + DefaultLoopVars()[index].Name + " is swept twice");
      std::string range = text.substr(eq + 1);
      // list:v1,v2,... and geom:START:END:COUNT give explicit values; START:END:COUNT the table's steps.
      std::vector<double> values;
      // Both prefixes are five characters long, which is why one erase(0, 5) serves both.
      const bool list = range.rfind("list:", 0) == 0, geometric = range.rfind("geom:", 0) == 0;
      if (list || geometric) range.erase(0, 5);
      double start = 0, end = 0;
      int64_t count = 0;
      // Example: "list:20,25,30" reads 20, 25 and 30 and sets Start 20, End 30, Count 3. An empty
      // entry, as in "20,,30", fails ReadReal and is reported by its 1-based position.
      if (list) {
        size_t from = 0;
        for (;;) {
          // With no comma left, substr from 'from' to npos takes the rest, and the break follows
          // that last value.
          const size_t comma = range.find(',', from);
          double value = 0;
          if (!ReadReal(range.substr(from, comma - from), value))
            throw EUsageError("--var \"" + text + "\": value " + std::to_string(values.size() + 1) + " (\"" +
                              Trim(range.substr(from, comma - from)) + "\") is not a number");
          values.push_back(value);
          if (comma == std::string::npos) break;
          from = comma + 1;
        }
        if (values.size() < 2)
          throw EUsageError("--var \"" + text + "\": a list needs two values at least (--set sets one)");
        if (values.size() > 100000) throw EUsageError("--var \"" + text + "\": a list of more than 100000 values");
        start = values.front(), end = values.back(), count = static_cast<int64_t>(values.size());
      } else {
        // The linear form leaves values empty, so only Start, End and Count describe this
        // variable.
        const char* form = geometric ? "NAME=geom:START:END:COUNT" : "NAME=START:END:COUNT";
        const auto c1 = range.find(':');
        const auto c2 = c1 == std::string::npos ? c1 : range.find(':', c1 + 1);
        // Exactly two colons are required; a third, as in "1:2:3:4", is refused.
        if (c2 == std::string::npos || range.find(':', c2 + 1) != std::string::npos)
          throw EUsageError("--var \"" + text + "\": expected " + form);
        if (!ReadReal(range.substr(0, c1), start)) throw EUsageError("--var \"" + text + "\": START is not a number");
        if (!ReadReal(range.substr(c1 + 1, c2 - c1 - 1), end))
          throw EUsageError("--var \"" + text + "\": END is not a number");
        if (!ReadNumber(range.substr(c2 + 1), count))
          throw EUsageError("--var \"" + text + "\": COUNT is not a whole number");
        // Two points at least: the step divides by COUNT - 1.
        if (count < 2) throw EUsageError("--var \"" + text + "\": COUNT must be at least 2");
        // Count is stored as int32_t, hence this bound; the whole point count is checked after the
        // loop.
        if (count > std::numeric_limits<int32_t>::max())
          throw EUsageError("--var \"" + text + "\": COUNT is too large");
        if (geometric) {
          // Ends of one sign keep end / start positive, so pow has a real result: "geom:1:100:3"
          // gives 1, 10, 100, and "geom:-1:-100:3" gives -1, -10, -100.
          if (!(start > 0 && end > 0) && !(start < 0 && end < 0))
            throw EUsageError("--var \"" + text + "\": geometric steps need START and END of one sign, neither 0");
          if (count > 100000) throw EUsageError("--var \"" + text + "\": more than 100000 geometric values");
          // The last value is END itself rather than computed, so rounding in pow cannot move the
          // end of the range.
          for (int64_t i = 0; i < count; ++i)
            values.push_back(i == count - 1 ? end
                                            : start * std::pow(end / start, static_cast<double>(i) /
                                                                                static_cast<double>(count - 1)));
        }
      }
      args.Design.Values[static_cast<size_t>(index)] = values;
      // The first --var drops the whole default table: every variable becomes unchecked with Order
      // 0, so only variables named by --var are swept.
      if (!anyVar) {
        for (TLoopVar& v : args.Vars) {
          v.Order = 0;
          v.Checked = false;
        }
        anyVar = true;
      }
      // Each --var gets the Order after the highest so far, so the first --var given gets 1, the
      // second 2, and so on.
      int32_t order = 0;
      for (const TLoopVar& v : args.Vars) order = std::max(order, v.Order);
      TLoopVar& var = args.Vars[index];
      var.Start = start;
      var.End = end;
      var.Count = static_cast<int32_t>(count);
      var.Order = order + 1;
      var.Checked = true;
      swept[index] = true;
    } else if (option == "--zip") {
      args.StudyGiven = true;
      // Zips are only collected here and applied after the loop, when every --var is known, so
      // --zip may come before the --var options it names.
      zips.push_back(takeValue());
    } else if (option == "--where") {
      args.StudyGiven = true;
      args.Design.Where = takeValue();
      // The filter is parsed only to report a syntax error now, as a usage error naming the
      // expression; the parsed result is discarded. A later --where replaces an earlier one.
      try {
        (void)TPointFilter::Parse(args.Design.Where);
      } catch (const EFilterSyntax& e) {
        throw EUsageError("--where \"" + args.Design.Where + "\": " + e.what());
      }
    } else if (option == "--output") {
      args.Output = takeValue();
      outputGiven = true;
      if (args.Output.empty()) throw EUsageError(option + ": the file name is empty");
    } else if (option == "--decimal-separator") {
      args.StudyGiven = true;
      const std::string text = takeValue();
      if (text != "." && text != ",") throw EUsageError("--decimal-separator \"" + text + "\": expected . or ,");
      // Only "." or "," reach here, so text[0] is the separator character.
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
      // Setup steps keep their command-line order, with --model and --set interleaved, and
      // ApplySetup replays them in that order.
      args.Setup.push_back({TSetupStep::TKind::skModel, takeValue(), -1, 0});
    } else if (option == "--set") {
      args.StudyGiven = true;
      const std::string text = takeValue();
      const auto eq = text.find('=');
      if (eq == std::string::npos) throw EUsageError("--set \"" + text + "\": expected NAME=VALUE");
      const int index = VariableOf("--set", text.substr(0, eq));
      double number = 0;
      if (!ReadReal(text.substr(eq + 1), number)) throw EUsageError("--set \"" + text + "\": VALUE is not a number");
      // Only the input index and the value are stored; the check against swept inputs waits until
      // after the loop, so --set may come before a --var.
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
  // A zip pairs the second variable's values with the first's level: the
  // second forms no level of its own.
  for (const std::string& zip : zips) {
    const auto comma = zip.find(',');
    if (comma == std::string::npos) throw EUsageError("--zip \"" + zip + "\": expected NAME1,NAME2");
    const int first = VariableOf("--zip", zip.substr(0, comma));
    const int second = VariableOf("--zip", zip.substr(comma + 1));
    TLoopVar& a = args.Vars[first];
    TLoopVar& b = args.Vars[second];
    if (first == second) throw EUsageError("--zip \"" + zip + "\": a variable cannot be paired with itself");
    // Order 0 here means the variable has no --var of its own, or is already the second of an
    // earlier zip.
    if (a.Order <= 0 || b.Order <= 0)
      throw EUsageError("--zip \"" + zip + "\": both variables need a --var of their own values");
    // ZipWith holds, for each variable, the index it is zipped onto, negative for none. This
    // refuses a variable that already follows another, and a second that an earlier zip has
    // already paired something onto.
    if (args.Design.ZipWith[first] >= 0 || args.Design.ZipWith[second] >= 0 ||
        std::find(args.Design.ZipWith.begin(), args.Design.ZipWith.end(), second) != args.Design.ZipWith.end())
      throw EUsageError("--zip \"" + zip + "\": a variable is in one zip at most");
    if (a.Count != b.Count)
      throw EUsageError("--zip \"" + zip + "\": " + a.Name + " has " + std::to_string(a.Count) + " values and " +
                        b.Name + " " + std::to_string(b.Count) + "; a zip pairs them one by one");
    std::vector<double>& values = args.Design.Values[static_cast<size_t>(second)];
    // A linear --var left values empty. They are filled from LoopValue over Count steps, because
    // the zipped variable stops being a level and the design keeps its values as a list.
    if (values.empty())
      for (int32_t i = 0; i < b.Count; ++i) values.push_back(LoopValue(b, i));
    // Orders above the removed one move down, so the remaining levels stay numbered from 1 without
    // gaps.
    for (TLoopVar& v : args.Vars)
      if (v.Order > b.Order) --v.Order;
    b.Order = 0;
    b.Checked = false;
    args.Design.ZipWith[second] = first;
  }
  for (const TSetupStep& step : args.Setup)
    if (step.Kind == TSetupStep::TKind::skInput && args.Vars[step.Input].Order > 0)
      throw EUsageError("--set \"" + args.Vars[step.Input].Name +
                        "\": the variable is swept; --set is for an input that is not");
  // LoopPointCount's result is discarded; any Exception it raises is reported as more points than
  // 2147483647.
  try {
    LoopPointCount(args.Vars);
  } catch (const Exception&) {
    throw EUsageError("--var: the sweep has more than 2147483647 points; use fewer points or variables");
  }
  if (args.Resume && args.RetryFailed) throw EUsageError("--retry-failed: not with --resume (one run at a time)");
  if (args.Like && (args.Resume || args.RetryFailed))
    throw EUsageError("--like: not with --resume or --retry-failed (they continue FILE's own run)");
  // The second pass from ParseLikeStudy carries the record's fingerprint, so it does not come back
  // here.
  if (args.Like && args.LikeFingerprint.empty()) return ParseLikeStudy(args, argc, argv);
  // The check above leaves at most one of the two set. The output defaults to FILE itself, and an
  // --output naming another path is refused, compared as text.
  for (const auto& [option, file] : {std::pair{"--resume", args.Resume}, {"--retry-failed", args.RetryFailed}}) {
    if (!file) continue;
    if (outputGiven && args.Output != *file)
      throw EUsageError(std::string(option) + " \"" + *file + "\": --output names another file");
    args.Output = *file;
    // The record's options always include --decimal-separator and --class, and both set
    // StudyGiven, so the second parse returns below instead of reading the record again.
    if (!args.StudyGiven) return ParseWithRecordedStudy(option, *file, argc, argv);
  }
  return args;
}

namespace {

// A recorded study as the options that make it, each with its kind: "design"
// (--var, --zip, --where), or the option's own name ("--set" with its input:
// "--set=Dry Bulb On").
struct TRecordedOption {
  // For a --set, Kind is "--set=" followed by the input's index from FindLoopInput, so a given
  // --set and a recorded --set of the same input match by index.
  std::string Kind;
  std::string Text;
};

// Compares device and inode, so two paths to one file match. If either path cannot be stat'ed, for
// example an output not yet written, the result is false.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first = {}, second = {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Reads the record's study JSON back into option texts. Each swept entry, in record order, becomes
// a --var, written as a list when it has values and as START:END:COUNT otherwise, so the nesting
// order is kept. A zipped partner becomes a list --var followed by the --zip that pairs it.
std::vector<TRecordedOption> RecordedOptions(const TRecordedRun& recorded) {
  std::vector<TRecordedOption> options;
  const TJsonValue& study = recorded.Study;
  // Writes "list:" and then the values through ValueText; the size test above 5 puts a comma
  // before every value but the first.
  const auto list = [](const TJsonValue& values) {
    std::string text = "list:";
    for (const TJsonValue& v : values.AsArray()) {
      if (text.size() > 5) text += ',';
      text += ValueText(v.AsNumber());
    }
    return text;
  };
  for (const TJsonValue& v : study["swept"].AsArray()) {
    options.push_back(
        {"design", "--var=" + v["name"].AsString() + "=" +
                       (v.Has("values") ? list(v["values"])
                                        : ValueText(v["start"].AsNumber()) + ":" + ValueText(v["end"].AsNumber()) +
                                              ":" + ValueText(v["count"].AsNumber()))});
    if (v.Has("zip")) {
      options.push_back({"design", "--var=" + v["zip"]["name"].AsString() + "=" + list(v["zip"]["values"])});
      options.push_back({"design", "--zip=" + v["name"].AsString() + "," + v["zip"]["name"].AsString()});
    }
  }
  if (study.Has("where")) options.push_back({"design", "--where=" + study["where"].AsString()});
  // Setup entries are stored as option texts (see SweepStudyInfo). An entry that does not start
  // with "--set=" takes its text up to the first '=' as Kind, so "--model=X" has kind "--model",
  // and a given --model replaces every recorded one.
  for (const TJsonValue& step : study["setup"].AsArray()) {
    const std::string& text = step.AsString();
    if (text.rfind("--set=", 0) == 0) {
      const auto eq = text.find('=', 6);
      options.push_back({"--set=" + std::to_string(FindLoopInput(text.substr(6, eq - 6))), text});
    } else {
      options.push_back({text.substr(0, text.find('=')), text});
    }
  }
  // --decimal-separator and --class are always emitted; the field separator only when the record
  // has one.
  options.push_back({"--decimal-separator", "--decimal-separator=" + study["decimalSeparator"].AsString()});
  if (study.Has("fieldSeparator"))
    options.push_back({"--field-separator", "--field-separator=" + study["fieldSeparator"].AsString()});
  options.push_back({"--class", "--class=" + study["serverClass"].AsString()});
  return options;
}

}  // namespace

TSweepArgs ParseWithRecordedStudy(const std::string& option, const std::string& path, int argc,
                                  const char* const* argv) {
  TRecordedRun recorded;
  try {
    recorded = ReadRunRecord(path);
  } catch (const Exception& e) {
    // Any failure to read the record means there is no run to continue; JSON of the wrong shape,
    // below, is reported as damage instead.
    throw EUsageError(option + " \"" + path + "\": no run to continue (" + e.what() + ")");
  }
  std::vector<std::string> options = {argv[0]};
  try {
    for (const TRecordedOption& recordedOption : RecordedOptions(recorded)) options.push_back(recordedOption.Text);
    // A part of a sharded sweep continues as the same part.
    if (recorded.State.ShardCount > 0)
      options.push_back("--shard=" + std::to_string(recorded.State.ShardIndex + 1) + "/" +
                        std::to_string(recorded.State.ShardCount));
  } catch (const EJsonError& e) {
    throw EUsageError(option + " \"" + path + "\": the run record is damaged (" + e.what() + ")");
  }
  // The record's own study first, alone: what is wrong with it is the
  // record's fault, not the user's options.
  std::vector<const char*> pointers;
  // pointers hold c_str() of the strings in options, which is not changed afterwards, so they stay
  // valid through both parses.
  for (const std::string& option : options) pointers.push_back(option.c_str());
  try {
    (void)ParseSweepArgs(static_cast<int>(pointers.size()), pointers.data());
  } catch (const EUsageError& e) {
    throw EUsageError(option + " \"" + path + "\": the run record is damaged: its study cannot be run (" + e.what() +
                      ")");
  }
  // The user's options follow the record's, including the --resume or --retry-failed itself, so
  // the second parse finds StudyGiven set and returns the combined arguments.
  for (int i = 1; i < argc; ++i) pointers.push_back(argv[i]);
  return ParseSweepArgs(static_cast<int>(pointers.size()), pointers.data());
}

TSweepArgs ParseLikeStudy(const TSweepArgs& given, int argc, const char* const* argv) {
  const std::string& path = *given.Like;
  TRecordedRun recorded;
  try {
    recorded = ReadRunRecord(path);
  } catch (const Exception& e) {
    throw EUsageError("--like \"" + path + "\": no recorded study (" + e.what() + ")");
  }
  // The output is compared both as text and, through SameFile, as a file, so a path such as
  // "./a.csv" for "a.csv" is refused as well.
  if (given.Output == path || SameFile(given.Output, path))
    throw EUsageError("--like \"" + path + "\": --output names that file; give the new run a file of its own");
  // The kinds of options given here, and the options themselves, as the record would name them.
  std::vector<std::pair<std::string, std::string>> givenOptions;
  // This scan follows the parse only far enough to learn each given option's kind. Unknown names
  // are skipped for the full parse to refuse, and a value is taken from the next argument only for
  // a flag that takes one.
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i], value;
    const auto eq = option.rfind("--", 0) == 0 ? option.find('=') : std::string::npos;
    if (eq != std::string::npos) value = option.substr(eq + 1), option.resize(eq);
    const TSweepFlag* flag = FindSweepFlag(option);
    if (!flag) continue;  // the parse that follows names it
    if (flag->Value && eq == std::string::npos && i + 1 < argc) value = argv[++i];
    std::string kind = flag->Long;
    if (kind == "--var" || kind == "--zip" || kind == "--where") kind = "design";
    // A --set's kind carries its input's index, like the recorded kinds, and --on-error and
    // --timeout share the kind "policy".
    if (kind == "--set") kind = "--set=" + std::to_string(FindLoopInput(value.substr(0, value.find('='))));
    if (kind == "--on-error" || kind == "--timeout") kind = "policy";
    givenOptions.emplace_back(kind, std::string(flag->Long) + (flag->Value ? "=" + value : ""));
  }
  const auto givenKind = [&](const std::string& kind) {
    return std::any_of(givenOptions.begin(), givenOptions.end(), [&](const auto& o) { return o.first == kind; });
  };
  std::vector<TRecordedOption> recordedOptions;
  try {
    recordedOptions = RecordedOptions(recorded);
  } catch (const EJsonError& e) {
    throw EUsageError("--like \"" + path + "\": the run record is damaged (" + e.what() + ")");
  }
  // The recorded policy is replayed only when it is not stop. A recorded timeout brings --local
  // with it, and all three share the kind "policy", so a given --on-error or --timeout also drops
  // the recorded --timeout and --local.
  if (recorded.State.Policy != "stop") recordedOptions.push_back({"policy", "--on-error=" + recorded.State.Policy});
  if (recorded.State.TimeoutSeconds > 0) {
    recordedOptions.push_back({"policy", "--timeout=" + ValueText(recorded.State.TimeoutSeconds)});
    recordedOptions.push_back({"policy", "--local"});  // a timeout bounds local servers only
  }
  {
    // The record's own study first, alone: what is wrong with it is the record's fault.
    std::vector<const char*> own = {argv[0]};
    for (const TRecordedOption& o : recordedOptions) own.push_back(o.Text.c_str());
    try {
      (void)ParseSweepArgs(static_cast<int>(own.size()), own.data());
    } catch (const EUsageError& e) {
      throw EUsageError("--like \"" + path + "\": the run record is damaged: its study cannot be run (" + e.what() +
                        ")");
    }
  }
  std::vector<std::string> options = {argv[0]};
  std::vector<std::string> replaced;
  for (const TRecordedOption& o : recordedOptions) {
    // A swept input is set by no --set; a design given here drops the recorded --set of what it sweeps.
    bool sweptNow = false;
    // Example: the record holds "--set=Dry Bulb On=25" and the user gives --var "Dry Bulb
    // On=20:30:3". The recorded --set has a kind of its own, so it is dropped here by the --var's
    // input index; otherwise the final parse would refuse a --set on a swept input.
    if (o.Kind.rfind("--set=", 0) == 0 && givenKind("design"))
      for (const auto& [kind, text] : givenOptions)
        if (kind == "design" && text.rfind("--var=", 0) == 0 &&
            std::to_string(FindLoopInput(text.substr(6, text.find('=', 6) - 6))) == o.Kind.substr(6))
          sweptNow = true;
    if (givenKind(o.Kind) || sweptNow)
      replaced.push_back(o.Text);
    else
      options.push_back(o.Text);
  }
  // All given options follow the kept recorded ones, --like included; the non-empty fingerprint
  // keeps ParseSweepArgsLike from calling here again.
  for (int i = 1; i < argc; ++i) options.push_back(argv[i]);
  std::vector<const char*> pointers;
  for (const std::string& option : options) pointers.push_back(option.c_str());
  // Parsed once more with the recorded options in front; the fingerprint says they are there.
  TSweepArgs args = ParseSweepArgsLike(static_cast<int>(pointers.size()), pointers.data(), recorded.Fingerprint);
  // LikeReplaced and LikeGiven reach the new record through SweepProvenance.
  args.LikeReplaced = replaced;
  // What the new run was given beyond the record: everything that shapes its study or its server.
  for (const auto& [kind, text] : givenOptions)
    if (kind != "--like" && kind != "--output" && kind != "--quiet" && kind != "--jobs" && kind != "--continue")
      args.LikeGiven.push_back(text);
  return args;
}

std::string ShardOutput(const std::string& output, int index, int count) {
  const std::string stem = PathWithoutExtension(output);
  // When PathWithoutExtension leaves the path whole, ".csv" is added as the extension; otherwise
  // the rest of the path is kept as the extension.
  const std::string extension = stem.size() < output.size() ? output.substr(stem.size()) : ".csv";
  std::string k = std::to_string(index + 1);
  const std::string n = std::to_string(count);
  // K is zero-padded to the width of N: index 2 of 10 gives K "03", so the name becomes
  // stem.part-03-of-10 plus the extension.
  k.insert(0, n.size() - std::min(n.size(), k.size()), '0');
  return stem + ".part-" + k + "-of-" + n + extension;
}

std::string ShardFromEnvironment(TSweepArgs& args, const std::function<const char*(const char*)>& getenv) {
  // An explicit --shard wins, since the environment is read only while ShardCount is still 0. The
  // returned text names the variable the shard came from, and is empty when there is none.
  if (args.ShardCount > 0) return {};
  // number returns false for an unset variable, but refuses one that is set to anything other than
  // a whole number.
  const auto number = [&](const char* name, int64_t& value) {
    const char* text = getenv(name);
    if (!text) return false;
    if (!ReadNumber(text, value)) throw EUsageError(std::string(name) + " \"" + text + "\" is not a whole number");
    return true;
  };
  int64_t id = 0, count = 0, min = 0, step = 1;
  if (number("SLURM_ARRAY_TASK_ID", id) && number("SLURM_ARRAY_TASK_COUNT", count)) {
    if (!number("SLURM_ARRAY_TASK_MIN", min)) min = 0;
    if (!number("SLURM_ARRAY_TASK_STEP", step)) step = 1;
    // Example: task id 7 with min 1, step 2 and count 4 gives index (7 - 1) / 2 = 3, the fourth of
    // four shards. step < 1 is tested before the modulo, so a step of 0 is refused without
    // dividing by it.
    const int64_t index = step > 0 ? (id - min) / step : -1;
    if (count < 1 || count > 100000 || step < 1 || (id - min) % step != 0 || index < 0 || index >= count)
      throw EUsageError("the Slurm array task " + std::to_string(id) + " (min " + std::to_string(min) + ", step " +
                        std::to_string(step) + ", count " + std::to_string(count) + ") names no shard");
    args.ShardIndex = static_cast<int>(index);
    args.ShardCount = static_cast<int>(count);
    return "SLURM_ARRAY_TASK_ID " + std::to_string(id);
  }
  int64_t completion = 0;
  // The Kubernetes index is used only when --shards gives the count, and it is already 0-based.
  if (args.Shards > 0 && number("JOB_COMPLETION_INDEX", completion)) {
    if (completion < 0 || completion >= args.Shards)
      throw EUsageError("JOB_COMPLETION_INDEX " + std::to_string(completion) + " names no shard of " +
                        std::to_string(args.Shards));
    args.ShardIndex = static_cast<int>(completion);
    args.ShardCount = args.Shards;
    return "JOB_COMPLETION_INDEX " + std::to_string(completion);
  }
  // --shards without JOB_COMPLETION_INDEX is refused, because nothing else names this task's
  // shard.
  if (args.Shards > 0) throw EUsageError("--shards: no JOB_COMPLETION_INDEX in the environment (use --shard K/N)");
  return {};
}

TProvenance SweepProvenance(const TSweepArgs& args) {
  TProvenance provenance;
  provenance.Program = std::string("keltsweep ") + KELT_VERSION;
  // The server file is looked up in the same context the factory uses: a local server only with
  // --local, any server otherwise.
  provenance.ServerFile = CoServerFileOf(args.Class, args.LocalOnly ? CLSCTX_LOCAL_SERVER : CLSCTX_SERVER);
  provenance.ServerFileVersion = FileVersionOf(provenance.ServerFile);
  // The --like fields are filled only for a --like run.
  if (args.Like) {
    provenance.LikeFile = *args.Like;
    provenance.LikeFingerprint = args.LikeFingerprint;
    provenance.LikeReplaced = args.LikeReplaced;
    provenance.LikeGiven = args.LikeGiven;
  }
  return provenance;
}

TStudyInfo SweepStudyInfo(const TSweepArgs& args) {
  TStudyInfo info;
  info.ServerClass = GUIDToString(args.Class);
  info.FieldSeparator = args.FieldSeparator;
  // Each step is written as the option text that RecordedOptions reads back: "--model=TEXT", or
  // "--set=NAME=VALUE" with the input's table name.
  for (const TSetupStep& step : args.Setup)
    info.Setup.push_back(step.Kind == TSetupStep::TKind::skModel
                             ? "--model=" + step.Model
                             : "--set=" + std::string(LoopInputs[step.Input].Name) + "=" + ValueText(step.Value));
  return info;
}

void ApplySetup(IKeltCoil& coil, const std::vector<TSetupStep>& setup) {
  // What the server refuses as no valid input is the command line's mistake.
  for (const TSetupStep& step : setup) {
    // Steps run in command-line order. A server's E_INVALIDARG becomes ESweepUsage, a mistake of
    // the command line; any other failure goes through OleCheck.
    if (step.Kind == TSetupStep::TKind::skModel) {
      TBStr model(step.Model);
      const HRESULT hr = coil.put_CoilModel(model.Get());
      if (hr == E_INVALIDARG)
        throw ESweepUsage("--model: the coil server does not know the model \"" + step.Model +
                          "\": " + SysErrorMessage(hr));
      OleCheck(hr);
    } else {
      // Each input's setter is a member-function pointer in LoopInputs, called on the coil with
      // the step's value.
      const HRESULT hr = (coil.*LoopInputs[step.Input].Put)(step.Value);
      if (hr == E_INVALIDARG)
        throw ESweepUsage("--set: " + std::string(LoopInputs[step.Input].Name) + " = " + ValueText(step.Value) +
                          " refused by the coil server: " + SysErrorMessage(hr));
      OleCheck(hr);
    }
  }
}

TCoilFactory SweepCoilFactory(const TSweepArgs& args) {
  // The lambda copies the class, the local flag and the setup, so it outlives args; every call
  // creates a new server object and replays the setup on it.
  return [clsid = args.Class, local = args.LocalOnly, setup = args.Setup] {
    ComPtr<IKeltCoil> coil;
    try {
      coil = CoKeltCoil::Create(clsid, local ? CLSCTX_LOCAL_SERVER : CLSCTX_SERVER);
    } catch (const EOleSysError& e) {
      // Only an unregistered class gets the registration hint; every other failure is rethrown
      // unchanged.
      if (e.ErrorCode() != REGDB_E_CLASSNOTREG) throw;
      // Says how to register it.
      throw ESweepUsage(std::string(e.what()) + ". Register the server for this user: its library with " +
                        "\"kregsvr LIBRARY.so\" (in-process), or its program with \"PROGRAM --regserver\" (a " +
                        "local server); ./run.sh registers the bundled coil server.");
    }
    ApplySetup(*coil.Get(), setup);
    return coil;
  };
}
