/*
 * Reports a sweep's progress on standard error through the TSweepSink calls the engine makes.
 * Started records the total and the clock, and Point and a finished Ended hand the count to Show.
 * On a terminal, Show redraws one line in place with a carriage return and leaves it open
 * (FOpenLine) until EndLine closes it. PointFailed calls EndLine before printing, so a failure
 * never lands inside the bar. The resume and changed-study questions are answered without asking:
 * this study's unfinished run continues, and another study's file is kept.
 */
#include "cli/SweepProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/StopSignals.h"

namespace {

// The terminal's width on standard error; 80 when it cannot be told.
int TerminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  // COLUMNS counts only when atoi reads a positive number from it, so text such as "wide" gives 0
  // and falls through to 80.
  if (const char* columns = std::getenv("COLUMNS"); columns && std::atoi(columns) > 0) return std::atoi(columns);
  return 80;
}

std::string Duration(double seconds) {
  // Rounds to the nearest second and clamps negatives to zero: 59.6 s gives "1:00", and 3725 s
  // reaches the hour form as "1:02:05".
  const long s = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

// Quiet silences only Show; resume notices and failed points still print.
TStderrProgress::TStderrProgress(bool quiet) : FQuiet(quiet), FTerminal(isatty(STDERR_FILENO) == 1) {}

// Always continues; the counts are only reported.
TResumeAnswer TStderrProgress::OfferResume(int32_t written, int32_t pointCount) {
  std::fprintf(stderr, "keltsweep: continuing the unfinished run (%d of %d points written)\n",
               static_cast<int>(written), static_cast<int>(pointCount));
  return TResumeAnswer::raContinue;
}

// Returning false keeps the other study's file instead of starting over.
bool TStderrProgress::StartOverChangedStudy(const std::string& difference) {
  std::fprintf(stderr, "keltsweep: the file holds an unfinished run of another study (%s); it is kept\n",
               difference.c_str());
  return false;
}

void TStderrProgress::WaitingForReader(const std::string& path) {
  std::fprintf(stderr, "keltsweep: waiting for a program to read %s (a pipe without a reader)\n", path.c_str());
}

void TStderrProgress::Started(const std::string&, int32_t pointCount) {
  FTotal = pointCount;
  FStart = TClock::now();
  // FLastShown starts at FStart, so a terminal's first bar waits 100 ms, and elsewhere the first
  // line waits ten seconds or a tenth of the run.
  FLastShown = FStart;
}

TSweepAnswer TStderrProgress::Point(int32_t done, int32_t) {
  Show(done);
  // A nonzero StopSignal becomes the stop answer for the engine.
  return StopSignal != 0 ? TSweepAnswer::saStop : TSweepAnswer::saGoOn;
}

void TStderrProgress::PointFailed(const TFailedPoint& point) {
  // Flagged points are not printed here; main counts them at the end.
  if (point.Status == TPointStatus::psFlagged) return;
  // Every unflagged failure is counted, but only the first MaxFailuresShown are printed; the tenth
  // adds the notice below and later ones return here.
  if (++FFailures > MaxFailuresShown) return;
  EndLine();
  const std::string status(PointStatusName(point.Status));
  // Index is zero-based and printed one-based, and the status "error" reads as "failed".
  if (point.Status == TPointStatus::psRecovered)
    std::fprintf(stderr, "keltsweep: point %lld failed (%s); attempt %d gave its results\n",
                 static_cast<long long>(point.Index + 1), point.Error.c_str(), static_cast<int>(point.Attempts));
  else
    std::fprintf(stderr, "keltsweep: point %lld %s after %d attempt%s: %s\n", static_cast<long long>(point.Index + 1),
                 status == "error" ? "failed" : status.c_str(), static_cast<int>(point.Attempts),
                 point.Attempts == 1 ? "" : "s", point.Error.c_str());
  if (FFailures == MaxFailuresShown) std::fputs("keltsweep: further failed points are listed, not shown\n", stderr);
}

void TStderrProgress::Ended(const TSweepResult& result) {
  // Only a finished run draws its final state, which also ends the terminal line.
  if (result.End == TSweepEnd::seFinished) Show(result.PointsWritten);
  EndLine();  // a bar line that a stop or failure left open
}

void TStderrProgress::EndLine() {
  if (FOpenLine) std::fputc('\n', stderr);
  FOpenLine = false;
}

void TStderrProgress::Show(int64_t done) {
  // A run of no points draws nothing, which also keeps FTotal out of the divisions below.
  if (FQuiet || FTotal <= 0) return;
  const auto now = TClock::now();
  const bool last = done >= FTotal;
  if (FTerminal) {
    if (!last && now - FLastShown < std::chrono::milliseconds(100)) return;
    // The final state is drawn once, though both Point and Ended can report done == FTotal.
    if (last && FShownLast) return;
  } else {
    // about every tenth of the run, and at least every ten seconds
    const int64_t tenth = FTotal / 10;
    // With FTotal 250, tenth is 25, so done 60 gives step 2 > FLastTenth 1 and prints. Below ten
    // points, tenth is 0 and only the timer and the last point print.
    const bool step = tenth > 0 && done / tenth > FLastTenth;
    if (!last && !step && now - FLastShown < std::chrono::seconds(10)) return;
    if (last && FShownLast) return;
    // Records the tenth reached, so a line the timer printed also counts for its tenth.
    FLastTenth = tenth > 0 ? done / tenth : 0;
  }
  FLastShown = now;
  const double elapsed = std::chrono::duration<double>(now - FStart).count();
  const double rate = elapsed > 0 ? done / elapsed : 0;
  // With 300 done in 60 s, the rate is 5 points/s, and 700 points left take 140 s, shown as
  // "2:20".
  const double left = rate > 0 ? (FTotal - done) / rate : 0;
  if (FTerminal) {
    // One line that fits the terminal, redrawn in place: the bar takes what the figures leave.
    char figures[128];
    std::snprintf(figures, sizeof figures, " %lld/%lld points  %.0f points/s  %s left", static_cast<long long>(done),
                  static_cast<long long>(FTotal), rate, Duration(left).c_str());
    const int columns = TerminalColumns();
    // The bar gets at most 40 columns, after the figures, two brackets and one spare column. For
    // example, 80 columns with 45 characters of figures leaves 32.
    const int width = std::min(40, columns - 1 - static_cast<int>(std::strlen(figures)) - 2);
    std::string line;
    if (width >= 5) {
      // The filled part rounds down: width 32 with 300 of 1000 done gives 9 '#' and 23 '.'.
      std::string bar(static_cast<size_t>(width * done / FTotal), '#');
      bar.resize(static_cast<size_t>(width), '.');
      line = "[" + bar + "]" + figures;
    } else {
      // Without room for a bar, the figures lose their leading space.
      line = figures + 1;
    }
    if (static_cast<int>(line.size()) > columns - 1) line.resize(static_cast<size_t>(std::max(columns - 1, 1)));
    // Padding to the last width lets a shorter line fully cover the one before it.
    line.resize(std::max<size_t>(line.size(), FLastWidth), ' ');  // covers a longer line before it
    FLastWidth = line.size();
    std::fprintf(stderr, "\r%s", line.c_str());
    if (last) std::fputc('\n', stderr);
    FOpenLine = !last;
  } else {
    std::fprintf(stderr, "keltsweep: %lld of %lld points, %.0f points/s, %s left\n", static_cast<long long>(done),
                 static_cast<long long>(FTotal), rate, Duration(left).c_str());
  }
  if (last) FShownLast = true;
  std::fflush(stderr);
}
