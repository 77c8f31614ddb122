// keltsweep compare of two 10^6-point results files beside pandas reading
// both (read_csv with the package's dialect), in one run; and the peak memory
// of the comparison at 10^5 and 10^6 points, for files that line up (walked
// side by side) and for a subset grid (matched through an index of the
// smaller file).
//   compare_bench [FOLDER]      (default: a new folder under /tmp)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "numeric/QzFields.h"
#include "sweep/Compare.h"
#include "sweep/RunRecord.h"
#include "sweep/Sweep.h"

namespace {

// A results file of velocities × dry bulbs × 10 wet bulbs × 10 condensing
// temperatures, with its record; every velocityStep-th velocity only, and Qt
// moved by shift where the dry bulb is 30 or more.
void WriteResults(const std::string& path, int velocities, int dryBulbs, int velocityStep, double shift) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::exit(3);
  std::string text = ResultsHeader + "\r\n";
  int64_t points = 0;
  TPointResults point;
  for (int t = 0; t < 10; ++t)
    for (int w = 0; w < 10; ++w)
      for (int d = 0; d < dryBulbs; ++d)
        for (int v = 0; v < velocities; v += velocityStep) {
          const double vfi = 1 + 0.01 * v, dbi = 20 + 0.1 * d, wbi = 14 + 0.5 * w, tc = 40 + t;
          point.Values = {0.6 * vfi,
                          0.5 * vfi,
                          vfi,
                          dbi,
                          wbi,
                          tc,
                          0.6 * vfi * (dbi - 10) + (dbi >= 30 ? shift : 0),
                          0.6 * vfi * (dbi - wbi),
                          dbi - 10,
                          wbi - 5};
          text += FormatResultsLine(point, '.');
          text += "\r\n";
          ++points;
          if (text.size() > (1u << 20)) {
            std::fwrite(text.data(), 1, text.size(), file);
            text.clear();
          }
        }
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  TStudy study;
  study.Info.ServerClass = "{bench}";
  TRunState state;
  state.PointCount = state.PointsWritten = static_cast<int32_t>(points);
  state.End = TRunEnd::reFinished;
  WriteRunRecord(path, study, state, false);
}

struct TMeasure {
  double Seconds = 0;
  long PeakKiB = 0;
  int Status = 0;
};

// Runs fn in a child process: its wall time and peak resident memory.
TMeasure InChild(const std::function<int()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) std::_Exit(fn());
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), usage.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TMeasure Compare(const std::string& a, const std::string& b) {
  return InChild([&] {
    TCompareSink sink;
    try {
      return CompareFiles(a, b, {}, sink).Differs() ? 1 : 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 3;
    }
  });
}

TMeasure Pandas(const std::string& a, const std::string& b) {
  return InChild([&] {
    const std::string script = "import pandas as pd; pd.read_csv('" + a + "', skipinitialspace=True); pd.read_csv('" +
                               b + "', skipinitialspace=True)";
    // Debian's python3, which python3-pandas (scripts/setup.sh) serves
    ::execl("/usr/bin/python3", "python3", "-c", script.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder =
      argc > 1 ? argv[1] : (std::filesystem::temp_directory_path() / ("compare_bench." + std::to_string(::getpid())));
  std::filesystem::create_directories(folder);
  std::printf("%-44s %10s %12s\n", "", "seconds", "peak KiB");
  for (const int dryBulbs : {10, 100}) {
    const int points = 10000 * dryBulbs;
    const std::string a = folder + "/a" + std::to_string(points) + ".csv";
    const std::string b = folder + "/b" + std::to_string(points) + ".csv";
    const std::string half = folder + "/half" + std::to_string(points) + ".csv";
    WriteResults(a, 100, dryBulbs, 1, 0);
    WriteResults(b, 100, dryBulbs, 1, 0.5);
    WriteResults(half, 100, dryBulbs, 2, 0.5);
    const auto row = [](const std::string& what, const TMeasure& m) {
      std::printf("%-44s %10.3f %12ld%s\n", what.c_str(), m.Seconds, m.PeakKiB,
                  m.Status == 0 || m.Status == 1 ? "" : "  (failed)");
    };
    const std::string n = std::to_string(points) + " points";
    row("compare, same grid, " + n, Compare(a, b));
    row("compare, half the grid (index), " + n, Compare(a, half));
    if (points == 1000000) row("pandas read_csv of both, " + n, Pandas(a, b));
  }
  if (argc <= 1) std::filesystem::remove_all(folder);
  return 0;
}
