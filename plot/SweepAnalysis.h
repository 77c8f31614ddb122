#pragma once
// Which inputs a results file's sweep varied, told from the file alone, and
// the values each took. Pure C++; kept up to date as the file grows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plot/ResultsReader.h"

// The swept inputs, told from the file: the input columns whose values vary,
// ordered by how often they change from one line to the next, fewest first. A
// sweep changes its innermost variable on every line, so it comes last.
class TSweepAnalysis {
public:
  void Reset();
  void Update(const TResultsTable& table, std::size_t fromRow);
  // Columns, outermost first; empty when nothing varies (yet).
  std::vector<int> SweptInputs() const;
  // The values an input column takes, in the order they first appear (at most
  // MaxValues of them are kept).
  const std::vector<double>& Values(int column) const;
  static constexpr std::size_t MaxValues = 4096;

private:
  struct TInput {
    int Column = -1;
    int64_t Changes = 0;
    std::vector<double> Values;
  };
  std::vector<TInput> FInputs;
  bool FColumnsKnown = false;
};
