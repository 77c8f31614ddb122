#pragma once
// The server's four inputs that a sweep can vary, in table order: Air
// Velocity, Dry Bulb On, Wet Bulb On, Discharge. One type wherever a point's
// inputs, or the server's before a run, are held.
#include <array>

inline constexpr int LoopVarCount = 4;

using TCoilInputs = std::array<double, LoopVarCount>;
