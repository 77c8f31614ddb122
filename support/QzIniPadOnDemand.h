#pragma once
#include <QObject>

#include <memory>

#include "QzIniPad.h"

// The program's editor window, made when first needed rather than at start, so
// that the main window need not wait for it. Making it runs its creation steps
// (placement, caption, the command-line file), so they still come before it is
// first shown, and their errors are reported then.
class TIniPadOnDemand {
public:
  explicit TIniPadOnDemand(TIniPadStartup startup = TIniPadStartup::OfProgram());
  ~TIniPadOnDemand();
  TIniPadOnDemand(const TIniPadOnDemand&) = delete;
  TIniPadOnDemand& operator=(const TIniPadOnDemand&) = delete;

  // The window, made now if it is not yet.
  TIniPadForm& Form();
  // The window if it is made, else null.
  TIniPadForm* Made() const { return FForm.get(); }
  // Makes the window right after the given window (the main window, not yet
  // shown) has painted for the first time: the user sees the main window
  // first, and the editor is ready before a click can ask for it.
  void MakeAfterFirstPaint(QWidget* window);

private:
  TIniPadStartup FStartup;
  std::unique_ptr<TIniPadForm> FForm;
  std::unique_ptr<QObject> FWatch;
};
