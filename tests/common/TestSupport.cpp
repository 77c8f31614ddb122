/*
 * Gives the test run a private settings store and the offscreen platform through environment
 * variables, reads CR LF text files as Windows-1252 lines, and stands in for the dialog sink.
 * TTestEnvironment must be built before Qt reads the environment; TRecordingDialogs installs
 * itself on construction and restores the previous sink on destruction, so nested recorders must
 * end in reverse order.
 */
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

#include "platform/sysutils/Windows1252Qt.h"

namespace TestSupport {

// Without the temporary folder there is no private store, so the run stops at once. Both config
// variables are always overwritten; the runtime folder and platform keep values already set.
TTestEnvironment::TTestEnvironment() {
  if (!FConfigHome.isValid()) std::abort();
  ::setenv("XDG_CONFIG_HOME", (FConfigHome.path() + "/user").toLocal8Bit().constData(), 1);
  ::setenv("XDG_CONFIG_DIRS", (FConfigHome.path() + "/machine").toLocal8Bit().constData(), 1);
  ::setenv("XDG_RUNTIME_DIR", FConfigHome.path().toLocal8Bit().constData(), 0);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

QString ConfigHome() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }

void ClearSettings() { QDir(ConfigHome() + QStringLiteral("/kelt-registry")).removeRecursively(); }

QStringList FileLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Splitting "a\r\nb\r\n" gives a, b and an empty last part, which is then dropped.
  QStringList lines = QStringFromWindows1252(file.readAll().toStdString()).split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
  return lines;
}

QStringList FileLines(const std::string& path) { return FileLines(QString::fromStdString(path)); }

TRecordingDialogs::TRecordingDialogs() : FPrevious(Dialogs::SetDialogSink(this)) {}

TRecordingDialogs::~TRecordingDialogs() { Dialogs::SetDialogSink(FPrevious); }

Dialogs::TMsgResult TRecordingDialogs::Message(QWidget*, const QString& text, Dialogs::TMsgKind,
                                               Dialogs::TMsgButtons buttons) {
  Messages << text;
  Buttons.push_back(buttons);
  if (!Answers.empty()) {
    Dialogs::TMsgResult answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  return buttons == Dialogs::TMsgButtons::mbOK ? Dialogs::TMsgResult::mrOk : Dialogs::TMsgResult::mrCancel;
}

}  // namespace TestSupport
