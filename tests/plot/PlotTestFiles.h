#pragma once
// Results files as a sweep writes them, for the plot's tests: the header, then
// one line per combination of the swept inputs, the last one changing fastest.
#include <string>
#include <vector>

#include "numeric/QzFields.h"

namespace PlotTestFiles {

inline const char* const Header = "ma, Qai, Vfi, DBi, WBi, tc, Qt, Qs, DBo, WBo";

struct TSweptVar {
  std::string Column;  // "Vfi", "DBi", "WBi" or "tc"
  std::vector<double> Values;
};

// Values from start in count steps of step.
inline std::vector<double> Steps(double start, double step, int count) {
  std::vector<double> values;
  for (int i = 0; i < count; ++i) values.push_back(start + i * step);
  return values;
}

// One line of results for the given inputs; the outputs are made up but vary
// with every input, as a coil's do.
inline std::string PointLine(double vfi, double dbi, double wbi, double tc, char separator = '.') {
  const double qt = 2.0 * vfi * (dbi - wbi + 10) - tc;
  return FormatWithSeparator(separator, "%0.3f, %0.3f, %0.2f, %0.2f, %0.2f, %0.2f, %0.3f, %0.3f, %0.2f, %0.2f",
                             1.2 * vfi, 0.9 * vfi, vfi, dbi, wbi, tc, qt, 0.7 * qt, dbi - 10, wbi - 5);
}

// The lines of a sweep over vars, outermost first (without the header).
inline std::vector<std::string> SweepLines(const std::vector<TSweptVar>& vars, char separator = '.') {
  std::vector<std::string> lines;
  std::vector<std::size_t> index(vars.size(), 0);
  for (;;) {
    double vfi = 2.0, dbi = 27.0, wbi = 19.0, tc = 7.0;
    for (std::size_t v = 0; v < vars.size(); ++v) {
      const double value = vars[v].Values[index[v]];
      if (vars[v].Column == "Vfi") vfi = value;
      if (vars[v].Column == "DBi") dbi = value;
      if (vars[v].Column == "WBi") wbi = value;
      if (vars[v].Column == "tc") tc = value;
    }
    lines.push_back(PointLine(vfi, dbi, wbi, tc, separator));
    std::size_t v = vars.size();
    while (v > 0 && ++index[v - 1] == vars[v - 1].Values.size()) index[--v] = 0;
    if (v == 0) break;
  }
  return lines;
}

// The whole file, CRLF line ends.
inline std::string SweepText(const std::vector<TSweptVar>& vars, char separator = '.') {
  std::string text = std::string(Header) + "\r\n";
  for (const std::string& line : SweepLines(vars, separator)) text += line + "\r\n";
  return text;
}

}  // namespace PlotTestFiles
