/*
 * Tracks, for each loop input column present in the table, how often its value differs from the
 * row before and which distinct values it takes. Update takes the first changed row, and
 * SweptInputs orders the inputs that changed by that count.
 */
#include "plot/SweepAnalysis.h"

#include <algorithm>
#include <cmath>

#include "sweep/ResultsSchema.h"

void TSweepAnalysis::Reset() { *this = TSweepAnalysis(); }

void TSweepAnalysis::Update(const TResultsTable& table, std::size_t fromRow) {
  // Columns are looked up only on the first Update and kept until Reset.
  if (!FColumnsKnown) {
    FColumnsKnown = true;
    for (int input : LoopInputColumns)
      if (const int column = table.ColumnIndex(ResultsColumns[input].Name); column >= 0)
        FInputs.push_back({column, 0, {}});
  }
  const std::size_t rows = table.RowCount();
  for (TInput& input : FInputs) {
    const auto c = static_cast<std::size_t>(input.Column);
    // Starts at fromRow, or at 1 so that row 0 has a predecessor; the values 1,1,2,2 give one
    // change.
    for (std::size_t r = std::max<std::size_t>(fromRow, 1); r < rows; ++r)
      if (table.At(r, c) != table.At(r - 1, c)) ++input.Changes;
    for (std::size_t r = fromRow; r < rows && input.Values.size() < MaxValues; ++r) {
      const double value = table.At(r, c);
      // NaN is never stored, and a value already seen is not added again.
      if (!std::isnan(value) && std::find(input.Values.begin(), input.Values.end(), value) == input.Values.end())
        input.Values.push_back(value);
    }
  }
}

const std::vector<double>& TSweepAnalysis::Values(int column) const {
  static const std::vector<double> none;
  for (const TInput& input : FInputs)
    if (input.Column == column) return input.Values;
  return none;
}

std::vector<int> TSweepAnalysis::SweptInputs() const {
  std::vector<TInput> varying;
  for (const TInput& input : FInputs)
    if (input.Changes > 0) varying.push_back(input);
  // Stable, so inputs with equal counts keep their order from LoopInputColumns.
  std::stable_sort(varying.begin(), varying.end(),
                   [](const TInput& a, const TInput& b) { return a.Changes < b.Changes; });
  std::vector<int> columns;
  for (const TInput& input : varying) columns.push_back(input.Column);
  return columns;
}
