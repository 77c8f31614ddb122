#pragma once
// The table of the four loop variables that a sweep can vary, and the rule by
// which ticking variables numbers their nesting order.
#include <array>
#include <cstdint>
#include <string>

#include "platform/sysutils/SysUtils.h"
#include "server/IKeltCoil.h"
#include "sweep/CoilInputs.h"

// The server input behind each loop variable, in table order: the one place
// that names the variables and pairs them with their server operations.
struct TLoopInput {
  const char* Name;
  HRESULT (IKeltCoil::*Get)(double*);
  HRESULT (IKeltCoil::*Put)(double);
};
inline constexpr std::array<TLoopInput, LoopVarCount> LoopInputs = {{
    {"Air Velocity", &IKeltCoil::get_AirVelocity, &IKeltCoil::put_AirVelocity},
    {"Dry Bulb On", &IKeltCoil::get_DryBulbOn, &IKeltCoil::put_DryBulbOn},
    {"Wet Bulb On", &IKeltCoil::get_WetBulbOn, &IKeltCoil::put_WetBulbOn},
    {"Discharge", &IKeltCoil::get_Discharge, &IKeltCoil::put_Discharge},
}};

// Index of the input whose name matches, without regard to case, or -1: a
// record's name picks the input it sets, and with it the record whose step and
// start apply.
int FindLoopInput(const std::string& name);

struct TLoopVar {
  std::string Name;  // also the list item's text and the key that picks the server input
  double Start;
  double End;
  int32_t Count;  // points, first and last included
  int32_t Order;  // 1 = outermost varied variable, 0 = not varied
  bool Checked;   // ticked when the list is first filled
};

using TLoopVars = std::array<TLoopVar, LoopVarCount>;

// The compiled defaults: only the first variable varied, 2.0 to 5.0 in 4 points.
TLoopVars DefaultLoopVars();

// Index of the first record whose Order is order + 1, or -1: with 0 the
// outermost variable, with a record's own Order the next one inside it.
int FindLoopOrder(const TLoopVars& vars, int32_t order);

// Keeps the ticked variables numbered 1..k in the order they were ticked and
// every unticked one at 0. A newly ticked variable becomes the innermost one;
// unticking moves the variables inside it one level out.
void ApplyTickRule(TLoopVars& vars, int index, bool ticked);

// A floating-point fault in the step computation.
class EMathError : public Exception {
public:
  using Exception::Exception;
};

// The step of each loop variable, ticked or not; a count of 1 raises EMathError.
std::array<double, LoopVarCount> LoopSteps(const TLoopVars& vars);
// Raises EMathError, as LoopSteps does, where a count of 1 leaves a variable
// (ticked or not) without a step: a run refuses such a table before anything
// is read or written.
void CheckLoopCounts(const TLoopVars& vars);

// A value as a person gives it: the shortest text that reads back to it.
std::string ValueText(double value);

// The points of a run: the product of Count over the varied records (Order
// above 0, which the tick rule keeps equal to the ticked set); 0 when none is.
int32_t LoopPointCount(const TLoopVars& vars);
