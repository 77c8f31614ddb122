#pragma once
// The results file of a sweep: created anew, written a line at a time with
// CRLF line ends. Each line goes to the operating system as soon as it is
// written (no buffering in the program), so a crash loses no finished line.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sysutils/SysUtils.h"
#include "sweep/FileText.h"

// The file is being written by another run (in this process or another).
class EResultsLocked : public EInOutError {
public:
  using EInOutError::EInOutError;
};

// A pipe that nobody reads yet: opening it would wait for a reader.
class EResultsNoReader : public EInOutError {
public:
  using EInOutError::EInOutError;
};

class TResultsFile {
public:
  TResultsFile() = default;
  ~TResultsFile();  // closes without reporting; call Close() to hear of failures
  TResultsFile(const TResultsFile&) = delete;
  TResultsFile& operator=(const TResultsFile&) = delete;

  // Creates or truncates the file.
  void Create(const std::string& path);
  // Opens or creates the file as it is, holding an exclusive lock on it until
  // it is closed: a second writer, here or in another process, is refused with
  // EResultsLocked before it changes anything. A lock goes with its process.
  // A pipe without a reader raises EResultsNoReader at once, never waits.
  // "-" is standard output, taken as a stream whatever it is bound to.
  void Open(const std::string& path);
  void Truncate();
  // Open made the file: there was none of that name before.
  bool Created() const { return FCreated; }
  // A regular file (not a device or a pipe): one that can be cut, resumed and recorded.
  bool IsRegular() const { return FRegular; }
  // The file's first whole lines, header included, at most `limit` of them:
  // how many there are and the bytes they take. Bytes after the last line
  // end (a torn line) are not counted. None for a device or a pipe.
  struct TLinePrefix {
    int64_t Lines = 0;
    int64_t Bytes = 0;
  };
  TLinePrefix WholeLines(int64_t limit) const;
  // Cuts the file after its first `bytes` bytes and writes on from there.
  void CutAt(int64_t bytes);
  // Brings what was written to the disk.
  void Sync();
  void WriteLine(const std::string& line);
  // Text as it is, e.g. a block of lines that already end in CR LF.
  void WriteText(std::string_view text);
  // Whole lines, each ending in LF. A write that fails part way (a full disk)
  // cuts the file back to the end of the last whole line that reached it, sets
  // keptLines to the lines of text that stay, and raises.
  void WriteLines(std::string_view text, int64_t& keptLines);
  void Close();
  bool IsOpen() const { return FHandle >= 0; }

private:
  // Writes what it can; the bytes written before a failure go to done.
  void Write(std::string_view text, size_t& done);

  int FHandle = -1;
  std::string FPath;
  int64_t FSize = 0;  // the file's length as written
  bool FRegular = false;
  bool FCreated = false;
};

// The path of the results file: the folder followed by the data file name
// with its extension replaced by ".csv" (an extension present is replaced,
// none is appended). A name with a folder part stays relative to the folder.
std::string ResultsFilePath(const std::string& folder, const std::string& dataFileName);
