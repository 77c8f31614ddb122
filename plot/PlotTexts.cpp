/*
 * Turns results-file column names and a study's run record into the texts the plot shows: column
 * names, axis titles, the caption of held and paired inputs, a point's read-out and the slice
 * caption. Each text starts from FindResultsColumn, which picks a column's schema entry, and from
 * ColumnUnits, which gives the unit text and conversion. An input column is known by its position
 * in LoopInputColumns, whose entry at the same index in LoopInputNames gives its window name.
 */
#include "plot/PlotTexts.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "numeric/QzFields.h"
#include "sweep/ResultsSchema.h"

// An unknown column gets no prefix unless its index happens to appear in LoopInputColumns.
std::string ColumnName(std::string_view column) {
  const int index = FindResultsColumn(column);
  for (std::size_t i = 0; i < LoopInputColumns.size(); ++i)
    if (LoopInputColumns[i] == index) return std::string(LoopInputNames[i]) + " " + std::string(column);
  return std::string(column);
}

std::string QuantityName(std::string_view column) {
  const int index = FindResultsColumn(column);
  // A negative index means the schema has no such column, so only the file's name is returned.
  if (index < 0) return std::string(column);
  return std::string(ResultsColumns[static_cast<std::size_t>(index)].Title) + " " + std::string(column);
}

std::string AxisTitle(std::string_view column, TUnitSystem system) {
  const int index = FindResultsColumn(column);
  if (index < 0) return std::string(column);
  // An input goes by the window's name for it, a result by what it is.
  const std::string name = ColumnName(column) != column ? ColumnName(column) : QuantityName(column);
  return name + " [" + ColumnUnits(column, system).Text + "]";
}

std::string PlotCaption(const TJsonValue& study, TUnitSystem system) {
  std::string caption;
  if (study["coilModel"].Kind() == TJsonValue::TKind::jkString) caption = study["coilModel"].AsString();
  std::vector<std::string> swept;
  // Each paired input is pushed onto swept too, so the held loop below skips it.
  std::string zipped;  // "Wet Bulb On paired with Dry Bulb On": swept with a level, never held
  if (study["swept"].Kind() == TJsonValue::TKind::jkArray)
    for (const TJsonValue& v : study["swept"].AsArray()) {
      if (v["name"].Kind() == TJsonValue::TKind::jkString) swept.push_back(v["name"].AsString());
      // The paired name is matched with swept[size-2], the entry just before it: this entry's own
      // name if it had one, else the previous entry's name. An empty swept list skips the pairing,
      // so that index cannot underflow.
      if (v["zip"]["name"].Kind() == TJsonValue::TKind::jkString && !swept.empty()) {
        swept.push_back(v["zip"]["name"].AsString());
        zipped += (zipped.empty() ? "" : ", ") + swept.back() + " paired with " + swept[swept.size() - 2];
      }
    }
  std::string held;
  // The inputs in loop-table order, as the record writes them: each is one of the input columns.
  const auto& inputs = study["inputs"].Members();
  // Inputs are matched to columns by position, so this relies on the record listing them in
  // loop-table order. It stops at whichever list is shorter.
  for (std::size_t i = 0; i < inputs.size() && i < LoopInputColumns.size(); ++i) {
    const auto& [name, value] = inputs[i];
    // Inputs that are not numbers, or that are swept or paired, are not held and stay out of the
    // caption.
    if (value.Kind() != TJsonValue::TKind::jkNumber || std::find(swept.begin(), swept.end(), name) != swept.end())
      continue;
    const std::string_view column = ResultsColumns[static_cast<std::size_t>(LoopInputColumns[i])].Name;
    const TColumnUnits units = ColumnUnits(column, system);
    held += (held.empty() ? "" : ", ") + ColumnName(column) + " " + units.ShowText(value.AsNumber());
  }
  // The parts are joined with "; " and any empty part is left out. With a model and one held input
  // but nothing paired, the result is "model; name value unit".
  if (!held.empty()) caption += (caption.empty() ? "" : "; ") + held;
  if (!zipped.empty()) caption += (caption.empty() ? "" : "; ") + zipped;
  return caption;
}

std::string PointReadOut(const TResultsTable& table, std::size_t row, TUnitSystem system,
                         const std::map<int64_t, TPointStatus>& listed) {
  // A row past the table gives an empty text, not a read-out.
  if (row >= table.RowCount()) return {};
  std::string text;
  for (std::size_t c = 0; c < table.Columns.size(); ++c) {
    const TColumnUnits units = ColumnUnits(table.Columns[c], system);
    const double value = table.At(row, c);
    text += (c ? "  " : "") + table.Columns[c] + " " +
            (std::isnan(value) ? std::string("-") : Format(units.Format, units.Show(value))) +
            (units.Text.empty() ? "" : " " + units.Text);
  }
  const auto found = listed.find(static_cast<int64_t>(row));
  // Recovered points get no note. Any other listed status that is not flagged reads as having no
  // results.
  if (found != listed.end() && found->second == TPointStatus::psFlagged)
    text += "  (flagged by the server)";
  else if (found != listed.end() && found->second != TPointStatus::psRecovered)
    text += "  (no results)";
  return "Point " + std::to_string(row) + ": " + text;
}

std::string SliceCaption(const TResultsTable& table, const TPlotData& data) {
  std::string text;
  for (const auto& [column, value] : data.Held()) {
    // Held column indices index the table's columns directly, so they must belong to this table.
    const std::string& name = table.Columns[static_cast<std::size_t>(column)];
    const TColumnUnits units = ColumnUnits(name, data.UnitSystem());
    if (!text.empty()) text += ", ";
    text += ColumnName(name) + " " + units.ShowText(value);
  }
  return text;
}
