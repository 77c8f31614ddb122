#include "QzIniPadOnDemand.h"

#include <QEvent>

#include <functional>

#include "Dialogs.h"

namespace {

// Calls back once a window has painted for the first time, after that paint
// is done; destroying the watch cancels the call.
class TFirstPaintWatch : public QObject {
public:
  TFirstPaintWatch(QWidget* window, std::function<void()> then) : FThen(std::move(then)) {
    window->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      QMetaObject::invokeMethod(this, FThen, Qt::QueuedConnection);
    }
    return false;
  }

private:
  std::function<void()> FThen;
};

}  // namespace

TIniPadOnDemand::TIniPadOnDemand(TIniPadStartup startup) : FStartup(std::move(startup)) {}

TIniPadOnDemand::~TIniPadOnDemand() = default;

TIniPadForm& TIniPadOnDemand::Form() {
  if (!FForm) FForm = std::make_unique<TIniPadForm>(FStartup);
  return *FForm;
}

void TIniPadOnDemand::MakeAfterFirstPaint(QWidget* window) {
  if (FForm || FWatch) return;
  FWatch = std::make_unique<TFirstPaintWatch>(window, [this] { Dialogs::Guarded([&] { Form(); }); });
}
