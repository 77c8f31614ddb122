#pragma once
// The ten columns of a results file, stated once: the writer formats a point
// with them, the reader and the plot find the inputs and results by them, and
// a data package describes the file from them.
#include <array>
#include <string_view>

#include "server/IKeltCoil.h"
#include "units/QzConv.h"

enum class TColumnKind { ckInput, ckResult };

struct TResultsColumn {
  std::string_view Name;                // the header's name
  std::string_view Title;               // what it is, for people
  HRESULT (IKeltCoil::*Read)(double*);  // the server read that fills it
  std::string_view Format;              // its directive in the line format
  TColumnKind Kind;
  TUnitsType Quantity;  // in the unit catalogue; the server reports in the
  int UnitIndex;        // quantity's reference unit, index 0
  std::string_view Description;
  std::string_view IpUnit;  // the catalogue's plain name of its inch-pound unit
};

inline constexpr int ResultColumnCount = 10;

inline constexpr std::array<TResultsColumn, ResultColumnCount> ResultsColumns = {{
    {"ma", "Dry-air mass flow", &IKeltCoil::get_ma, "%0.3f", TColumnKind::ckResult, utMassFlow, 0,
     "Mass flow of dry air through the coil", "lbperhr"},
    {"Qai", "Air volume flow at entering state", &IKeltCoil::get_Qai, "%0.3f", TColumnKind::ckResult, utAirFlowPrim, 0,
     "Volume flow of air at the state entering the coil", "ft3permin"},
    {"Vfi", "Air face velocity", &IKeltCoil::get_AirVelocity, "%0.2f", TColumnKind::ckInput, utVelocity, 0,
     "Air velocity across the face of the coil", "ftpm"},
    {"DBi", "Entering dry bulb", &IKeltCoil::get_DryBulbOn, "%0.2f", TColumnKind::ckInput, utTemperature, 0,
     "Dry-bulb temperature of the air entering the coil", "degF"},
    {"WBi", "Entering wet bulb", &IKeltCoil::get_WetBulbOn, "%0.2f", TColumnKind::ckInput, utTemperature, 0,
     "Wet-bulb temperature of the air entering the coil", "degF"},
    {"tc", "Condensing temperature", &IKeltCoil::get_Discharge, "%0.2f", TColumnKind::ckInput, utTemperature, 0,
     "Condensing temperature of the refrigerant (the server's Discharge input)", "degF"},
    {"Qt", "Total cooling", &IKeltCoil::get_Qt, "%0.3f", TColumnKind::ckResult, utDutyPrim, 0,
     "Total cooling capacity, sensible and latent", "Btuperhr"},
    {"Qs", "Sensible cooling", &IKeltCoil::get_Qs, "%0.3f", TColumnKind::ckResult, utDutyPrim, 0,
     "Sensible cooling capacity", "Btuperhr"},
    {"DBo", "Leaving dry bulb", &IKeltCoil::get_DBo, "%0.2f", TColumnKind::ckResult, utTemperature, 0,
     "Dry-bulb temperature of the air leaving the coil", "degF"},
    {"WBo", "Leaving wet bulb", &IKeltCoil::get_WBo, "%0.2f", TColumnKind::ckResult, utTemperature, 0,
     "Wet-bulb temperature of the air leaving the coil", "degF"},
}};

// The columns of the four loop inputs, in loop-table order (air velocity, dry
// bulb on, wet bulb on, discharge).
inline constexpr std::array<int, 4> LoopInputColumns = {2, 3, 4, 5};
// The window's names of those inputs (the loop table's), for the plot to show
// beside the columns' own.
inline constexpr std::array<std::string_view, 4> LoopInputNames = {"Air Velocity", "Dry Bulb On", "Wet Bulb On",
                                                                   "Discharge"};

// The column that the plot shows when none is chosen.
inline constexpr std::string_view DefaultResultColumn = "Qt";

// The index of a unit in a quantity's list by its plain name; 0 (the
// reference unit) when the list has none of that name.
inline int UnitIndexOf(TUnitsType quantity, std::string_view ident) {
  const TUnitsList list = UnitsLists[quantity];
  for (size_t i = 0; i < list.size(); ++i)
    if (ident == list[i].Ident) return static_cast<int>(i);
  return 0;
}

// Column whose name matches exactly, or -1.
constexpr int FindResultsColumn(std::string_view name) {
  for (int i = 0; i < ResultColumnCount; ++i)
    if (ResultsColumns[i].Name == name) return i;
  return -1;
}
