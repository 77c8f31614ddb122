#pragma once
// A second results file shown with the first: its curves dashed over the
// first's, and a caption naming both files, their coil models and servers.
#include <string>

#include "plot/PlotSeries.h"

class QCustomPlot;

// Draws b's series dashed, each in the colour of a's series of the same name
// and output (grey where a has none), over the graphs a's view drew; outside
// the legend.
void DrawOver(QCustomPlot& plot, const TPlotData& a, const TPlotData& b);

// "A a.csv (KC-1, libKeltCoilServer.so 1.2.2.0), dashed B b.csv (...)", or
// for a picture of the difference "B - A: B b.csv (...), A a.csv (...)".
std::string ComparisonCaption(const std::string& a, const std::string& b, bool difference);
