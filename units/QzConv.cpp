/*
 * Holds the unit catalogue: one array of entries per quantity. Each entry gives display text, an
 * identifier, the number of its units in one reference unit (the entry with factor 1), an offset
 * used only for temperature, and a printf format. The KELT_UNITS_TYPES expansions gather the
 * display names and the arrays into UnitsTypeNames and UnitsLists, indexed by TUnitsType. Every
 * lookup goes through ListOf, which gives an empty list to utNone and to any byte past the
 * catalogue, and then through EntryOf, which clamps the index. GetUnitsConversion turns two
 * entries into a factor and offset that ToUnits applies and FromUnits undoes.
 */
#include "units/QzConv.h"

#include <algorithm>

// Factors are written with as many digits as reproduce the intended double.
// Some are rounded forms of the standard definitions, kept as the product has
// always shown them: psi is 1/6.89476 kPa, an inch of water 0.24908891 kPa,
// a metre of water 9.80665 kPa; the Btu is 1.055056 kJ throughout (Btu/hr,
// MBh, MBH/F, Btu/h F, Btu/hr ft2, Btu/hr/P, ft2 hr F/Btu); kcal/hr is
// 859.184 per kW; HP is 1/0.7457, Btu/hr ft F 1/1.731, Btu/hr ft2 F 1/5.678,
// Btu/lb F 1/4.187; Atm, InchHg, ft3, inch3, IP Gal and the two lbf viscosity
// units hold short rounded values.

namespace {

// Reference m³/s. A cfm is 0.3048³ m³ per minute, so 60 / 0.028316846592 = 2118.88 cfm per m³/s.
// utAirFlowSec reads this same array.
constexpr TUnitsEntry AirFlowPrimList[] = {
    {"m\xB3/s", "cms", 1, 0, "%0.3f"},
    {"m\xB3/min", "cmm", 60, 0, "%0.2f"},
    {"m\xB3/hr", "cmh", 3600, 0, "%0.0f"},
    {"l/s", "lpers", 1000, 0, "%0.0f"},
    {"cfm", "ft3permin", 2118.8800032893155, 0, "%0.2f"},
};

// Reference l/s. One l/s is 0.001 m³/s, or 0.06 m³/min, and the cfm factor is the previous list's
// divided by 1000.
constexpr TUnitsEntry AirFlowSmallList[] = {
    {"l/s", "l/s", 1, 0, "%0.1f"},
    {"m\xB3/min", "m3/min", 0.06, 0, "%0.2f"},
    {"cfm", "cfm", 2.1188800032893154, 0, "%0.3f"},
};

// Per square metre over per square foot: 60 / 0.3048 = 196.85 cfm/ft² per m³/s/m², the same number
// as feet per minute in one m/s.
constexpr TUnitsEntry AirFlowRateList[] = {
    {"m\xB3/s/m\xB2", "m3/s/sqm", 1, 0, "%0.3f"},
    {"m\xB3/min/m\xB2", "m3/min/sqm", 60, 0, "%0.2f"},
    {"m\xB3/hr/m\xB2", "m3/hr/sqm", 3600, 0, "%0.0f"},
    {"l/s/m\xB2", "l/s/sqm", 1000, 0, "%0.0f"},
    {"cfm/ft\xB2", "cfm/sqft", 196.8503937007874, 0, "%0.2f"},
};

// Reference kPa. InchWg is 1 / 0.24908891 = 4.01463 and mHead is 1 / 9.80665. Pressure, steam
// pressure and water pressure drop read this array as well.
constexpr TUnitsEntry AirPressDropList[] = {
    {"kPa", "kPa", 1, 0, "%0.3f"},
    {"Pa", "Pa", 1000, 0, "%0.0f"},
    {"Psi", "Psi", 0.1450376807894691, 0, "%0.4f"},
    {"Bar", "Bar", 0.01, 0, "%0.5f"},
    {"Atm", "Atm", 0.00986923, 0, "%0.5f"},
    {"InchWg", "InchWg", 4.014630759755623, 0, "%0.4f"},
    {"InchHg", "InchHg", 0.295, 0, "%0.4f"},
    {"mHead", "mHead", 0.10197162129779283, 0, "%0.4f"},
};

// A foot is 0.3048 m, so one metre is 1 / 0.3048 = 3.28084 ft.
constexpr TUnitsEntry AltitudeList[] = {
    {"m", "metres", 1, 0, "%0.1f"},
    {"ft", "feet", 3.2808398950131235, 0, "%0.1f"},
};

// Reference rpm: one rpm is 2π/60 = 0.10472 rad/s and 1/60 rev/s.
constexpr TUnitsEntry AngularSpeedList[] = {
    {"rpm", "revpermin", 1, 0, "%0.0f"},
    {"Rad/s", "Radpers", 0.10471975511965978, 0, "%0.3f"},
    {"Rev/s", "revps", 0.016666666666666666, 0, "%0.0f"},
};

// inch² is 1 / 0.0254² = 1550.0031 and ft² is 1 / 0.3048² = 10.7639 per m².
constexpr TUnitsEntry AreaList[] = {
    {"m\xB2", "sqm", 1, 0, "%0.1f"},
    {"cm\xB2", "sqcm", 10000, 0, "%0.1f"},
    {"mm\xB2", "sqmm", 1000000, 0, "%0.0f"},
    {"inch\xB2", "sqinch", 1550.0031000062, 0, "%0.2f"},
    {"ft\xB2", "sqft", 10.763910416709722, 0, "%0.1f"},
};

// "lb/hr" once held the pounds in a gram (0.002204622621848776), which shows
// a condensate rate 3600 times too small.
constexpr TUnitsEntry CondensateRateList[] = {
    {"g/s", "GramPerSec", 1, 0, "%0.1f"},
    {"kg/s", "KGperSec", 0.001, 0, "%0.4f"},
    {"kg/min", "kgpermin", 0.06, 0, "%0.3f"},
    {"lb/hr", "lbperhr", 7.936641438655593, 0, "%0.3f"},
};

constexpr TUnitsEntry ConductanceList[] = {
    // clang-format off
    {"kW/\xB0" "C", "kWperdegC", 1, 0, "%0.3f"},
    {"W/\xB0" "C", "WperdegC", 1000, 0, "%0.0f"},
    {"MBH/\xB0" "F", "MBHperdegF", 1.8956339758268757, 0, "%0.3f"},
    {"Btu/h\xB0" "F", "BtuperhrdegF", 1895.6339758268755, 0, "%0.0f"},
};

// 1 / 1.731 = 0.57770 Btu/hr·ft°F per W/mK.
constexpr TUnitsEntry ConductivityList[] = {
    {"W/mK", "WpermK", 1, 0, "%0.4g"},
    {"mW/mK", "mWpermK", 1000, 0, "%0.4g"},
    {"Btu/hr\xB7" "ft\xB0" "F", "BtuperhrftdegF", 0.5777007510109763, 0, "%0.4g"},
    // clang-format on
};

// One kg/m³ is one g/L, hence 1000 mg/L. The lb/ft³ factor is 0.3048³ / 0.45359237 = 0.062428.
constexpr TUnitsEntry DensityList[] = {
    {"kg/m\xB3", "kgperm3", 1, 0, "%0.4g"},
    {"mg/L", "mgperl", 1000, 0, "%0.1g"},
    {"lb/ft\xB3", "lbperft3", 0.06242796057614461, 0, "%0.4g"},
};

// Eighths of an inch: 39.3701 × 8 = 314.96 per metre.
constexpr TUnitsEntry DiameterList[] = {
    {"m", "metres", 1, 0, "%0.3f"},
    {"mm", "millimetres", 1000, 0, "%0.0f"},
    {"inch", "inches", 39.37007874015748, 0, "%0.2f"},
    {"1/8\"", "eighthsOfAnInch", 314.96062992125985, 0, "%0.0f"},
    {"ft", "feet", 3.2808398950131235, 0, "%0.3f"},
};

// Btu/hr is 3600 / 1.055056 = 3412.14 per kW, and MBh is a thousandth of that. utDutySec reads
// this array as well.
constexpr TUnitsEntry DutyList[] = {
    {"kW", "kiloWatts", 1, 0, "%0.3f"},
    {"W", "Watts", 1000, 0, "%0.0f"},
    {"Btu/hr", "Btuperhr", 3412.141156488376, 0, "%0.0f"},
    {"MBh", "Mega Btuperhr", 3.412141156488376, 0, "%0.3f"},
    {"kcal/hr", "kcalperhr", 859.184, 0, "%0.1f"},
};

// Going from per m² to per ft² multiplies by 0.09290304. That gives 3.412141 × 0.09290304 =
// 0.316998 Btu/hr·ft² and 0.859184 × 0.09290304 = 0.0798208 kcal/hr·ft² per W/m².
constexpr TUnitsEntry DutyRateList[] = {
    {"W/m\xB2", "W/sqm", 1, 0, "%0.1f"},
    {"kW/m\xB2", "kW/sqm", 0.001, 0, "%0.3f"},
    // clang-format off
    {"Btu/hr\xB7" "ft\xB2", "Btu/hrsqft", 0.31699828634688587, 0, "%0.1f"},
    {"MBh/ft\xB2", "MBh/sqft", 0.00031699828634688585, 0, "%0.3f"},
    {"kcal/hr\xB7" "ft\xB2", "kcal/hrsqft", 0.07982080551936, 0, "%0.1f"},
    // clang-format on
};

// Reference kJ: one kJ is 1/3600 kW-hr and 1 / 1.055056 = 0.947817 Btu.
constexpr TUnitsEntry EnergyList[] = {
    {"kJ", "kJ", 1, 0, "%0.3f"},
    {"J", "J", 1000, 0, "%0.0f"},
    {"kW-hr", "kWhr", 0.0002777777777777778, 0, "%0.5g"},
    {"W-hr", "Whr", 0.2777777777777778, 0, "%0.5g"},
    {"Btu", "Btu", 0.9478169879134378, 0, "%0.5g"},
};

// One Btu/lb is 2.326 kJ/kg, so one kJ/kg is 1 / 2.326 = 0.429923 Btu/lb.
constexpr TUnitsEntry EnthalpyList[] = {
    {"kJ/kg", "kJperkg", 1, 0, "%0.1f"},
    {"Btu/lb", "Btuperlb", 0.4299226139294927, 0, "%0.1f"},
};

// Reference fins per inch: per mm divides by 25.4, per m multiplies by 1000 / 25.4, and per foot
// multiplies by 12.
constexpr TUnitsEntry FinDensityList[] = {
    {"fpi", "fpi", 1, 0, "%0.4f"},
    {"fin/mm", "fin/mm", 0.03937007874015748, 0, "%0.5f"},
    {"fins/m", "fins/m", 39.37007874015748, 0, "%0.3f"},
    {"fins/ft", "fins/ft", 12, 0, "%0.3f"},
};

// The same factor as Btu/lb in the enthalpy list, since the per-day parts cancel.
constexpr TUnitsEntry HeatOfRespirList[] = {
    {"kJ/kg/day", "kJperkgperday", 1, 0, "%0.2f"},
    {"Btu/lb/day", "Btuperlbperday", 0.4299226139294927, 0, "%0.2f"},
};

// 1 / 5.678 = 0.176118 Btu/hr·ft²°F per W/m²°C.
constexpr TUnitsEntry HeatTransCoeffList[] = {
    // clang-format off
    {"W/m\xB2\xB0" "C", "W/sqmdegC", 1, 0, "%0.5g"},
    {"Btu/hr\xB7" "ft\xB2\xB0" "F", "Btu/hrsqftdegF", 0.17611835153222966, 0, "%0.5g"},
    // clang-format on
};

// kg/kg equals lb/lb, and a pound holds 7000 grains.
constexpr TUnitsEntry HumidityList[] = {
    {"kg/kg", "kgperkg", 1, 0, "%0.4f"},
    {"g/kg", "gperkg", 1000, 0, "%0.2f"},
    {"gr/lb", "grperlb", 7000, 0, "%0.1f"},
};

constexpr TUnitsEntry LengthBigList[] = {
    {"m", "metres", 1, 0, "%0.2f"},
    {"ft", "feet", 3.2808398950131235, 0, "%0.1f"},
};

constexpr TUnitsEntry LengthMeasureList[] = {
    {"m", "metres", 1, 0, "%0.3f"},
    {"cm", "centimetres", 100, 0, "%0.2f"},
    {"mm", "millimetres", 1000, 0, "%0.1f"},
    {"inch", "inches", 39.37007874015748, 0, "%0.2f"},
    {"ft", "feet", 3.2808398950131235, 0, "%0.3f"},
};

// Reference mm. A thou is 0.0254 mm, so one mm is 39.37 thou.
constexpr TUnitsEntry LengthSmallList[] = {
    {"mm", "millimetres", 1, 0, "%0.4f"},
    {"um", "micrometres", 1000, 0, "%0.1f"},
    {"Thou\"", "Thousandths", 39.37007874015748, 0, "%0.3f"},
};

// One kg is 1 / 0.45359237 = 2.20462 lb.
constexpr TUnitsEntry MassList[] = {
    {"kg", "kg", 1, 0, "%0.0f"},
    {"ton SI", "tonSI", 0.001, 0, "%0.3f"},
    {"lb", "lb", 2.2046226218487757, 0, "%0.1f"},
};

// lb/s times 60 and times 3600 give the per-minute and per-hour entries. utMassFlowGas reads this
// array too.
constexpr TUnitsEntry MassFlowList[] = {
    {"kg/s", "kgpers", 1, 0, "%0.3f"},
    {"g/s", "gpers", 1000, 0, "%0.0f"},
    {"kg/hr", "kgperhr", 3600, 0, "%0.1f"},
    {"lb/s", "lbpers", 2.2046226218487757, 0, "%0.4f"},
    {"lb/min", "lbpermin", 132.27735731092656, 0, "%0.2f"},
    {"lb/hr", "lbperhr", 7936.6414386555925, 0, "%0.0f"},
};

// 2.20462 × 0.09290304 = 0.204816 lb/ft²s per kg/m²s, then times 60 and times 3600.
constexpr TUnitsEntry MassFluxList[] = {
    {"kg/m\xB2s", "kg/sqms", 1, 0, "%0.3f"},
    {"g/m\xB2s", "g/sqms", 1000, 0, "%0.0f"},
    {"kg/m\xB2hr", "kg/sqmhr", 3600, 0, "%0.1f"},
    {"lb/ft\xB2s", "lb/sqfts", 0.20481614362252168, 0, "%0.4f"},
    {"lb/ft\xB2min", "lb/sqftmin", 12.288968617351301, 0, "%0.2f"},
    {"lb/ft\xB2hr", "lb/sqfthr", 737.3381170410781, 0, "%0.0f"},
};

// Btu/hr per W, the duty list's per-kW factor divided by 1000.
constexpr TUnitsEntry MetRateList[] = {
    {"W/P", "W/P", 1, 0, "%0.1f"},
    {"Btu/hr/P", "Btu/hr/P", 3.412141156488376, 0, "%0.0f"},
};

// Area per person, so the factor is that of ft² per m².
constexpr TUnitsEntry PeopleDensityList[] = {
    {"m\xB2/P", "sqm/P", 1, 0, "%0.1f"},
    {"ft\xB2/P", "sqft/P", 10.763910416709722, 0, "%0.2f"},
};

// 1 / 0.7457 = 1.341022 HP per kW.
constexpr TUnitsEntry PowerList[] = {
    {"kW", "kW", 1, 0, "%0.3f"},
    {"W", "W", 1000, 0, "%0.0f"},
    {"HP", "HP", 1.341021858656296, 0, "%0.2f"},
};

// The entries of the air pressure drop list without Pa and InchWg, in an array of its own, so the
// same unit sits at a different index in each list.
constexpr TUnitsEntry PressureBarList[] = {
    {"kPa", "kPa", 1, 0, "%0.3f"},           {"Psi", "Psi", 0.1450376807894691, 0, "%0.4f"},
    {"Bar", "Bar", 0.01, 0, "%0.5f"},        {"Atm", "Atm", 0.00986923, 0, "%0.5f"},
    {"InchHg", "InchHg", 0.295, 0, "%0.4f"}, {"mHead", "mHead", 0.10197162129779283, 0, "%0.4f"},
};

// One Pa/m is 0.00401463 inches of water per metre, times 30.48 m per 100 ft, which gives
// 0.122366. Psi/ft is 0.000145038 × 0.3048.
constexpr TUnitsEntry PressureRateList[] = {
    {"Pa/m", "Pa/m", 1, 0, "%0.2f"},
    {"kPa/m", "kPa/m", 0.001, 0, "%0.5f"},
    {"iwg/100'", "iwg/100'", 0.12236594555735139, 0, "%0.4f"},
    {"Psi/ft", "Psi/ft", 0.000044207485104630184, 0, "%0.6f"},
};

// fraction and ratio both hold factor 1, so converting between them leaves values unchanged.
constexpr TUnitsEntry ProportionList[] = {
    {"fraction", "fraction", 1, 0, "%0.3f"},
    {"%", "percent", 100, 0, "%0.1f"},
    {"ratio", "ratio", 1, 0, "%0.3f"},
};

// 1 / 4.187 = 0.238834 Btu/lb°F per kJ/kg·K.
constexpr TUnitsEntry SpecificHeatList[] = {
    {"kJ/kg\xB7K", "kJperkgK", 1, 0, "%0.4g"},
    // clang-format off
    {"Btu/lb\xB0" "F", "BtuperlbdegF", 0.23883448770002388, 0, "%0.4g"},
};

// 0.45359237 / 0.3048³ = 16.0185 ft³/lb per m³/kg.
constexpr TUnitsEntry SpecificVolList[] = {
    {"m\xB3/kg", "m3perkg", 1, 0, "%0.3f"},
    {"ft\xB3/lb", "ft3perlb", 16.018463373960138, 0, "%0.3f"},
};

// The offsets apply to utTemperature alone; utTemperatureChange reads the
// same entries and uses the factors only.
constexpr TUnitsEntry TemperatureList[] = {
    {"\xB0" "C", "degC", 1, 0, "%0.1f"},
    {"\xB0" "F", "degF", 1.8, 32, "%0.1f"},
    {"K", "degK", 1, 273.15, "%0.2f"},
};

// "Btu/ft2 F" once held 0.5705969154243945, which matches neither the
// unit nor the Btu, ft2 and F used everywhere else here.
constexpr TUnitsEntry ThermalCapacityList[] = {
    {"W-hr/m\xB2\xB0" "C", "W-hr/sqmdegC", 1, 0, "%0.1f"},
    {"Btu/ft\xB2\xB0" "F", "Btu/sqftdegF", 0.17611015908160327, 0, "%0.1f"},
};

constexpr TUnitsEntry ThermalResistList[] = {
    {"m\xB2\xB0" "C/W", "sqmdegCperW", 1, 0, "%0.4f"},
    {"ft\xB2\xB7hr\xB7\xB0" "F/Btu", "sqfthrdegFperBtu", 5.678264134306047, 0, "%0.3f"},
    // clang-format on
};

// Reference second: one second is 1/60 min and 1/3600 hr.
constexpr TUnitsEntry TimeList[] = {
    {"sec", "sec", 1, 0, "%0.0f"},
    {"min", "min", 0.016666666666666666, 0, "%0.2f"},
    {"hr", "hr", 0.0002777777777777778, 0, "%0.4f"},
};

// 60 / 0.3048 = 196.85 ft/min per m/s.
constexpr TUnitsEntry VelocityList[] = {
    {"m/s", "mpers", 1, 0, "%0.2f"},
    {"fpm", "ftpm", 196.8503937007874, 0, "%0.1f"},
};

// "lbm/ft s" once held 0.0671955, a tenth of the pounds per foot-second
// in one kg/m s.
constexpr TUnitsEntry ViscosityList[] = {
    {"kg/m\xB7s", "kg/ms", 1, 0, "%0.4g"},
    {"N\xB7s/m\xB2", "Ns/sqm", 1, 0, "%0.4g"},
    {"Pa\xB7s", "Pas", 1, 0, "%0.4g"},
    {"cP", "cP", 1000, 0, "%0.4g"},
    {"lbm/ft\xB7s", "lbm/fts", 0.6719689751395072, 0, "%0.4g"},
    {"lbf\xB7s/ft\xB2", "lbfs/sqft", 0.020885, 0, "%0.4g"},
    {"lbf\xB7hr/ft\xB2", "lbfhr/sqft", 0.0000058014, 0, "%0.4g"},
};

// Reference m³: one m³ is 1000 litres and 10⁶ cc.
constexpr TUnitsEntry VolumeList[] = {
    {"m\xB3", "m3", 1, 0, "%0.4f"},       {"litre", "l", 1000, 0, "%0.2f"},         {"cc", "cc", 1000000, 0, "%0.0f"},
    {"ft\xB3", "ft3", 35.32, 0, "%0.4f"}, {"inch\xB3", "inch3", 61023, 0, "%0.1f"},
};

// Reference kL. The US gallon is 3.785411784 L, so 1000 / 3.785411784 = 264.172.
constexpr TUnitsEntry VolumeFluidList[] = {
    {"kl", "kilolitre", 1, 0, "%0.3f"},
    {"litre", "litre", 1000, 0, "%0.5g"},
    {"IP Gal", "imperialgallon", 220, 0, "%0.5g"},
    {"US Gal", "usgallon", 264.1720523581484, 0, "%0.5g"},
};

// Reference l/s: one l/s is 3.6 m³/hr and 60 / 3.785411784 = 15.8503 US gal/min.
constexpr TUnitsEntry WaterFlowList[] = {
    {"l/s", "lps", 1, 0, "%0.3f"},
    {"l/min", "lpm", 60, 0, "%0.2f"},
    {"dm\xB3/hr", "dm3phr", 3600, 0, "%0.2f"},
    {"m\xB3/hr", "cmh", 3.6, 0, "%0.2f"},
    {"m\xB3/s", "cms", 0.001, 0, "%0.4f"},
    {"usgpm", "usgpm", 15.850323141488905, 0, "%0.1f"},
};

// Empty, so every lookup treats utNone like a quantity past the catalogue.
constexpr TUnitsList NoUnits{};  // utNone

}  // namespace

// Each quantity's triple from KELT_UNITS_TYPES expands here to its display name, so each name sits
// at its quantity's position in the macro.
#define KELT_UNITS_NAME(unitsType, name, list) name,
const std::array<const char*, UnitsTypeCount> UnitsTypeNames = {KELT_UNITS_TYPES(KELT_UNITS_NAME)};
#undef KELT_UNITS_NAME

// Wraps each array in a TUnitsList sized from the array, so quantities naming the same array share
// its entries.
#define KELT_UNITS_LIST(unitsType, name, list) TUnitsList(list),
const std::array<TUnitsList, UnitsTypeCount> UnitsLists = {KELT_UNITS_TYPES(KELT_UNITS_LIST)};
#undef KELT_UNITS_LIST

namespace {

// A byte can hold values past the last quantity; those have no list, as
// utNone has none.
TUnitsList ListOf(TUnitsType unitsType) { return unitsType < UnitsTypeCount ? UnitsLists[unitsType] : TUnitsList{}; }

// Callers bound their indices first; an index that slips through still reads
// the nearest entry of the list and never past it.
const TUnitsEntry& EntryOf(TUnitsList list, int index) {
  // last is −1 for an empty list, which std::clamp cannot take as an upper bound, so every caller
  // checks for an empty list first. With 3 entries, index 5 reads entry 2 and −3 reads entry 0.
  const int last = static_cast<int>(list.size()) - 1;
  return list[static_cast<std::size_t>(std::clamp(index, 0, last))];
}

}  // namespace

// An empty list, for utNone or a byte past the catalogue, gives empty text; otherwise the result
// is the bounded entry's text.
std::string GetUnitsText(TUnitsType unitsType, int index) {
  const TUnitsList list = ListOf(unitsType);
  return list.empty() ? std::string() : std::string(EntryOf(list, index).Text);
}

// With no list the format falls back to %0.1f, which is also what GetUnitsConversion reports for
// utNone.
std::string GetUnitsFormat(TUnitsType unitsType, int index) {
  const TUnitsList list = ListOf(unitsType);
  return list.empty() ? std::string("%0.1f") : std::string(EntryOf(list, index).Format);
}

// Fills in the text and format of the shown unit, valueIndex, and the factor and offset that take
// a value held in baseIndex to it. With no list, only text and format are written and the caller's
// factor and offset remain.
void GetUnitsConversion(TUnitsType unitsType, int valueIndex, int baseIndex, std::string& text, double& factor,
                        double& offset, std::string& formatStr) {
  text = GetUnitsText(unitsType, valueIndex);
  formatStr = GetUnitsFormat(unitsType, valueIndex);
  const TUnitsList list = ListOf(unitsType);
  if (list.empty()) return;
  const TUnitsEntry& shown = EntryOf(list, valueIndex);
  const TUnitsEntry& held = EntryOf(list, baseIndex);
  // Reset first so that every quantity but utTemperature leaves with offset 0.
  offset = 0;
  // Both factors count units per reference unit, so their ratio converts held to shown. MBh over
  // Btu/hr is 3.41214 / 3412.14 = 0.001. For °F shown and °C held, the factor is 1.8 and the
  // offset becomes 32 − 1.8 × 0 = 32.
  factor = shown.Factor / held.Factor;
  // A temperature difference has no zero point to move.
  if (unitsType == utTemperature) offset = shown.Offset - factor * held.Offset;
}

// utNone and bytes past the catalogue have no bound and return the index unchanged. Otherwise the
// index is clamped to 0..size−1, so 8 becomes 7 for an eight-entry list.
int LimitUnitsIndex(TUnitsType unitsType, int index) {
  const TUnitsList list = ListOf(unitsType);
  if (list.empty()) return index;
  return std::clamp(index, 0, static_cast<int>(list.size()) - 1);
}

// Held to shown: 100 °C with factor 1.8 and offset 32 gives 212 °F.
double ToUnits(double value, double factor, double offset) { return value * factor + offset; }

// Undoes ToUnits by subtracting the offset, then dividing by the factor. When the factor comes
// from GetUnitsConversion, it is a ratio of positive catalogue factors.
double FromUnits(double value, double factor, double offset) { return (value - offset) / factor; }
