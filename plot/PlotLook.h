#pragma once
// How the curves look: the colours, line styles and markers that tell series
// and outputs apart, and the colour scale of a family of many curves.
#include <qcustomplot.h>
#include <QColor>

#include <cstddef>

namespace PlotLook {

// The look of series i of a picture with `outputs` outputs: never two alike.
struct TSeriesLook {
  QColor Colour;
  Qt::PenStyle Style;
  QCPScatterStyle::ScatterShape Shape;
  bool Marked;  // a marker on every point, to tell it from a curve of the same colour
};
TSeriesLook SeriesLook(std::size_t i, int output, std::size_t outputs);
// A carpet's two families each in one colour and style, told apart by their labels.
TSeriesLook CarpetLook(int output);
// Each output its own line style.
Qt::PenStyle OutputStyle(std::size_t output);

// A family's colour at t (0 its lowest value, 1 its highest), and the scale
// that shows the same colours in `levels` steps.
QColor FamilyColour(double t);
QCPColorGradient FamilyGradient(int levels);

}  // namespace PlotLook
