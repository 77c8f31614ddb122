#pragma once
// The results of a run that is still writing them, shown read-only in a
// window of their own that follows the file as it grows. Opening it leaves the
// main window and the run alone (the editor window is modal, and would hold
// the run until it closed).
#include <QString>
#include <QTimer>
#include <QWidget>

class QPlainTextEdit;

class TResultsWatch : public QWidget {
  Q_OBJECT

public:
  explicit TResultsWatch(QWidget* parent = nullptr);

  // Shows the file from its start and follows it from now on.
  void Follow(const QString& path);
  // Takes in what was written since the last look; a file that became shorter
  // (a new run) is read again from its start.
  void Poll();
  // The run ended: the file's last lines are taken in, and the title says it
  // follows no more.
  void RunEnded();
  QString Path() const { return FPath; }
  QString Text() const;
  QPlainTextEdit* View() const { return FView; }

private:
  QPlainTextEdit* FView;
  QTimer FTimer;
  QString FPath;
  qint64 FOffset = 0;   // bytes taken in
  QByteArray FPending;  // an unfinished last line, until its end arrives
};
