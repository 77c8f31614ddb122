/*
 * Turns the text of keltsweep option values into checked numbers, input records, swept ranges and
 * error policies, throwing EUsageError that quotes the option and the offending text. Trim and the
 * header's ReadNumber underlie every numeric reader. VariableOf resolves a name through
 * FindLoopInput, and NamedInput splits NAME=REST on top of it. ReadSweptRange parses --var's range
 * in three forms and fills explicit values only for list: and geom:.
 */
#include "cli/OptionValues.h"

#include <cmath>
#include <limits>

// Only spaces and tabs are stripped; " \t5 " gives "5", and an all-blank text gives an empty
// string.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool ReadReal(const std::string& text, double& value) {
  // value == value is false only for NaN, so "nan", "inf" and "-inf" are refused even when
  // ReadNumber accepts them.
  return ReadNumber(text, value) && value == value && value != std::numeric_limits<double>::infinity() &&
         value != -std::numeric_limits<double>::infinity();
}

TErrorPolicy ReadPolicy(const std::string& text) {
  try {
    // Rethrown as EUsageError so a bad POLICY reaches the caller like any other option mistake.
    return TErrorPolicy::Parse(text);
  } catch (const ESweepUsage& e) {
    throw EUsageError(e.what());
  }
}

int VariableOf(const std::string& option, const std::string& name) {
  const int index = FindLoopInput(Trim(name));
  if (index < 0) {
    // The message lists every LoopInputs name, quoted and separated by ", ".
    std::string names;
    for (const TLoopInput& input : LoopInputs)
      names += std::string(names.empty() ? "" : ", ") + "\"" + input.Name + "\"";
    throw EUsageError(option + ": unknown variable \"" + name + "\" (one of " + names + ")");
  }
  return index;
}

std::pair<int, std::string> NamedInput(const std::string& option, const std::string& text, const char* form) {
  // Only the first '=' splits, so REST may itself contain '='.
  const auto eq = text.find('=');
  if (eq == std::string::npos) throw EUsageError(option + " \"" + text + "\": expected " + form);
  return {VariableOf(option, text.substr(0, eq)), text.substr(eq + 1)};
}

TSweptRange ReadSweptRange(const std::string& text, std::string range) {
  // list:v1,v2,... and geom:START:END:COUNT give explicit values; START:END:COUNT the table's steps.
  std::vector<double> values;
  // rfind(prefix, 0) can match only at position 0, so it tests for a prefix; both prefixes are
  // five characters long, which the erase relies on.
  const bool list = range.rfind("list:", 0) == 0, geometric = range.rfind("geom:", 0) == 0;
  if (list || geometric) range.erase(0, 5);
  double start = 0, end = 0;
  int64_t count = 0;
  if (list) {
    size_t from = 0;
    for (;;) {
      const size_t comma = range.find(',', from);
      double value = 0;
      // For the last item comma is npos, so comma - from wraps and substr takes the rest of the
      // text; an empty item such as "list:1,,2" fails ReadReal.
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
    // Start and End are the first and last listed values, not the smallest and largest; Count is
    // the number of values.
    start = values.front(), end = values.back(), count = static_cast<int64_t>(values.size());
  } else {
    const char* form = geometric ? "NAME=geom:START:END:COUNT" : "NAME=START:END:COUNT";
    const auto c1 = range.find(':');
    const auto c2 = c1 == std::string::npos ? c1 : range.find(':', c1 + 1);
    // Exactly two colons are required: "1:5:1000" passes, "1:5" and "1:5:10:2" are refused.
    if (c2 == std::string::npos || range.find(':', c2 + 1) != std::string::npos)
      throw EUsageError("--var \"" + text + "\": expected " + form);
    if (!ReadReal(range.substr(0, c1), start)) throw EUsageError("--var \"" + text + "\": START is not a number");
    if (!ReadReal(range.substr(c1 + 1, c2 - c1 - 1), end))
      throw EUsageError("--var \"" + text + "\": END is not a number");
    // COUNT is read as int64_t, so counts above int32_t's range reach the "too large" message; a
    // count that overflows int64_t fails here as not a whole number.
    if (!ReadNumber(range.substr(c2 + 1), count))
      throw EUsageError("--var \"" + text + "\": COUNT is not a whole number");
    // Two points at least: the step divides by COUNT - 1.
    if (count < 2) throw EUsageError("--var \"" + text + "\": COUNT must be at least 2");
    if (count > std::numeric_limits<int32_t>::max()) throw EUsageError("--var \"" + text + "\": COUNT is too large");
    if (geometric) {
      // START and END must share a sign so that end / start is positive and pow with a fractional
      // exponent gives a real number.
      if (!(start > 0 && end > 0) && !(start < 0 && end < 0))
        throw EUsageError("--var \"" + text + "\": geometric steps need START and END of one sign, neither 0");
      if (count > 100000) throw EUsageError("--var \"" + text + "\": more than 100000 geometric values");
      // Value i is start * (end / start)^(i / (count - 1)); geom:1:100:3 gives 1, 10, 100. The
      // last value is set to end itself, so rounding in pow cannot move it.
      for (int64_t i = 0; i < count; ++i)
        values.push_back(i == count - 1
                             ? end
                             : start * std::pow(end / start, static_cast<double>(i) / static_cast<double>(count - 1)));
    }
  }
  // For START:END:COUNT, Values stays empty and only Start, End and Count carry the range.
  return {start, end, count, values};
}
