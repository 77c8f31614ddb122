// What checking the lines costs: keltsweep --resume of a 10^6-point file
// stopped 1,000 points before its end (every kept line is read and checked
// against its point), and the merge of 4 shards of 160,000 points (every
// part's lines checked, then copied). With a second keltsweep given (an
// earlier build, which counted lines without reading them), both run side by
// side on files each wrote itself; best of three and of five.
//   trust_bench [REFERENCE_KELTSWEEP]
// Goal: each within 1.2 times the reference.
#include <dlfcn.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ChildProcess.h"
#include "platform/com/Com.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void Replace(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
}

struct TFigures {
  double Resume = -1, Merge = -1;
};

// Both measurements for one keltsweep, in a folder of its own.
TFigures Measure(const std::string& keltsweep, const std::string& folder) {
  TFigures figures;
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), keltsweep);
    return RunChild(args, folder);
  };
  // 10^6 points, then the file cut back and its record set to a stop 1,000 points before the end.
  if (run({"--quiet", "--var", "Air Velocity=1:5:1000", "--var", "Dry Bulb On=20:30:1000", "-o", "big.csv"}).Status !=
      0)
    return figures;
  std::string file = ReadAll(folder + "/big.csv");
  size_t cut = file.size();
  for (int i = 0; i < 1000; ++i) cut = file.rfind('\n', cut - 2) + 1;
  file.resize(cut);
  std::string recordPath;
  for (const QString& name : QDir(QString::fromStdString(folder)).entryList({"big*.datapackage.json"}))
    recordPath = folder + "/" + name.toStdString();
  std::string record = ReadAll(recordPath);
  Replace(record, "\"written\": 1000000", "\"written\": 999000");
  Replace(record, "\"end\": \"finished\"", "\"end\": \"stopped\"");
  for (int t = 0; t < 3; ++t) {
    WriteAll(folder + "/big.csv", file);
    WriteAll(recordPath, record);
    const TChildRun resumed = run({"--quiet", "--resume", "big.csv"});
    if (resumed.Status != 0) return figures;
    figures.Resume = t == 0 ? resumed.Seconds : std::min(figures.Resume, resumed.Seconds);
  }
  // 4 shards of 160,000 points, then their merge.
  std::vector<std::string> merge = {"merge"};
  for (int k = 1; k <= 4; ++k) {
    if (run({"--quiet", "--var", "Air Velocity=1:5:800", "--var", "Dry Bulb On=20:30:800", "--shard",
             std::to_string(k) + "/4", "-o", "part.csv"})
            .Status != 0)
      return figures;
    merge.push_back("part.part-" + std::to_string(k) + "-of-4.csv");
  }
  merge.insert(merge.end(), {"--output", "merged.csv", "--quiet"});
  for (int t = 0; t < 5; ++t) {
    const TChildRun merged = run(merge);
    if (merged.Status != 0) return figures;
    figures.Merge = t == 0 ? merged.Seconds : std::min(figures.Merge, merged.Seconds);
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir configHome, work;
  setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
  void* library = dlopen(KELT_COIL_SERVER, RTLD_NOW | RTLD_LOCAL);
  if (!library || FAILED(reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"))())) {
    std::fprintf(stderr, "trust_bench: cannot register %s\n", KELT_COIL_SERVER);
    return 1;
  }
  QDir(work.path()).mkpath("this");
  const TFigures ours = Measure(KELTSWEEP, work.filePath("this").toStdString());
  if (ours.Resume < 0 || ours.Merge < 0) return std::fprintf(stderr, "trust_bench: a run failed\n"), 1;
  std::printf("%-52s %8.3f s\n", "resume of 10^6 points, 1,000 left (lines checked)", ours.Resume);
  std::printf("%-52s %8.3f s\n", "merge of 4 x 160,000 points (lines checked)", ours.Merge);
  if (argc < 2) return 0;
  QDir(work.path()).mkpath("reference");
  const TFigures reference = Measure(argv[1], work.filePath("reference").toStdString());
  if (reference.Resume < 0 || reference.Merge < 0)
    return std::fprintf(stderr, "trust_bench: the reference failed\n"), 1;
  std::printf("%-52s %8.3f s\n", "resume, reference", reference.Resume);
  std::printf("%-52s %8.3f s\n", "merge, reference", reference.Merge);
  std::printf("resume / reference: %.2f, merge / reference: %.2f (goal <= 1.2 each)\n", ours.Resume / reference.Resume,
              ours.Merge / reference.Merge);
  return 0;
}
