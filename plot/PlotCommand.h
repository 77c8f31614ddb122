#pragma once
// The headless plot export, for scripted reports:
//   KeltControl --plot FILE.csv [--x COL] [--y COL] [--units si|ip] --export OUT.png|OUT.pdf [--size WxH]
// writes the plot of a results file and ends without showing a window.
#include <QSize>
#include <QString>
#include <QStringList>

// Whether the command line asks for a headless plot. If it does and no
// platform was chosen, picks the offscreen one, so that no display is needed:
// call it before the application object is created.
bool PreparePlotCommand(int argc, char** argv);

// Runs the command (arguments without the program's name) and returns the exit
// status after a message on the error output: 0 written, 1 a file without a
// point to draw, 2 a malformed command line or an unknown column, 3 a file
// that cannot be read or written.
int RunPlotCommand(const QStringList& arguments);

// The command's usage and exit statuses.
extern const char* const PlotUsage;

// The picture's size when --size is not given.
inline constexpr QSize DefaultPlotExportSize(800, 600);
