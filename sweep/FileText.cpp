/*
 * Wraps the POSIX file calls for reading a file and for replacing one whole. TReadFile holds a
 * descriptor for sequential Read or positioned ReadAt. TSaveFile writes into path + ".new", and
 * only Commit renames that over the path, so a reader finds the old text or the new. Calls
 * interrupted by a signal (EINTR) are retried; any other failure becomes EInOutError with the
 * strerror text, and a failing TSaveFile cancels itself first, removing its temporary file.
 */
#include "sweep/FileText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
std::string Reason(int error) { return std::strerror(error); }
}  // namespace

TReadFile::TReadFile(const std::string& path) : FPath(path) {
  do FHandle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (FHandle < 0 && errno == EINTR);
  if (FHandle < 0) throw EInOutError("Cannot open file \"" + path + "\". " + Reason(errno));
}

TReadFile::~TReadFile() { ::close(FHandle); }

size_t TReadFile::Read(char* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(FHandle, data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) throw EInOutError("Cannot read file \"" + FPath + "\". " + Reason(errno));
  }
}

size_t TReadFile::ReadAt(char* data, size_t size, int64_t offset) {
  for (;;) {
    // pread leaves the descriptor's own offset where it is, so ReadAt and Read do not disturb each
    // other.
    const ssize_t n = ::pread(FHandle, data, size, offset);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) throw EInOutError("Cannot read file \"" + FPath + "\". " + Reason(errno));
  }
}

std::string ReadFileText(const std::string& path) {
  TReadFile file(path);
  std::string text;
  char buffer[1 << 16];
  while (const size_t n = file.Read(buffer, sizeof buffer)) text.append(buffer, n);
  return text;
}

TSaveFile::TSaveFile(const std::string& path, bool durable)
    : FPath(path), FTemporary(path + ".new"), FDurable(durable) {
  // O_TRUNC drops whatever an earlier, abandoned save left in the .new file; 0666 is narrowed by
  // the process umask.
  do FHandle = ::open(FTemporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (FHandle < 0 && errno == EINTR);
  if (FHandle < 0) throw EInOutError("Cannot create file \"" + FTemporary + "\". " + Reason(errno));
}

TSaveFile::~TSaveFile() { Cancel(); }

void TSaveFile::Fail(const std::string& what) {
  // errno is taken before Cancel, whose close and unlink may change it.
  const std::string why = Reason(errno);
  Cancel();
  throw EInOutError(what + " \"" + FTemporary + "\". " + why);
}

void TSaveFile::Write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(FHandle, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing would loop forever; it is reported as a full disk so the
      // message has a reason.
      if (n == 0) errno = ENOSPC;
      Fail("Cannot write file");
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void TSaveFile::WriteFrom(TReadFile& source, int64_t offset) {
  loff_t from = offset;
  // The kernel copies between the files where it can; otherwise they pass through here.
  for (;;) {
    // The kernel advances from by what it copied, up to 1 GiB per call, and 0 means the source's
    // end. When it cannot copy between these files (another file system, no support), the loop
    // below reads on from where it stopped.
    const ssize_t n = ::copy_file_range(source.Handle(), &from, FHandle, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) return;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) Fail("Cannot write file");
    break;
  }
  char buffer[1 << 16];
  for (;;) {
    size_t n = 0;
    try {
      // ReadAt raises without cancelling, so the temporary file is removed here before the error
      // goes on; Write cancels through Fail itself.
      n = source.ReadAt(buffer, sizeof buffer, from);
    } catch (...) {
      Cancel();
      throw;
    }
    if (n == 0) return;
    Write(std::string_view(buffer, n));
    from += static_cast<loff_t>(n);
  }
}

void TSaveFile::Commit() {
  if (FDurable && ::fdatasync(FHandle) != 0) Fail("Cannot write file");
  // FHandle is cleared before close, so neither Cancel nor the destructor closes it again or
  // unlinks the file about to be renamed. An EINTR from close counts as closed.
  const int handle = FHandle;
  FHandle = -1;
  if (::close(handle) != 0 && errno != EINTR) {
    const std::string why = Reason(errno);
    ::unlink(FTemporary.c_str());
    throw EInOutError("Cannot close file \"" + FTemporary + "\". " + why);
  }
  // rename replaces the target in one step; the temporary file lies in the same directory, so both
  // are on one file system.
  if (::rename(FTemporary.c_str(), FPath.c_str()) != 0) {
    const std::string why = Reason(errno);
    ::unlink(FTemporary.c_str());
    throw EInOutError("Cannot replace file \"" + FPath + "\". " + why);
  }
}

// Does nothing after Commit or an earlier Cancel, so the destructor may always call it.
void TSaveFile::Cancel() noexcept {
  if (FHandle < 0) return;
  ::close(FHandle);
  FHandle = -1;
  ::unlink(FTemporary.c_str());
}

void ReplaceFileText(const std::string& path, std::string_view text, bool durable) {
  TSaveFile file(path, durable);
  file.Write(text);
  file.Commit();
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PathWithoutExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  // A dot at or before the name's start is in a directory or starts a name that is all extension:
  // "a.b/c" and "dir/.csv" come back unchanged.
  if (dot == std::string::npos || dot <= name) return path;
  return path.substr(0, dot);
}
