#include "plot/PlotLook.h"

#include <algorithm>
#include <iterator>

namespace PlotLook {

namespace {

// Colours that people with any common colour-vision deficiency tell apart
// (Okabe and Ito), darkest first, without their yellow, which is too pale to
// see on white; past them a curve also changes its marker.
const QColor SeriesColours[] = {{0, 114, 178},  {213, 94, 0},  {0, 158, 115}, {204, 121, 167},
                                {86, 180, 233}, {230, 159, 0}, {0, 0, 0}};
// A family's colour scale, from its lowest value to its highest: ordered in
// lightness and hue, and dark enough at both ends to read on white.
const QColor FamilyScale[] = {{13, 8, 135}, {126, 3, 168}, {204, 71, 120}, {214, 110, 20}};

const QCPScatterStyle::ScatterShape SeriesShapes[] = {QCPScatterStyle::ssDisc,     QCPScatterStyle::ssSquare,
                                                      QCPScatterStyle::ssTriangle, QCPScatterStyle::ssDiamond,
                                                      QCPScatterStyle::ssCross,    QCPScatterStyle::ssPlus};
const Qt::PenStyle OutputStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};

}  // namespace

Qt::PenStyle OutputStyle(std::size_t output) { return OutputStyles[output % std::size(OutputStyles)]; }

TSeriesLook SeriesLook(std::size_t i, int output, std::size_t outputs) {
  const std::size_t group = i / std::max<std::size_t>(outputs, 1);
  const std::size_t colours = std::size(SeriesColours);
  return {SeriesColours[group % colours], OutputStyle(static_cast<std::size_t>(output)),
          SeriesShapes[(group / colours) % std::size(SeriesShapes)], group >= colours};
}

TSeriesLook CarpetLook(int output) {
  const auto o = static_cast<std::size_t>(output);
  return {SeriesColours[o % std::size(SeriesColours)], OutputStyle(o), QCPScatterStyle::ssDisc, false};
}

QColor FamilyColour(double t) {
  const double at = std::clamp(t, 0.0, 1.0) * (std::size(FamilyScale) - 1);
  const auto i = std::min(static_cast<std::size_t>(at), std::size(FamilyScale) - 2);
  const double f = at - static_cast<double>(i);
  const QColor &a = FamilyScale[i], &b = FamilyScale[i + 1];
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * f),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * f),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * f));
}

QCPColorGradient FamilyGradient(int levels) {
  QCPColorGradient gradient;
  for (std::size_t i = 0; i < std::size(FamilyScale); ++i)
    gradient.setColorStopAt(static_cast<double>(i) / (std::size(FamilyScale) - 1), FamilyScale[i]);
  gradient.setLevelCount(levels);
  return gradient;
}

}  // namespace PlotLook
