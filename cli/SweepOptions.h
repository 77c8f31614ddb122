#pragma once
// keltsweep's options, each listed once with its help: the parser takes these
// and no other, and the usage text is written from them.
#include <string>
#include <vector>

// One option of keltsweep: its long and short names, the value it takes
// (null: none) and its help, lines separated by '\n'.
struct TSweepFlag {
  const char* Long;
  const char* Short;
  const char* Value;
  const char* Help;
};
extern const std::vector<TSweepFlag> SweepFlags;

// The option that a long or short name names; null for none.
const TSweepFlag* FindSweepFlag(const std::string& option);

// An argument split into its option and a value given with it: "--var=X" is
// "--var" with the value "X" (Inline); any other argument is itself alone.
struct TOptionText {
  std::string Option;
  std::string Value;
  bool Inline = false;
};
TOptionText SplitOption(const std::string& argument);

// The usage, written from the table.
std::string SweepUsageText();
