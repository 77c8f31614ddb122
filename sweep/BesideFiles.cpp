#include "sweep/BesideFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sweep/Json.h"

namespace {

// The whole of a small file beside a results file; raises Exception when it
// cannot be read.
std::string ReadBeside(const std::string& path) {
  int handle;
  do handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (handle < 0 && errno == EINTR);
  if (handle < 0) throw Exception("Cannot open file \"" + path + "\". " + std::strerror(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(handle, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string why = std::strerror(errno);
      ::close(handle);
      throw Exception("Cannot read file \"" + path + "\". " + why);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(handle);
  return text;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// The results file a package describes: its first resource's path.
std::string DescribedFile(const std::string& recordPath) {
  try {
    const TJsonValue package = TJsonValue::Parse(ReadBeside(recordPath));
    const TJsonValue& resources = package["resources"];
    if (resources.Kind() != TJsonValue::TKind::jkArray || resources.AsArray().empty()) return {};
    const TJsonValue& path = resources.AsArray().front()["path"];
    return path.Kind() == TJsonValue::TKind::jkString ? path.AsString() : std::string();
  } catch (const Exception&) {
    return {};
  }
}

}  // namespace

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RunRecordPath(const std::string& resultsPath) { return resultsPath + ".datapackage.json"; }

std::string FailedPointsPath(const std::string& resultsPath) { return resultsPath + ".failures.csv"; }

TBesideFiles BesideFilesInUse(const std::string& resultsPath) {
  TBesideFiles files{RunRecordPath(resultsPath), FailedPointsPath(resultsPath), false};
  const std::string stem = ResultsFileStem(resultsPath);
  if (stem == resultsPath || Exists(files.Record)) return files;
  const std::string earlier = stem + ".datapackage.json";
  if (Exists(earlier) && DescribedFile(earlier) == FileNameOf(resultsPath))
    return {earlier, stem + ".failures.csv", true};
  return files;
}

std::vector<TFailedPoint> ReadFailedPoints(const std::string& resultsPath) {
  const std::string path = BesideFilesInUse(resultsPath).FailedPoints;
  if (!Exists(path)) return {};
  return ParseFailedPoints(ReadBeside(path));
}
