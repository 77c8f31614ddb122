// KeltControl: drives the coil calculation server through a parametric sweep.
#include "app/Application.h"
#include "app/CtrlMain.h"
#include "plot/PlotCommand.h"
#include "support/QzIniPad.h"
#include "support/QzRegistry.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "support/QzVerInfo.h"

namespace {

// --help and --version answer without a display and open no window.
int AnswerWithoutWindow(const char* option) {
  if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
    std::printf(
        "Usage: KeltControl [FILE]\n"
        "Drives the coil calculation server through a parametric sweep, in a window; FILE opens\n"
        "in its text editor.\n\n%s\n\n"
        "  -h, --help      this text\n"
        "  -V, --version   the program's version\n\n"
        "The sweep from the command line: keltsweep --help.\n",
        PlotUsage);
    return 0;
  }
  char self[4096] = {};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  try {
    std::printf("%s\n", VersionCaption(length > 0 ? self : "").c_str());
  } catch (const std::exception& error) {
    std::printf("KeltControl (%s)\n", error.what());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
                    !std::strcmp(argv[1], "--version") || !std::strcmp(argv[1], "-V")))
    return AnswerWithoutWindow(argv[1]);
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
