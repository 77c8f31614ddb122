// keltsweep on a 20^4 sweep (160,000 points) of the bundled server, in
// process: the single run, then the same sweep as 4 shards run one after the
// other plus their merge, in one run; then the merge alone against cat
// joining the same files (best of five each).
// Goals: shards plus merge within 1.05 times the single run; the merge within
// twice the time of cat.
#include <dlfcn.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ChildProcess.h"
#include "platform/com/Com.h"

namespace {

// Runs a program in the folder; its time in seconds, or −1 when it failed.
double Time(const std::vector<std::string>& args, const std::string& folder, const std::string& stdoutFile = "") {
  const TChildRun run = RunChild(args, folder, stdoutFile);
  return run.Status == 0 ? run.Seconds : -1;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main() {
  QTemporaryDir configHome, work;
  setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
  const std::string folder = work.path().toStdString();
  void* library = dlopen(KELT_COIL_SERVER, RTLD_NOW | RTLD_LOCAL);
  if (!library || FAILED(reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"))())) {
    std::fprintf(stderr, "shard_bench: cannot register %s\n", KELT_COIL_SERVER);
    return 1;
  }
  const std::vector<std::string> sweep = {KELTSWEEP, "--quiet",
                                          "--var",   "Air Velocity=2:5:20",
                                          "--var",   "Dry Bulb On=25:35:20",
                                          "--var",   "Wet Bulb On=16:20:20",
                                          "--var",   "Discharge=46:50:20"};
  std::vector<std::string> single = sweep;
  single.insert(single.end(), {"--output", "single.csv"});
  const double singleSeconds = Time(single, folder);

  constexpr int shards = 4;
  double shardSeconds = 0;
  std::vector<std::string> parts;
  for (int k = 1; k <= shards; ++k) {
    std::vector<std::string> shard = sweep;
    shard.insert(shard.end(), {"--shard", std::to_string(k) + "/" + std::to_string(shards), "--output", "big.csv"});
    const double seconds = Time(shard, folder);
    if (seconds < 0) return std::fprintf(stderr, "shard_bench: shard %d failed\n", k), 1;
    shardSeconds += seconds;
    parts.push_back("big.part-" + std::to_string(k) + "-of-" + std::to_string(shards) + ".csv");
  }
  std::vector<std::string> merge = {KELTSWEEP, "merge"};
  merge.insert(merge.end(), parts.begin(), parts.end());
  merge.insert(merge.end(), {"--output", "merged.csv", "--quiet"});
  const double mergeSeconds = Time(merge, folder);
  if (singleSeconds < 0 || mergeSeconds < 0) return std::fprintf(stderr, "shard_bench: a run failed\n"), 1;
  const bool same = ReadAll(folder + "/single.csv") == ReadAll(folder + "/merged.csv");

  // The merge alone, against cat on the same parts (best of five each).
  double bestMerge = 1e300, bestCat = 1e300;
  std::vector<std::string> cat = {"cat"};
  cat.insert(cat.end(), parts.begin(), parts.end());
  for (int t = 0; t < 5; ++t) {
    bestMerge = std::min(bestMerge, Time(merge, folder));
    bestCat = std::min(bestCat, Time(cat, folder, folder + "/cat.csv"));
  }
  const double bytes = static_cast<double>(ReadAll(folder + "/merged.csv").size());

  std::printf("%-38s %8.2f s\n", "single run (160,000 points)", singleSeconds);
  std::printf("%-38s %8.2f s\n", "4 shards, one after the other", shardSeconds);
  std::printf("%-38s %8.3f s\n", "merge", mergeSeconds);
  std::printf("shards + merge / single run:           %.3f (goal <= 1.05)\n",
              (shardSeconds + mergeSeconds) / singleSeconds);
  std::printf("merged file equals the single run's:   %s\n", same ? "yes" : "NO");
  std::printf("merge alone %.1f ms (%.0f MB/s), cat %.1f ms: %.2f (goal <= 2)\n", bestMerge * 1e3,
              bytes / bestMerge / 1e6, bestCat * 1e3, bestMerge / bestCat);
  return same ? 0 : 1;
}
