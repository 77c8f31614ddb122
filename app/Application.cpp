#include "app/Application.h"

#include "platform/com/Com.h"
#include "platform/ui/Dialogs.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) { CoInitialize(); }

TApplication::~TApplication() { CoUninitialize(); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // The last net: every handler runs guarded, so this is reached only by an
    // exception from Qt's own event processing.
    ShowException(std::current_exception());
    return true;
  }
}

void TApplication::ShowException(const std::exception& error) { Dialogs::ShowException(error); }

void TApplication::ShowException(std::exception_ptr error) { Dialogs::ShowException(error); }
