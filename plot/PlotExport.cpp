#include "plot/PlotExport.h"

#include <qcustomplot.h>
#include <QFileInfo>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <algorithm>
#include <utility>

namespace {

// The picture's width and height; 0 takes the widget's.
std::pair<int, int> PictureSize(const QCustomPlot* plot, int width, int height) {
  return {width > 0 ? width : plot->width(), height > 0 ? height : plot->height()};
}

}  // namespace

bool SavePdfPage(QCustomPlot* plot, const QString& path, int width, int height, const QString& title) {
  QPdfWriter writer(path);
  const bool letter = QLocale().measurementSystem() == QLocale::ImperialUSSystem;
  writer.setPageSize(QPageSize(letter ? QPageSize::Letter : QPageSize::A4));
  writer.setPageOrientation(QPageLayout::Landscape);
  writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
  // The widget's own resolution: its fonts, given in points, keep their size
  // to the lines; the page is vector graphics whatever the resolution.
  writer.setResolution(std::max(plot->logicalDpiX(), 72));
  writer.setCreator(QStringLiteral("KeltControl"));
  writer.setTitle(title);
  QCPPainter painter;
  if (!painter.begin(&writer)) return false;
  // The picture keeps its own proportions of text to lines, scaled whole to the page.
  const QRect area = writer.pageLayout().paintRectPixels(writer.resolution());
  const auto [w, h] = PictureSize(plot, width, height);
  const double scale = std::min(area.width() / static_cast<double>(w), area.height() / static_cast<double>(h));
  painter.setMode(QCPPainter::pmVectorized);
  painter.setMode(QCPPainter::pmNoCaching);
  painter.scale(scale, scale);
  plot->toPainter(&painter, w, h);
  return painter.end();
}

bool SaveSvg(QCustomPlot* plot, const QString& path, int width, int height, const QString& title) {
  const auto [w, h] = PictureSize(plot, width, height);
  QSvgGenerator svg;
  svg.setFileName(path);
  svg.setSize(QSize(w, h));
  svg.setViewBox(QRect(0, 0, w, h));
  svg.setResolution(std::max(plot->logicalDpiX(), 72));
  svg.setTitle(title);
  svg.setDescription(QStringLiteral("KeltControl results plot"));
  QCPPainter painter;
  if (!painter.begin(&svg)) return false;
  painter.setMode(QCPPainter::pmVectorized);
  painter.setMode(QCPPainter::pmNoCaching);
  plot->toPainter(&painter, w, h);
  return painter.end() && QFileInfo(path).size() > 0;
}
