/*
 * Names the record and failed-points files that lie beside a results file, and chooses between the
 * whole-name form and the earlier stem form. BesideFilesInUse prefers the whole-name record and
 * falls back to the stem record only when that record names this results file. ReadFailedPoints
 * then reads whichever list that choice gives.
 */
#include "sweep/BesideFiles.h"

#include <sys/stat.h>

#include "sweep/Json.h"

namespace {

bool Exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// The results file a package describes: its first resource's path.
std::string DescribedFile(const std::string& recordPath) {
  try {
    const TJsonValue package = TJsonValue::Parse(ReadFileText(recordPath));
    const TJsonValue& resources = package["resources"];
    if (resources.Kind() != TJsonValue::TKind::jkArray || resources.AsArray().empty()) return {};
    const TJsonValue& path = resources.AsArray().front()["path"];
    return path.Kind() == TJsonValue::TKind::jkString ? path.AsString() : std::string();
  } catch (const Exception&) {
    return {};
  }
}

}  // namespace

std::string RunRecordPath(const std::string& resultsPath) { return resultsPath + ".datapackage.json"; }

std::string FailedPointsPath(const std::string& resultsPath) { return resultsPath + ".failures.csv"; }

TBesideFiles BesideFilesInUse(const std::string& resultsPath) {
  TBesideFiles files{RunRecordPath(resultsPath), FailedPointsPath(resultsPath), false};
  const std::string stem = PathWithoutExtension(resultsPath);
  // With no extension there is no earlier form, and an existing whole-name record wins even when
  // an earlier one is also there.
  if (stem == resultsPath || Exists(files.Record)) return files;
  const std::string earlier = stem + ".datapackage.json";
  if (Exists(earlier) && DescribedFile(earlier) == FileNameOf(resultsPath))
    return {earlier, stem + ".failures.csv", true};
  return files;
}

std::vector<TFailedPoint> ReadFailedPoints(const std::string& resultsPath) {
  const std::string path = BesideFilesInUse(resultsPath).FailedPoints;
  if (!Exists(path)) return {};
  return ParseFailedPoints(ReadFileText(path));
}
