#pragma once
// Reading the value of a keltsweep option: numbers (strictly, blanks around
// them allowed), an input's name, a swept range and the error policy. A value
// that is not one raises EUsageError naming the option.
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/UsageError.h"
#include "sweep/Sweep.h"

// The text without the blanks and tabs around it.
std::string Trim(const std::string& text);

// A whole number (or, for a double, any number) that is all of the text but its blanks.
template <class T>
bool ReadNumber(const std::string& text, T& value) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  const char* end = t.data() + t.size();
  const auto [ptr, ec] = std::from_chars(t.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// A finite number.
bool ReadReal(const std::string& text, double& value);

// --on-error's POLICY: stop, skip, retry=N or retry=N,skip.
TErrorPolicy ReadPolicy(const std::string& text);

// The loop-variable record of an input named as the window names it, in any case.
int VariableOf(const std::string& option, const std::string& name);

// A value "NAME=REST" of an option that names an input: the input's record and
// REST; form is the value's whole form, for the message.
std::pair<int, std::string> NamedInput(const std::string& option, const std::string& text, const char* form);

// The values of --var's RANGE: START:END:COUNT (the table's steps),
// list:V1,V2,... or geom:START:END:COUNT (the values themselves). text is the
// whole value, which the messages name.
struct TSweptRange {
  double Start = 0;
  double End = 0;
  int64_t Count = 0;
  std::vector<double> Values;  // list: and geom: only
};
TSweptRange ReadSweptRange(const std::string& text, std::string range);
