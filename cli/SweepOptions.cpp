/*
 * Holds keltsweep's table of options, finds an option by its long or short name, splits a long
 * option's inline value from its name, and writes the usage text from the same table. Because the
 * parser and the usage both read SweepFlags, an option added to the table shows up in both. The
 * usage wraps each help text at 80 columns, indents continuation lines to column 31, then appends
 * the subcommands and exit statuses, which are written out by hand.
 */
#include "cli/SweepOptions.h"

#include <algorithm>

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

// A linear search in table order: the first flag whose long name, or non-null short name, equals
// the whole text wins. "-j" finds --jobs, but "--jobs=4" finds nothing until SplitOption has taken
// off its value.
const TSweepFlag* FindSweepFlag(const std::string& option) {
  for (const TSweepFlag& flag : SweepFlags)
    if (option == flag.Long || (flag.Short && option == flag.Short)) return &flag;
  return nullptr;
}

TOptionText SplitOption(const std::string& argument) {
  // By default the whole argument is the option, with no value and Inline false; a short option or
  // a plain word is returned as it stands.
  TOptionText text{argument, {}, false};
  // Only a long option takes its value after '='.
  if (argument.rfind("--", 0) == 0) {
    // The split is at the first '=', so "--where=a=b" gives the option "--where" and the value
    // "a=b". "--var=" gives an empty value with Inline set, which tells it apart from an option
    // given without any value.
    const auto eq = argument.find('=');
    if (eq != std::string::npos) {
      text.Value = argument.substr(eq + 1);
      text.Option.resize(eq);
      text.Inline = true;
    }
  }
  return text;
}

std::string SweepUsageText() {
  // The help column: a name shorter than 30 characters is padded out to it, and a longer one puts
  // its help on the next line, indented by 31 spaces.
  constexpr size_t column = 31;
  std::string text =
      "Usage: keltsweep [OPTION]...\n"
      "Runs a nested sweep of the coil calculation server and writes one CSV line per\npoint.\n\n";
  for (const TSweepFlag& flag : SweepFlags) {
    // Without a short name, four spaces stand in for "-o, " so every long name starts in the same
    // column, e.g. "      --var" beside "  -o, --output".
    std::string name = std::string("  ") + (flag.Short ? std::string(flag.Short) + ", " : "    ") + flag.Long;
    if (flag.Value) name += std::string(" ") + flag.Value;
    // For example, "  -o, --output FILE" is 19 characters and gets 12 spaces; a name of 30
    // characters fails the test (31 < 31) and wraps.
    name += name.size() + 1 < column ? std::string(column - name.size(), ' ') : "\n" + std::string(column, ' ');
    // The help wrapped at 80 columns, every line after the first at the column.
    std::string help, line;
    std::string words = flag.Help;
    // The table's '\n' only breaks its source lines; the help is rewrapped here from single words.
    std::replace(words.begin(), words.end(), '\n', ' ');
    for (size_t from = 0; from < words.size();) {
      size_t to = words.find(' ', from);
      if (to == std::string::npos) to = words.size();
      const std::string word = words.substr(from, to - from);
      // A word wraps when the line would pass column 80, so a help line holds at most 49
      // characters: a 45-character line plus a 4-character word gives 31+45+1+4 = 81 and wraps. A
      // word longer than 49 characters still sits alone on a line that runs past 80.
      if (!line.empty() && column + line.size() + 1 + word.size() > 80) {
        help += line + "\n" + std::string(column, ' ');
        line.clear();
      }
      // Two spaces in a row yield an empty word, which is dropped. Advancing from past the space
      // ends the loop once to reaches the end of the text.
      if (!word.empty()) line += (line.empty() ? "" : " ") + word;
      from = to + 1;
    }
    help += line;
    text += name + help + "\n";
  }
  // The subcommands, the signals and the exit statuses are not in the table, so they must be kept
  // in line with their parsers by hand.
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
