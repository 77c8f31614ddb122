/*
 * Shows a growing results file read-only in a window of its own. Follow resets the state and
 * starts a 500 ms timer that calls Poll. Poll reads the bytes past FOffset and keeps an unfinished
 * last line in FPending. It appends only whole lines, with CRLF turned to LF and the text read as
 * Windows-1252. RunEnded polls once more and stops the timer.
 */
#include "app/ResultsWatch.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "platform/sysutils/Windows1252Qt.h"

TResultsWatch::TResultsWatch(QWidget* parent) : QWidget(parent, Qt::Window), FView(new QPlainTextEdit(this)) {
  setObjectName(QStringLiteral("ResultsWatch"));
  FView->setObjectName(QStringLiteral("ResultsWatchView"));
  FView->setReadOnly(true);
  FView->setLineWrapMode(QPlainTextEdit::NoWrap);
  FView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FView);
  resize(640, 420);
  FTimer.setInterval(500);
  connect(&FTimer, &QTimer::timeout, this, &TResultsWatch::Poll);
}

void TResultsWatch::Follow(const QString& path) {
  setWindowTitle(QFileInfo(path).fileName() + QStringLiteral(" (read-only, following the run)"));
  FPath = path;
  FOffset = 0;
  FPending.clear();
  FView->clear();
  Poll();
  FTimer.start();
}

void TResultsWatch::Poll() {
  QFile file(FPath);
  if (!file.open(QIODevice::ReadOnly)) return;
  // A file shorter than what was already read has been rewritten, so the view starts over from its
  // first byte.
  if (file.size() < FOffset) {
    FOffset = 0;
    FPending.clear();
    FView->clear();
  }
  if (!file.seek(FOffset)) return;
  const QByteArray bytes = file.readAll();
  FOffset += bytes.size();
  FPending += bytes;
  // Only text up to the last newline is shown: "a\r\nb" shows "a" and keeps "b" pending.
  const qsizetype end = FPending.lastIndexOf('\n');
  if (end < 0) return;
  QByteArray lines = FPending.left(end);  // a new block starts each append
  FPending.remove(0, end + 1);
  if (lines.endsWith('\r')) lines.chop(1);
  lines.replace("\r\n", "\n");
  FView->appendPlainText(
      QStringFromWindows1252(std::string_view(lines.constData(), static_cast<size_t>(lines.size()))));
}

void TResultsWatch::RunEnded() {
  Poll();
  FTimer.stop();
  setWindowTitle(QFileInfo(FPath).fileName() + QStringLiteral(" (read-only, the run has ended)"));
}

QString TResultsWatch::Text() const { return FView->toPlainText(); }
