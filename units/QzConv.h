#pragma once
// The catalogue of engineering quantities with their units, and the
// conversion between the unit a value is held in and the unit it is shown in.
//
// The tables are constant and public; texts, factors, offsets and formats are
// meant to be read through the operations at the end of this header, which
// bound every index they are given.
#include <array>
#include <cstdint>
#include <span>
#include <string>

// Every quantity once, in catalogue order: its enumerator, its display name
// and the unit list it shows (defined in QzConv.cpp; quantities may share a
// list). The enumeration, the names, the lists and the numeric field's
// published enumeration all expand this one table. Forms store the quantities
// by name, and the values are the catalogue's indices: keep both the names
// and the order.
// clang-format off
#define KELT_UNITS_TYPES(X) \
  X(utNone,               "None",                         NoUnits) \
  X(utAirFlowPrim,        "Air Flow - Primary",           AirFlowPrimList) \
  X(utAirFlowSec,         "Air Flow - Secondary",         AirFlowPrimList) \
  X(utAirFlowSmall,       "Air Flow - Small",             AirFlowSmallList) \
  X(utAirFlowRate,        "Air Flow Rate",                AirFlowRateList) \
  X(utAirPressDrop,       "Air Pressure Drop",            AirPressDropList) \
  X(utAltitude,           "Altitude",                     AltitudeList) \
  X(utAngularSpeed,       "Angular Speed",                AngularSpeedList) \
  X(utArea,               "Area",                         AreaList) \
  X(utCondensateRate,     "Condensate Rate",              CondensateRateList) \
  X(utConductance,        "Conductance",                  ConductanceList) \
  X(utConductivity,       "Conductivity",                 ConductivityList) \
  X(utDensity,            "Density",                      DensityList) \
  X(utDiameter,           "Diameter",                     DiameterList) \
  X(utDutyPrim,           "Duty - Primary",               DutyList) \
  X(utDutySec,            "Duty - Secondary",             DutyList) \
  X(utDutyRate,           "Duty Rate",                    DutyRateList) \
  X(utEnergy,             "Energy",                       EnergyList) \
  X(utEnthalpy,           "Enthalpy",                     EnthalpyList) \
  X(utFinDensity,         "Fin Density",                  FinDensityList) \
  X(utHeatOfRespir,       "Heat of Respiration",          HeatOfRespirList) \
  X(utHeatTransCoeff,     "Heat Transfer Coefficient",    HeatTransCoeffList) \
  X(utHumidity,           "Humidity",                     HumidityList) \
  X(utLengthBig,          "Length - Big",                 LengthBigList) \
  X(utLengthMeasure,      "Length - Measurement",         LengthMeasureList) \
  X(utLengthPrim,         "Length - Primary",             LengthMeasureList) \
  X(utLengthSec,          "Length - Secondary",           LengthMeasureList) \
  X(utLengthSmall,        "Length - Small",               LengthSmallList) \
  X(utMass,               "Mass",                         MassList) \
  X(utMassFlow,           "MassFlow",                     MassFlowList) \
  X(utMassFlowGas,        "MassFlow - Refrig./Steam",     MassFlowList) \
  X(utMassFlux,           "MassFlux",                     MassFluxList) \
  X(utMetRate,            "Metabolic Rate",               MetRateList) \
  X(utPeopleDensity,      "People Density",               PeopleDensityList) \
  X(utPower,              "Power",                        PowerList) \
  X(utPressure,           "Pressure - Absolute or Gauge", AirPressDropList) \
  X(utPressureBar,        "Pressure - Barometric",        PressureBarList) \
  X(utPressureSteam,      "Pressure - Steam",             AirPressDropList) \
  X(utPressureRateGas,    "Pressure Rate - Gas",          PressureRateList) \
  X(utPressureRateLiquid, "Pressure Rate - Liquid",       PressureRateList) \
  X(utProportion,         "Proportion",                   ProportionList) \
  X(utSpecificHeat,       "Specific Heat",                SpecificHeatList) \
  X(utSpecificVol,        "Specific Volume",              SpecificVolList) \
  X(utTemperature,        "Temperature",                  TemperatureList) \
  X(utTemperatureChange,  "Temperature Change",           TemperatureList) \
  X(utThermalCapacity,    "Thermal Capacity",             ThermalCapacityList) \
  X(utThermalResist,      "Thermal Resistance",           ThermalResistList) \
  X(utTime,               "Time",                         TimeList) \
  X(utVelocity,           "Velocity",                     VelocityList) \
  X(utViscosity,          "Viscosity",                    ViscosityList) \
  X(utVolume,             "Volume",                       VolumeList) \
  X(utVolumeFluid,        "Fluid Volume",                 VolumeFluidList) \
  X(utWaterFlow,          "Water Flow",                   WaterFlowList) \
  X(utWaterPressDrop,     "Water Pressure Drop",          AirPressDropList)
// clang-format on

#define KELT_UNITS_ENUMERATOR(unitsType, name, list) unitsType,
enum TUnitsType : std::uint8_t { KELT_UNITS_TYPES(KELT_UNITS_ENUMERATOR) };
#undef KELT_UNITS_ENUMERATOR

#define KELT_UNITS_COUNT(unitsType, name, list) +1
inline constexpr int UnitsTypeCount = 0 KELT_UNITS_TYPES(KELT_UNITS_COUNT);
#undef KELT_UNITS_COUNT

// One unit of a list. Index 0 of every list is its reference unit: a value r
// in the reference unit reads r * Factor + Offset in this unit. Only the
// temperature list has offsets; every other entry carries 0.
struct TUnitsEntry {
  const char* Text;   // display text, Windows-1252 ("\xB0" is the degree sign)
  const char* Ident;  // plain ASCII name
  double Factor;
  double Offset;
  const char* Format;  // default display format ("%0.3f", "%0.4g")
};

using TUnitsList = std::span<const TUnitsEntry>;

// Display names, indexed by TUnitsType.
extern const std::array<const char*, UnitsTypeCount> UnitsTypeNames;

// Unit list of each quantity, indexed by TUnitsType; empty for utNone.
// Quantities that share a list refer to the very same entries.
extern const std::array<TUnitsList, UnitsTypeCount> UnitsLists;

// Text of a unit; empty for utNone.
std::string GetUnitsText(TUnitsType unitsType, int index);

// Default format of a unit; "%0.1f" for utNone.
std::string GetUnitsFormat(TUnitsType unitsType, int index);

// Text and format of the display unit valueIndex, and the pair that takes a
// value held in unit baseIndex to the display unit (shown = held * factor +
// offset). For utNone factor and offset keep what the caller passed.
void GetUnitsConversion(TUnitsType unitsType, int valueIndex, int baseIndex, std::string& text, double& factor,
                        double& offset, std::string& formatStr);

// The index bounded to the quantity's list; unchanged for utNone.
int LimitUnitsIndex(TUnitsType unitsType, int index);

// Held value to shown value.
double ToUnits(double value, double factor, double offset);

// Shown value back to held value.
double FromUnits(double value, double factor, double offset);
