#include "plot/PlotView.h"

#include <qcustomplot.h>
#include <QFileInfo>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>

#include "platform/sysutils/Windows1252Qt.h"

namespace {

// Colours that people with any common colour-vision deficiency tell apart
// (Okabe and Ito), darkest first; past them a curve also changes its marker.
const QColor SeriesColours[] = {{0, 114, 178},  {213, 94, 0},  {0, 158, 115}, {204, 121, 167},
                                {86, 180, 233}, {230, 159, 0}, {0, 0, 0},     {240, 228, 66}};
const QCPScatterStyle::ScatterShape SeriesShapes[] = {QCPScatterStyle::ssDisc,     QCPScatterStyle::ssSquare,
                                                      QCPScatterStyle::ssTriangle, QCPScatterStyle::ssDiamond,
                                                      QCPScatterStyle::ssCross,    QCPScatterStyle::ssPlus};
// Each output its own line style.
const Qt::PenStyle OutputStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};

// The look of series i of a picture with `outputs` outputs: never two alike.
struct TSeriesLook {
  QColor Colour;
  Qt::PenStyle Style;
  QCPScatterStyle::ScatterShape Shape;
  bool Marked;  // a marker on every point, to tell it from a curve of the same colour
};
TSeriesLook SeriesLook(std::size_t i, int output, std::size_t outputs) {
  const std::size_t group = i / std::max<std::size_t>(outputs, 1);
  const std::size_t colours = std::size(SeriesColours);
  return {SeriesColours[group % colours], OutputStyles[static_cast<std::size_t>(output) % std::size(OutputStyles)],
          SeriesShapes[(group / colours) % std::size(SeriesShapes)], group >= colours};
}

QVector<double> Slice(const std::vector<double>& values, std::size_t from) {
  return QVector<double>(values.begin() + static_cast<std::ptrdiff_t>(from), values.end());
}

}  // namespace

TPlotView::TPlotView(QCustomPlot* plot) : FPlot(plot), FMessage(new QCPItemText(plot)), FLegendColumn(nullptr) {
  FPlot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  FPlot->setAutoAddPlottableToLegend(false);
  FPlot->setNoAntialiasingOnDrag(true);
  FPlot->setPlottingHint(QCP::phFastPolylines);
  FPlot->legend->setVisible(false);
  QFont legendFont = FPlot->font();
  legendFont.setPointSizeF(legendFont.pointSizeF() * 0.9);
  FPlot->legend->setFont(legendFont);
  FPlot->legend->setBrush(QColor(255, 255, 255, 220));
  // The legend stands right of the axes, where it hides no curve; a filler
  // below it keeps it at its own height.
  FLegendColumn = new QCPLayoutGrid;
  FLegendColumn->addElement(0, 0, FPlot->legend);
  FLegendColumn->addElement(1, 0, new QCPLayoutElement(FPlot));
  FLegendColumn->setRowStretchFactor(0, 0.001);
  FLegendColumn->setMargins(QMargins(0, 6, 6, 6));
  QFont labelFont = FPlot->font();
  labelFont.setBold(true);
  FPlot->xAxis->setLabelFont(labelFont);
  FPlot->yAxis->setLabelFont(labelFont);
  // the frame closes on all four sides, without numbers on the far ones
  FPlot->xAxis2->setVisible(true);
  FPlot->yAxis2->setVisible(true);
  FPlot->xAxis2->setTickLabels(false);
  FPlot->yAxis2->setTickLabels(false);
  QObject::connect(FPlot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), FPlot->xAxis2,
                   qOverload<const QCPRange&>(&QCPAxis::setRange));
  FRightFollowsLeft = QObject::connect(FPlot->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), FPlot->yAxis2,
                                       qOverload<const QCPRange&>(&QCPAxis::setRange));
  for (QCPAxis* axis : {FPlot->xAxis, FPlot->yAxis}) axis->grid()->setPen(QPen(QColor(200, 200, 200), 0, Qt::DotLine));

  FMarkAxis = FPlot->axisRect()->addAxis(QCPAxis::atRight);
  FMarkAxis->setVisible(false);
  FMarkAxis->setRange(0, 1);

  FMessage->position->setType(QCPItemPosition::ptAxisRectRatio);
  FMessage->position->setCoords(0.5, 0.5);
  FMessage->setPositionAlignment(Qt::AlignCenter);
  QFont messageFont = FPlot->font();
  messageFont.setPointSizeF(messageFont.pointSizeF() * 1.3);
  FMessage->setFont(messageFont);
  FMessage->setColor(QColor(90, 90, 90));
  FMessage->setText(QStringLiteral("The file is empty"));
}

QString TPlotView::Message() const { return FMessage->visible() ? FMessage->text() : QString(); }

void TPlotView::Show(const TResultsTable& table, const TPlotData& data, TPlotData::TUpdate update) {
  if (update == TPlotData::TUpdate::upRebuilt) {
    FPlot->clearGraphs();
    FDrawn.clear();
    FGraphs.clear();
    FFlaggedMarks = FFailedMarks = nullptr;
    FMarked = data.PointCount() <= MaxMarkedPoints;
    FThin = data.PointCount() > MaxBroadPoints || data.Series().size() > MaxLegendSeries;
    const bool hasColumns = data.XColumn() >= 0;
    FPlot->xAxis->setLabel(
        hasColumns ? QStringFromWindows1252(AxisTitle(table.Columns[data.XColumn()], data.UnitSystem())) : QString());
    // Outputs in the first output's unit on the left axis, the others on the right.
    FOnSecondAxis.clear();
    QStringList left, right;
    const std::string firstUnit =
        hasColumns ? ColumnUnits(table.Columns[data.YColumn()], data.UnitSystem()).Text : std::string();
    for (const int y : data.YColumns()) {
      const bool second = ColumnUnits(table.Columns[y], data.UnitSystem()).Text != firstUnit;
      FOnSecondAxis.push_back(second);
      (second ? right : left) << QStringFromWindows1252(AxisTitle(table.Columns[y], data.UnitSystem()));
    }
    FPlot->yAxis->setLabel(hasColumns ? left.join(QStringLiteral(", ")) : QString());
    ShowSecondAxis(!right.isEmpty(), right.join(QStringLiteral(", ")));
    // A carpet's abscissa only spreads its lines apart: no numbers on it.
    for (QCPItemText* label : FLabels) FPlot->removeItem(label);
    FLabels.clear();
    FPlot->xAxis->setTickLabels(!data.IsCarpet());
    if (data.IsCarpet())
      FPlot->xAxis->setLabel(QStringFromWindows1252("Carpet of " + table.Columns[data.XColumn()] + " and " +
                                                    table.Columns[data.Carpet()]));
  }
  if (update != TPlotData::TUpdate::upNone) {
    AddPoints(data);
    ShowMarks(data.Marks());
    if (data.IsCarpet() && update == TPlotData::TUpdate::upRebuilt) {
      ShowLegend(false);
      for (const TPlotSeries& series : data.Series()) {
        auto* label = new QCPItemText(FPlot);
        label->position->setCoords(series.X.back(), series.Y.back());
        label->setPositionAlignment(series.Output == 0 ? (Qt::AlignLeft | Qt::AlignVCenter)
                                                       : (Qt::AlignHCenter | Qt::AlignBottom));
        label->setPadding(QMargins(4, 0, 4, 2));
        label->setText(QStringFromWindows1252(series.Name));
        label->setColor(QColor(60, 60, 60));
        label->setClipToAxisRect(false);
        FLabels.push_back(label);
      }
    }
  }
  FMessage->setText(table.Columns.empty() ? QStringLiteral("The file is empty")
                                          : QStringLiteral("No points in the file"));
  FMessage->setVisible(data.PointCount() == 0);
  if (AutoFit) FitAxes();
  FPlot->replot(QCustomPlot::rpQueuedReplot);
}

void TPlotView::AddPoints(const TPlotData& data) {
  const std::vector<TPlotSeries>& series = data.Series();
  // Markers help a few points and only clutter many; broad smooth pens read
  // well on a few curves, while plain hairlines draw many times faster. Once the data grows
  // past either bound, every graph changes.
  if (FMarked && data.PointCount() > MaxMarkedPoints) {
    FMarked = false;
    for (std::size_t i = 0; i < FGraphs.size(); ++i)
      if (!SeriesLook(i, series[i].Output, data.YColumns().size()).Marked)
        FGraphs[i]->setScatterStyle(QCPScatterStyle());
  }
  if (!FThin && (data.PointCount() > MaxBroadPoints || series.size() > MaxLegendSeries)) {
    FThin = true;
    for (QCPGraph* graph : FGraphs) {
      QPen pen = graph->pen();
      pen.setWidthF(1.0);
      graph->setPen(pen);
      graph->setAntialiased(false);
    }
  }
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (i == FDrawn.size()) {
      // new series take the next look; the earlier ones keep theirs
      const int output = series[i].Output;
      const bool second = static_cast<std::size_t>(output) < FOnSecondAxis.size() && FOnSecondAxis[output];
      QCPGraph* graph = FPlot->addGraph(FPlot->xAxis, second ? FPlot->yAxis2 : FPlot->yAxis);
      TSeriesLook look = SeriesLook(i, output, data.YColumns().size());
      // A carpet's two families each in one colour and style, told apart by their labels.
      if (data.IsCarpet())
        look = {SeriesColours[static_cast<std::size_t>(output) % std::size(SeriesColours)],
                OutputStyles[static_cast<std::size_t>(output) % std::size(OutputStyles)], QCPScatterStyle::ssDisc,
                false};
      QPen pen(look.Colour, FThin ? 1.0 : 1.6);
      pen.setStyle(look.Style);
      graph->setPen(pen);
      graph->setAntialiased(!FThin);
      if (FMarked || look.Marked) graph->setScatterStyle(QCPScatterStyle(look.Shape, look.Colour, 5));
      graph->setName(QStringFromWindows1252(series[i].Name));
      FDrawn.push_back(0);
      FGraphs.push_back(graph);
    }
    if (series[i].X.size() == FDrawn[i]) continue;
    FGraphs[i]->addData(Slice(series[i].X, FDrawn[i]), Slice(series[i].Y, FDrawn[i]));
    FDrawn[i] = series[i].X.size();
  }
}

void TPlotView::ShowMarks(const TPlotMarks& marks) {
  // Marks, not results: a cross for a point the server flagged, a triangle for
  // one without results, at the foot of the plot where no curve runs.
  const auto show = [&](QCPGraph*& graph, const std::vector<double>& xs, QCPScatterStyle::ScatterShape shape,
                        const QColor& colour, const QString& name) {
    if (xs.empty()) return;
    if (!graph) {
      graph = FPlot->addGraph(FPlot->xAxis, FMarkAxis);
      graph->setLineStyle(QCPGraph::lsNone);
      graph->setScatterStyle(QCPScatterStyle(shape, QPen(colour, 1.5), Qt::NoBrush, 8));
      graph->setName(name);
    }
    graph->setData(QVector<double>(xs.begin(), xs.end()), QVector<double>(static_cast<qsizetype>(xs.size()), 0.015),
                   false);
  };
  show(FFlaggedMarks, marks.FlaggedX, QCPScatterStyle::ssCross, QColor(200, 0, 0),
       QStringLiteral("Flagged by the server"));
  show(FFailedMarks, marks.FailedX, QCPScatterStyle::ssTriangleInverted, QColor(90, 90, 90),
       QStringLiteral("No results (failed)"));
  const std::size_t series = FGraphs.size();
  const bool legend = (series > 1 && series <= MaxLegendSeries) || FFlaggedMarks || FFailedMarks;
  FPlot->legend->clearItems();
  if (legend) {
    if (series <= MaxLegendSeries && (series > 1 || FFlaggedMarks || FFailedMarks))
      for (QCPGraph* graph : FGraphs) graph->addToLegend();
    for (QCPGraph* marks : {FFlaggedMarks, FFailedMarks})
      if (marks) marks->addToLegend();
  }
  ShowLegend(legend);
}

void TPlotView::ShowLegend(bool show) {
  FPlot->legend->setVisible(show);
  QCPLayoutGrid* layout = FPlot->plotLayout();
  const bool shown = layout->columnCount() > 1;
  if (show && !shown) {
    layout->addElement(FCaption ? 1 : 0, 1, FLegendColumn);
    layout->setColumnStretchFactor(1, 0.001);
  } else if (!show && shown) {
    layout->take(FLegendColumn);
    layout->simplify();
  }
}

void TPlotView::FitAxes() {
  if (FGraphs.empty()) return;
  FPlot->rescaleAxes();
  FMarkAxis->setRange(0, 1);
  // a margin, so that the outermost points are not drawn on the frame
  for (QCPAxis* axis : {FPlot->xAxis, FPlot->yAxis, FPlot->yAxis2}) {
    if (axis == FPlot->yAxis2 && !axis->tickLabels()) continue;  // it follows the left one
    QCPRange range = axis->range();
    const double margin = range.size() > 0 ? range.size() * 0.04 : std::max(1.0, std::abs(range.center()) * 0.05);
    axis->setRange(range.lower - margin, range.upper + margin);
  }
}

void TPlotView::ShowSecondAxis(bool shown, const QString& label) {
  // Without outputs of a second unit the right axis only closes the frame and follows the left.
  QObject::disconnect(FRightFollowsLeft);
  FPlot->yAxis2->setTickLabels(shown);
  FPlot->yAxis2->setLabel(shown ? label : QString());
  if (!shown)
    FRightFollowsLeft = QObject::connect(FPlot->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
                                         FPlot->yAxis2, qOverload<const QCPRange&>(&QCPAxis::setRange));
}

void TPlotView::SetCaption(const QString& caption) {
  QCPLayoutGrid* layout = FPlot->plotLayout();
  if (caption.isEmpty()) {
    if (FCaption) {
      layout->remove(FCaption);
      layout->simplify();
      FCaption = nullptr;
    }
    return;
  }
  if (!FCaption) {
    layout->insertRow(0);
    FCaption = new QCPTextElement(FPlot, caption);
    QFont font = FPlot->font();
    font.setPointSizeF(font.pointSizeF() * 1.05);
    FCaption->setFont(font);
    FCaption->setTextColor(QColor(60, 60, 60));
    layout->addElement(0, 0, FCaption);
  }
  FCaption->setText(caption);
}

QString TPlotView::Caption() const { return FCaption ? FCaption->text() : QString(); }

void TPlotView::Fit() {
  AutoFit = true;
  FitAxes();
  FPlot->replot(QCustomPlot::rpQueuedReplot);
}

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
  const int w = width > 0 ? width : plot->width();
  const int h = height > 0 ? height : plot->height();
  const double scale = std::min(area.width() / static_cast<double>(w), area.height() / static_cast<double>(h));
  painter.setMode(QCPPainter::pmVectorized);
  painter.setMode(QCPPainter::pmNoCaching);
  painter.scale(scale, scale);
  plot->toPainter(&painter, w, h);
  return painter.end();
}

bool SaveSvg(QCustomPlot* plot, const QString& path, int width, int height, const QString& title) {
  const int w = width > 0 ? width : plot->width();
  const int h = height > 0 ? height : plot->height();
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
