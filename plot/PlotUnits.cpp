/*
 * Finds the unit a results column shows in, along with its conversion from the file's value. The
 * result is used by every text and axis of the plot.
 */
#include "plot/PlotUnits.h"

#include "numeric/QzFields.h"
#include "sweep/ResultsSchema.h"

std::string TColumnUnits::ShowText(double value) const {
  // ::Format names the free formatting function, because the member string Format hides it here.
  return ::Format(Format, Show(value)) + (Text.empty() ? "" : " " + Text);
}

TColumnUnits ColumnUnits(std::string_view column, TUnitSystem system) {
  TColumnUnits units;
  const int index = FindResultsColumn(column);
  // An unknown column keeps the defaults: no unit text, factor 1, offset 0, "%0.2f".
  if (index < 0) return units;
  const TResultsColumn& c = ResultsColumns[static_cast<std::size_t>(index)];
  // In SI the column's own unit is both the shown unit and the source unit. Inch-pound looks up
  // the index of the column's IP unit for its quantity.
  const int shown = system == TUnitSystem::usSI ? c.UnitIndex : UnitIndexOf(c.Quantity, c.IpUnit);
  GetUnitsConversion(c.Quantity, shown, c.UnitIndex, units.Text, units.Factor, units.Offset, units.Format);
  return units;
}
