#pragma once
// The file plumbing of a run's files, said once: reading a file whole or in
// pieces, replacing one so that a reader finds the old text or the new and
// never a part, and the parts of a path that name the files beside it. Pure
// C++ over POSIX; every failure raises EInOutError naming the file.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sysutils/SysUtils.h"

// A file that cannot be created, read, written or closed.
class EInOutError : public Exception {
public:
  using Exception::Exception;
};

// A file open for reading, closed with its owner.
class TReadFile {
public:
  explicit TReadFile(const std::string& path);
  ~TReadFile();
  TReadFile(const TReadFile&) = delete;
  TReadFile& operator=(const TReadFile&) = delete;

  // Up to size bytes from where the last read ended (from offset with
  // ReadAt); 0 at the end of the file.
  size_t Read(char* data, size_t size);
  size_t ReadAt(char* data, size_t size, int64_t offset);
  int Handle() const { return FHandle; }
  const std::string& Path() const { return FPath; }

private:
  int FHandle = -1;
  std::string FPath;
};

// The whole file.
std::string ReadFileText(const std::string& path);

// A new text for a file, written beside it and put in its place only by
// Commit (brought to the disk first when durable): until then the file keeps
// its old text, and Cancel, or an owner that goes without committing, leaves
// it so and takes the new text away.
class TSaveFile {
public:
  TSaveFile(const std::string& path, bool durable);
  ~TSaveFile();
  TSaveFile(const TSaveFile&) = delete;
  TSaveFile& operator=(const TSaveFile&) = delete;

  void Write(std::string_view text);
  // The bytes of another file from offset to its end.
  void WriteFrom(TReadFile& source, int64_t offset);
  void Commit();
  void Cancel() noexcept;

private:
  [[noreturn]] void Fail(const std::string& what);

  std::string FPath, FTemporary;
  bool FDurable;
  int FHandle = -1;
};

// Replaces the file's text at once (TSaveFile).
void ReplaceFileText(const std::string& path, std::string_view text, bool durable = true);

// The file name part of a path ("dir/Results.csv" → "Results.csv").
std::string FileNameOf(const std::string& path);
// A path without the extension of its file name ("dir/Results.csv" →
// "dir/Results"); a name that is all extension (".csv") keeps it.
std::string PathWithoutExtension(const std::string& path);
