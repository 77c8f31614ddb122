#pragma once
// A second results file shown with the first: its curves dashed over the
// first's, and a caption naming both files, their coil models and servers;
// and the caption over any plot, which ends with that one.
#include <string>

#include "plot/PlotSeries.h"
#include "plot/ResultsReader.h"

class QCustomPlot;

// Draws b's series dashed, each in the colour of a's series of the same name
// and output (grey where a has none), over the graphs a's view drew; outside
// the legend.
void DrawOver(QCustomPlot& plot, const TPlotData& a, const TPlotData& b);
// B's series made as A's (FollowChoices, B's listed points) and drawn over
// them (DrawOver); returns them.
TPlotData DrawComparedOver(QCustomPlot& plot, const TPlotData& a, const TResultsTable& tableA,
                           const TResultsFollower& b);

// "A a.csv (KC-1, libKeltCoilServer.so 1.2.2.0), dashed B b.csv (...)", or
// for a picture of the difference "B - A: B b.csv (...), A a.csv (...)".
std::string ComparisonCaption(const std::string& a, const std::string& b, bool difference);

// The caption over the plot of the results file at path: the coil model and
// inputs its record holds fixed (PlotCaption), "at" the inputs the plot holds
// (SliceCaption), and on a line of its own the files compared
// (ComparisonCaption) when comparedPath is not empty.
std::string PlotHeading(const std::string& path, const TResultsTable& table, const TPlotData& data,
                        const std::string& comparedPath, bool difference);
