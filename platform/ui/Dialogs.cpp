/*
 * Every beep and message box goes through a replaceable sink: the free functions ask Sink(), which
 * returns the sink installed by SetDialogSink or, when none is set, one Qt sink created on first
 * use that shows real QMessageBox dialogs. ShowException turns the error's Windows-1252 text into
 * a QString and shows it as an error box. The exception_ptr form rethrows to reach that text and
 * shows a fixed message for exceptions not derived from std::exception.
 */
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/sysutils/Windows1252Qt.h"

namespace Dialogs {
namespace {

class TQtDialogSink final : public TDialogSink {
public:
  void Beep() override { QApplication::beep(); }

  TMsgResult Message(QWidget* parent, const QString& text, TMsgKind kind, TMsgButtons buttons) override {
    QMessageBox box(parent);
    box.setWindowTitle(QApplication::applicationName());
    box.setText(text);
    switch (kind) {
      case TMsgKind::mkInformation: box.setIcon(QMessageBox::Information); break;
      case TMsgKind::mkWarning: box.setIcon(QMessageBox::Warning); break;
      case TMsgKind::mkError: box.setIcon(QMessageBox::Critical); break;
      case TMsgKind::mkConfirmation: box.setIcon(QMessageBox::Question); break;
    }
    if (buttons == TMsgButtons::mbYesNoCancel) {
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      box.setEscapeButton(QMessageBox::Cancel);
    } else if (buttons == TMsgButtons::mbStartOverCancel) {
      QPushButton* startOver = box.addButton(QStringLiteral("Start over"), QMessageBox::AcceptRole);
      box.addButton(QMessageBox::Cancel);
      box.setDefaultButton(startOver);
      box.setEscapeButton(QMessageBox::Cancel);
      box.exec();
      return box.clickedButton() == startOver ? TMsgResult::mrYes : TMsgResult::mrCancel;
    } else {
      box.setStandardButtons(QMessageBox::Ok);
    }
    switch (box.exec()) {
      case QMessageBox::Yes: return TMsgResult::mrYes;
      case QMessageBox::No: return TMsgResult::mrNo;
      case QMessageBox::Ok: return TMsgResult::mrOk;
      // Cancel and closing by Escape land here; a box with only OK reports mrOk however it was
      // closed.
      default: return buttons == TMsgButtons::mbOK ? TMsgResult::mrOk : TMsgResult::mrCancel;
    }
  }
};

TQtDialogSink& QtSink() {
  static TQtDialogSink sink;
  return sink;
}

// Not owned; SetDialogSink only swaps the pointer, and nullptr selects the Qt sink.
TDialogSink* CurrentSink = nullptr;

TDialogSink& Sink() { return CurrentSink ? *CurrentSink : QtSink(); }

}  // namespace

void Beep() { Sink().Beep(); }

TMsgResult MessageBox(const QString& text, TMsgKind kind, TMsgButtons buttons, QWidget* parent) {
  return Sink().Message(parent, text, kind, buttons);
}

void ShowException(const std::exception& error) { MessageBox(QStringFromWindows1252(error.what()), TMsgKind::mkError); }

void ShowException(std::exception_ptr error) {
  try {
    // Rethrowing lets the catch clauses sort std::exception from anything else.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    MessageBox(QStringLiteral("Unexpected error."), TMsgKind::mkError);
  }
}

TDialogSink* SetDialogSink(TDialogSink* sink) {
  TDialogSink* previous = CurrentSink;
  CurrentSink = sink;
  return previous;
}

}  // namespace Dialogs
