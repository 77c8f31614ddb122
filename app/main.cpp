// KeltControl: drives the coil calculation server through a parametric sweep.
#include "Application.h"
#include "CtrlMain.h"
#include "PlotCommand.h"
#include "QzIniPad.h"
#include "QzRegistry.h"

#include <memory>

int main(int argc, char** argv) {
  const bool plotCommand = PreparePlotCommand(argc, argv);  // headless: no window
  LoadCompanyInfo();                                        // before any window
  TApplication application(argc, argv);                     // also enters the thread's apartment
  TApplication::setApplicationName(QStringLiteral("KeltControl"));
  if (plotCommand) return RunPlotCommand(application.arguments().mid(1));
  TControlForm controlForm;  // created first: the main form
  // The editor window is created hidden right after the main window is on the
  // screen (it restores its placement and caption and preloads the command
  // line's file then, before it is ever shown).
  std::unique_ptr<TIniPadForm> iniPadForm;
  controlForm.SetIniPadFactory([&iniPadForm] {
    iniPadForm = std::make_unique<TIniPadForm>();
    return iniPadForm.get();
  });
  controlForm.show();
  return application.exec();
}
