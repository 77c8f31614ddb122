#pragma once
// The ten columns of a results file, stated once: the writer formats a point
// with them, the reader and the plot find the inputs and results by them, and
// a data package describes the file from them.
#include <array>
#include <string_view>

#include "IKeltCoil.h"
#include "QzConv.h"

enum class TColumnKind { ckInput, ckResult };

struct TResultsColumn {
  std::string_view Name;                // the header's name
  std::string_view Title;               // what it is, for people
  HRESULT (IKeltCoil::*Read)(double*);  // the server read that fills it
  std::string_view Format;              // its directive in the line format
  TColumnKind Kind;
  TUnitsType Quantity;  // in the unit catalogue; the server reports in the
  int UnitIndex;        // quantity's reference unit, index 0
};

inline constexpr int ResultColumnCount = 10;

inline constexpr std::array<TResultsColumn, ResultColumnCount> ResultsColumns = {{
    {"ma", "Dry-air mass flow", &IKeltCoil::get_ma, "%0.3f", TColumnKind::ckResult, utMassFlow, 0},
    {"Qai", "Air volume flow at entering state", &IKeltCoil::get_Qai, "%0.3f", TColumnKind::ckResult, utAirFlowPrim, 0},
    {"Vfi", "Air face velocity", &IKeltCoil::get_AirVelocity, "%0.2f", TColumnKind::ckInput, utVelocity, 0},
    {"DBi", "Entering dry bulb", &IKeltCoil::get_DryBulbOn, "%0.2f", TColumnKind::ckInput, utTemperature, 0},
    {"WBi", "Entering wet bulb", &IKeltCoil::get_WetBulbOn, "%0.2f", TColumnKind::ckInput, utTemperature, 0},
    {"tc", "Condensing temperature", &IKeltCoil::get_Discharge, "%0.2f", TColumnKind::ckInput, utTemperature, 0},
    {"Qt", "Total cooling", &IKeltCoil::get_Qt, "%0.3f", TColumnKind::ckResult, utDutyPrim, 0},
    {"Qs", "Sensible cooling", &IKeltCoil::get_Qs, "%0.3f", TColumnKind::ckResult, utDutyPrim, 0},
    {"DBo", "Leaving dry bulb", &IKeltCoil::get_DBo, "%0.2f", TColumnKind::ckResult, utTemperature, 0},
    {"WBo", "Leaving wet bulb", &IKeltCoil::get_WBo, "%0.2f", TColumnKind::ckResult, utTemperature, 0},
}};

// The columns of the four loop inputs, in loop-table order (air velocity, dry
// bulb on, wet bulb on, discharge).
inline constexpr std::array<int, 4> LoopInputColumns = {2, 3, 4, 5};

// The column that the plot shows when none is chosen.
inline constexpr std::string_view DefaultResultColumn = "Qt";

// Column whose name matches exactly, or -1.
constexpr int FindResultsColumn(std::string_view name) {
  for (int i = 0; i < ResultColumnCount; ++i)
    if (ResultsColumns[i].Name == name) return i;
  return -1;
}
