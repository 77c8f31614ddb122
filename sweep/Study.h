#pragma once
// The study of a results file: what decides its lines (the swept rows, the
// design, the server, its inputs, the separators), as canonical JSON with a
// fingerprint of that text; the plan a recorded study makes again; and what
// differs between two studies, said for people.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sweep/Json.h"
#include "sweep/LoopVars.h"
#include "sweep/SweepGrid.h"

// What the caller knows of a study beyond the table: the server's class and
// the inputs it set before the run.
struct TStudyInfo {
  std::string ServerClass;         // "{xxxxxxxx-...}"
  std::vector<std::string> Setup;  // e.g. "--model KC-600x900-4R-10FPI", "--set Dry Bulb On=27", in the order applied
  // Between the fields of a line: ", " (the file's own form), or ";" for a
  // file that standard CSV readers take as it is.
  std::string FieldSeparator = ", ";
};

struct TStudy {
  std::vector<TLoopVar> Swept;  // nesting order, outermost first
  // Of each swept level: its explicit values (empty: START:END:COUNT), and the
  // row zipped to it with its values (an empty name: none).
  std::vector<std::vector<double>> SweptValues;
  std::vector<std::pair<std::string, std::vector<double>>> SweptZips;
  std::string Where;  // the condition the points kept meet; empty: every point
  TStudyInfo Info;
  std::string Model;
  TCoilInputs Inputs{};  // the server's inputs as the run found them
  char DecimalSeparator = '.';
  std::string Version;  // the program's

  static TStudy Of(const TLoopVars& vars, const TSweepGrid& grid, const TStudyInfo& info, std::string model,
                   const TCoilInputs& inputs, char decimalSeparator);
  // The study as canonical JSON, one member per line; its fingerprint is a
  // hash of this text.
  std::string Json() const;
  std::string Fingerprint() const;
};

// A study as a record holds it: its JSON, its fingerprint and the separators
// that shape the file's lines.
struct TStudyText {
  std::string Json;
  std::string Fingerprint;
  char DecimalSeparator = '.';
  std::string FieldSeparator = ", ";
};

// The study a record holds, as a run makes it: the table (the swept rows in
// nesting order), the design, the server's class, the steps that set it up,
// its inputs as the run found them and the separators of its lines. The one
// reader of a recorded study, for the merge, the window and keltsweep.
// Raises EJsonError for a study that does not hold together.
struct TStudyPlan {
  TLoopVars Vars;
  TSweepDesign Design;
  std::string ServerClass;  // empty where the study names none
  std::vector<std::string> Setup;
  TCoilInputs Inputs{};
  char DecimalSeparator = '.';
  std::string FieldSeparator = ", ";
};
TStudyPlan StudyPlanOf(const TJsonValue& study);

// What differs between two recorded studies, for people, the first's value
// said with `firstWord`, the second's with `secondWord` ("the coil model:
// KC-1 then, KC-2 now"); empty when they are the same study.
std::string StudyDifference(const TJsonValue& first, const TJsonValue& second, std::string_view firstWord = "then",
                            std::string_view secondWord = "now");
// What differs between a recorded study and this one.
std::string StudyDifference(const TJsonValue& recorded, const TStudy& now);
