#pragma once
// The units a results column shows in: the file's own (SI) or inch-pound,
// converted through the unit catalogue. Pure C++.
#include <string>
#include <string_view>

// The units the plot shows: the server's own (SI), or inch-pound (°F, fpm,
// Btu/hr, lb/hr, cfm), converted through the unit catalogue.
enum class TUnitSystem { usSI, usInchPound };

// How a column of a results file shows in a unit system: the unit's text
// (Windows-1252, empty for a column that is no quantity of the file), the
// conversion from the file's value (shown = value * Factor + Offset), and the
// unit's display format.
struct TColumnUnits {
  std::string Text;
  double Factor = 1, Offset = 0;
  std::string Format = "%0.2f";
  double Show(double value) const { return value * Factor + Offset; }
  // A file's value as shown, with its unit: "27.0 °C"; the number alone for a
  // column that is no quantity.
  std::string ShowText(double value) const;
};
TColumnUnits ColumnUnits(std::string_view column, TUnitSystem system);
