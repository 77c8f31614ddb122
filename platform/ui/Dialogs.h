#pragma once
// The one seam through which the program beeps and shows message boxes, so that
// tests can count beeps and answer message boxes without blocking.
#include <QString>

#include <exception>
#include <utility>

class QWidget;

namespace Dialogs {

enum class TMsgKind { mkInformation, mkWarning, mkError, mkConfirmation };
// mbStartOverCancel: "Start over" answers mrYes.
enum class TMsgButtons { mbOK, mbYesNoCancel, mbStartOverCancel };
enum class TMsgResult { mrOk, mrYes, mrNo, mrCancel };

class TDialogSink {
public:
  virtual ~TDialogSink() = default;
  virtual void Beep() = 0;
  virtual TMsgResult Message(QWidget* parent, const QString& text, TMsgKind kind, TMsgButtons buttons) = 0;
};

// The system's default message beep.
void Beep();
// A modal message box; closing a Yes/No/Cancel box counts as Cancel.
TMsgResult MessageBox(const QString& text, TMsgKind kind = TMsgKind::mkInformation,
                      TMsgButtons buttons = TMsgButtons::mbOK, QWidget* parent = nullptr);
inline void ShowMessage(const QString& text) { MessageBox(text); }

// The default error report: a message box with the error's text. Both windows
// and the application's last net report through it.
void ShowException(const std::exception& error);
void ShowException(std::exception_ptr error);

// Runs a handler that Qt calls; an exception it raises becomes the default
// error report here, so that none unwinds through Qt's own frames.
template <class F>
void Guarded(F&& handler) noexcept {
  try {
    std::forward<F>(handler)();
  } catch (...) {
    ShowException(std::current_exception());
  }
}

// Wraps a handler without arguments for connect():
// connect(button, &QPushButton::clicked, this, Guard([this] { ConnectBtnClick(); })).
template <class F>
auto Guard(F handler) {
  return [handler = std::move(handler)] { Guarded(handler); };
}

// Replaces the sink (nullptr restores the real dialogs); returns the previous one.
TDialogSink* SetDialogSink(TDialogSink* sink);

}  // namespace Dialogs
