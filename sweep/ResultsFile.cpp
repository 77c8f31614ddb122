/*
 * Owns one descriptor for a sweep's results, opened on a path or on standard output. For regular
 * files it takes an open-file-description write lock. It records whether the target is regular and
 * tracks its size in FSize as writes go. WholeLines, CutAt and Truncate let a resumed run keep
 * only complete lines. WriteLines reports how many whole lines reached the file and trims a torn
 * tail.
 */
#include "sweep/ResultsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
std::string Reason(int error) { return std::strerror(error); }
}  // namespace

TResultsFile::~TResultsFile() {
  // Close errors are not reported here; Close reports them.
  if (FHandle >= 0) ::close(FHandle);
}

void TResultsFile::Create(const std::string& path) {
  // The file is emptied only after Open holds the lock, so a file another run is writing is never
  // cut.
  Open(path);
  Truncate();
}

void TResultsFile::Open(const std::string& path) {
  if (FHandle >= 0) Close();
  // "-": standard output, a stream whatever it is bound to (no record, no lock, no resume).
  if (path == "-") {
    // Writes go to a duplicate descriptor, so closing it leaves descriptor 1 open.
    const int handle = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (handle < 0) throw EInOutError("Cannot write to standard output. " + Reason(errno));
    FHandle = handle;
    FPath = path;
    FRegular = false;
    FSize = 0;
    FCreated = false;
    return;
  }
  struct stat before {};
  // Checked before open, because O_CREAT makes the file exist; the result sets FCreated.
  const bool existed = ::stat(path.c_str(), &before) == 0;
  int handle;
  do {
    // O_NONBLOCK makes opening a FIFO with no reader fail at once with ENXIO instead of waiting.
    handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0 && errno == ENXIO) throw EResultsNoReader(path + " has no reader");
  if (handle < 0) throw EInOutError("Cannot create file \"" + path + "\". " + Reason(errno));
  // Writes block as usual from here on.
  ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
  // A lock of the open file itself, not of the process: another descriptor
  // that this process opens and closes on the file (the plot, the editor)
  // leaves it in place.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // Zero l_start and l_len cover the whole file. Only EAGAIN or EACCES mean another holder; other
  // failures go on without a lock.
  if (::fcntl(handle, F_OFD_SETLK, &lock) != 0 && (errno == EAGAIN || errno == EACCES)) {
    ::close(handle);
    throw EResultsLocked(path + " is being written by another run");
  }
  struct stat info {};
  FRegular = ::fstat(handle, &info) == 0 && S_ISREG(info.st_mode);
  FSize = FRegular ? info.st_size : 0;
  if (FRegular) ::lseek(handle, 0, SEEK_END);
  FHandle = handle;
  FPath = path;
  FCreated = !existed;
}

void TResultsFile::Truncate() {
  // A device or a pipe has nothing to cut.
  if (FRegular && (::ftruncate(FHandle, 0) != 0 || ::lseek(FHandle, 0, SEEK_SET) != 0))
    throw EInOutError("Cannot write file \"" + FPath + "\". " + Reason(errno));
  FSize = 0;
}

TResultsFile::TLinePrefix TResultsFile::WholeLines(int64_t limit) const {
  TLinePrefix prefix;
  // Non-regular targets report zero lines.
  if (!FRegular) return prefix;
  TReadFile file(FPath);
  char buffer[1 << 16];
  int64_t read = 0;
  while (prefix.Lines < limit) {
    const size_t n = file.Read(buffer, sizeof buffer);
    if (n == 0) break;
    for (size_t i = 0; i < n && prefix.Lines < limit; ++i)
      if (buffer[i] == '\n') ++prefix.Lines, prefix.Bytes = read + static_cast<int64_t>(i) + 1;
    read += static_cast<int64_t>(n);
  }
  return prefix;
}

void TResultsFile::CutAt(int64_t bytes) {
  if (::ftruncate(FHandle, bytes) != 0 || ::lseek(FHandle, bytes, SEEK_SET) != bytes)
    throw EInOutError("Cannot write file \"" + FPath + "\". " + Reason(errno));
  FSize = bytes;
}

void TResultsFile::Sync() {
  // Only regular files are synced; pipes and devices return without a call.
  if (FHandle >= 0 && FRegular && ::fdatasync(FHandle) != 0)
    throw EInOutError("Cannot write file \"" + FPath + "\". " + Reason(errno));
}

void TResultsFile::WriteLine(const std::string& line) { WriteText(line + "\r\n"); }

void TResultsFile::Write(std::string_view text, size_t& done) {
  if (FHandle < 0) throw EInOutError("File not open");
  done = 0;
  // Partial writes are continued and EINTR retried. done holds the bytes written even when this
  // throws.
  while (done < text.size()) {
    const ssize_t n = ::write(FHandle, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError("Cannot write file \"" + FPath + "\". " + Reason(errno));
    }
    done += static_cast<size_t>(n);
    FSize += n;
  }
}

void TResultsFile::WriteText(std::string_view text) {
  size_t done = 0;
  Write(text, done);
}

void TResultsFile::WriteLines(std::string_view text, int64_t& keptLines) {
  size_t done = 0;
  try {
    Write(text, done);
  } catch (...) {
    // For text "a\nbc\n" with done 3, lastEnd is 1 and keep is 2, so keptLines is 1 and the
    // written "b" is cut off.
    const size_t lastEnd = text.substr(0, done).rfind('\n');
    const size_t keep = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
    keptLines = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(keep), '\n');
    // A torn line would be read as a point; a device that cannot be cut has none.
    if (keep < done && ::ftruncate(FHandle, FSize - static_cast<int64_t>(done - keep)) == 0)
      FSize -= static_cast<int64_t>(done - keep);
    throw;
  }
  keptLines = std::count(text.begin(), text.end(), '\n');
}

void TResultsFile::Close() {
  if (FHandle < 0) return;
  const int handle = FHandle;
  // Cleared before closing so the destructor never closes it again; EINTR counts as closed.
  FHandle = -1;
  if (::close(handle) != 0 && errno != EINTR)
    throw EInOutError("Cannot close file \"" + FPath + "\". " + Reason(errno));
}

std::string ResultsFilePath(const std::string& folder, const std::string& dataFileName) {
  // folder is joined as given, so it must already end with a separator.
  return folder + PathWithoutExtension(dataFileName) + ".csv";
}
