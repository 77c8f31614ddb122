#include "plot/PlotView.h"

#include <qcustomplot.h>
#include <QFileInfo>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/sysutils/Windows1252Qt.h"
#include "plot/PlotTexts.h"

namespace {

// Colours that people with any common colour-vision deficiency tell apart
// (Okabe and Ito), darkest first, without their yellow, which is too pale to
// see on white; past them a curve also changes its marker.
const QColor SeriesColours[] = {{0, 114, 178},  {213, 94, 0},  {0, 158, 115}, {204, 121, 167},
                                {86, 180, 233}, {230, 159, 0}, {0, 0, 0}};
// A family's colour scale, from its lowest value to its highest: ordered in
// lightness and hue, and dark enough at both ends to read on white.
const QColor FamilyScale[] = {{13, 8, 135}, {126, 3, 168}, {204, 71, 120}, {214, 110, 20}};

QColor FamilyColour(double t) {
  const double at = std::clamp(t, 0.0, 1.0) * (std::size(FamilyScale) - 1);
  const auto i = std::min(static_cast<std::size_t>(at), std::size(FamilyScale) - 2);
  const double f = at - static_cast<double>(i);
  const QColor &a = FamilyScale[i], &b = FamilyScale[i + 1];
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * f),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * f),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * f));
}

// The order in which a family's labels are offered: the ends first, then
// the middles of what is left, so that those that fit are spread evenly.
std::vector<std::size_t> SpreadOrder(std::size_t count) {
  std::vector<std::size_t> order;
  if (count == 0) return order;
  std::vector<bool> taken(count, false);
  const auto take = [&](std::size_t i) {
    if (!taken[i]) taken[i] = true, order.push_back(i);
  };
  take(0);
  take(count - 1);
  for (std::size_t step = count - 1; step > 1; step = (step + 1) / 2)
    for (std::size_t i = step / 2; i < count; i += step) take(i);
  for (std::size_t i = 0; i < count; ++i) take(i);
  return order;
}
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
  // Labels are placed in pixels, so once the layout of each redraw is known.
  QObject::connect(FPlot, &QCustomPlot::afterLayout, FPlot, [this] { PlaceLabels(); });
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
    // Outputs in the first output's unit on the left axis, those of the
    // second unit on the right (the data refuses a third). An axis of one
    // output is titled in full, one of several by their names and the unit.
    FOnSecondAxis.clear();
    std::vector<int> left, right;
    const std::string firstUnit =
        hasColumns ? ColumnUnits(table.Columns[data.YColumn()], data.UnitSystem()).Text : std::string();
    for (const int y : data.YColumns()) {
      const bool second = ColumnUnits(table.Columns[y], data.UnitSystem()).Text != firstUnit;
      FOnSecondAxis.push_back(second);
      (second ? right : left).push_back(y);
    }
    const auto title = [&](const std::vector<int>& ys) {
      if (ys.size() == 1) return QStringFromWindows1252(AxisTitle(table.Columns[ys[0]], data.UnitSystem()));
      std::string names;
      for (const int y : ys) names += (names.empty() ? "" : ", ") + table.Columns[y];
      return QStringFromWindows1252(names + " [" + ColumnUnits(table.Columns[ys[0]], data.UnitSystem()).Text + "]");
    };
    FPlot->yAxis->setLabel(hasColumns && !left.empty() ? title(left) : QString());
    ShowSecondAxis(!right.empty(), right.empty() ? QString() : title(right));
    // A carpet's abscissa only spreads its lines apart: no numbers on it.
    FEndLabels.clear();
    if (FFamily) EndFamily();
    FPlot->xAxis->setTickLabels(!data.IsCarpet());
    if (data.IsCarpet())
      FPlot->xAxis->setLabel(QStringFromWindows1252("Carpet of " + table.Columns[data.XColumn()] + " and " +
                                                    table.Columns[data.Carpet()]));
  }
  if (update != TPlotData::TUpdate::upNone) {
    if (!data.IsCarpet() && data.Series().size() > MaxLegendSeries)
      ShowFamily(table, data);
    else
      AddPoints(data);
    ShowMarks(data.Marks());
    if (data.IsCarpet() && update == TPlotData::TUpdate::upRebuilt) {
      ShowLegend(false);
      for (const TPlotSeries& series : data.Series())
        if (!series.X.empty())
          FEndLabels.push_back(
              {series.X.back(), series.Y.back(), false, QStringFromWindows1252(series.Name), QColor(60, 60, 60), true});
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

void TPlotView::ShowFamily(const TResultsTable& table, const TPlotData& data) {
  if (!FFamily) {
    // The few curves there were give way to the family's polylines, drawn
    // as hairlines (as many curves always are), also when a run's file grew
    // into a family.
    for (QCPGraph* graph : FGraphs) FPlot->removeGraph(graph);
    FGraphs.clear();
    FDrawn.clear();
    FFamily = true;
    FThin = true;
  }
  const std::vector<TPlotSeries>& series = data.Series();
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const TPlotSeries& s : series)
    if (!std::isnan(s.Value)) low = std::min(low, s.Value), high = std::max(high, s.Value);
  const bool valued = low <= high;
  const auto shareOf = [&](std::size_t i) {
    if (valued) return high > low && !std::isnan(series[i].Value) ? (series[i].Value - low) / (high - low) : 0.0;
    return series.size() > 1 ? static_cast<double>(i) / static_cast<double>(series.size() - 1) : 0.0;
  };
  const std::size_t outputs = std::max<std::size_t>(data.YColumns().size(), 1);
  const std::size_t curves = FamilyColourSteps * outputs;
  std::vector<QVector<QCPCurveData>> points(curves);
  for (std::size_t i = 0; i < series.size(); ++i) {
    const TPlotSeries& s = series[i];
    if (s.X.empty()) continue;
    const auto step = static_cast<std::size_t>(std::lround(shareOf(i) * (FamilyColourSteps - 1)));
    QVector<QCPCurveData>& line = points[step * outputs + static_cast<std::size_t>(s.Output) % outputs];
    for (std::size_t j = 0; j < s.X.size(); ++j)
      line.push_back(QCPCurveData(static_cast<double>(line.size()), s.X[j], s.Y[j]));
    // the break between two curves of one colour
    line.push_back(
        QCPCurveData(static_cast<double>(line.size()), s.X.back(), std::numeric_limits<double>::quiet_NaN()));
  }
  for (std::size_t k = 0; k < curves; ++k) {
    const std::size_t output = k % outputs;
    const bool second = output < FOnSecondAxis.size() && FOnSecondAxis[output];
    if (k == FFamilyCurves.size()) {
      auto* curve = new QCPCurve(FPlot->xAxis, second ? FPlot->yAxis2 : FPlot->yAxis);
      QPen pen(FamilyColour(static_cast<double>(k / outputs) / (FamilyColourSteps - 1)), FThin ? 1.0 : 1.4);
      pen.setStyle(OutputStyles[output % std::size(OutputStyles)]);
      curve->setPen(pen);
      curve->setAntialiased(!FThin);
      FFamilyCurves.push_back(curve);
    }
    FFamilyCurves[k]->data()->set(points[k], true);
  }

  // The scale: the values of the innermost input that tells the curves apart.
  const std::vector<int>& groups = data.GroupColumns();
  if (valued && !groups.empty()) {
    if (!FColourScale) {
      FColourScale = new QCPColorScale(FPlot);
      FColourScale->setType(QCPAxis::atRight);
      FColourScale->setBarWidth(10);
      QCPColorGradient gradient;
      for (std::size_t i = 0; i < std::size(FamilyScale); ++i)
        gradient.setColorStopAt(static_cast<double>(i) / (std::size(FamilyScale) - 1), FamilyScale[i]);
      gradient.setLevelCount(FamilyColourSteps);
      FColourScale->setGradient(gradient);
      FScaleColumn = new QCPLayoutGrid;
      FScaleColumn->addElement(0, 0, FColourScale);
      FScaleColumn->setMargins(QMargins(0, 6, 6, 6));
      QCPLayoutGrid* layout = FPlot->plotLayout();
      const int row = FCaption ? 1 : 0;
      layout->addElement(row, layout->columnCount(), FScaleColumn);
      layout->setColumnStretchFactor(layout->columnCount() - 1, 0.001);
    }
    FColourScale->setDataRange(QCPRange(low, high > low ? high : low + 1));
    FColourScale->axis()->setLabel(
        QStringFromWindows1252(AxisTitle(table.Columns[static_cast<std::size_t>(groups.back())], data.UnitSystem())));
  }

  // Labels where the curves end, as many as fit, spread over the family.
  FEndLabels.clear();
  for (const std::size_t i : SpreadOrder(series.size())) {
    const TPlotSeries& s = series[i];
    std::size_t last = s.Y.size();
    while (last > 0 && std::isnan(s.Y[last - 1])) --last;
    if (last == 0) continue;
    const bool second = static_cast<std::size_t>(s.Output) < FOnSecondAxis.size() && FOnSecondAxis[s.Output];
    FEndLabels.push_back({s.X[last - 1], s.Y[last - 1], second, QStringFromWindows1252(s.Name),
                          FamilyColour(shareOf(i)).darker(115), false});
  }
}

void TPlotView::EndFamily() {
  for (QCPCurve* curve : FFamilyCurves) FPlot->removePlottable(curve);
  FFamilyCurves.clear();
  if (FScaleColumn) {
    FPlot->plotLayout()->remove(FScaleColumn);
    FPlot->plotLayout()->simplify();
    FScaleColumn = nullptr;
    FColourScale = nullptr;
  }
  FFamily = false;
}

void TPlotView::PlaceLabels() {
  // Each label beside its curve's end: right of it, else left, else (a
  // carpet's) moved up or down a line at a time; always inside the frame and
  // never over another.
  // One that finds no place is left out (a family offers its ends and middles first).
  const QRect frame = FPlot->axisRect()->rect();
  QFont font = FPlot->font();
  font.setPointSizeF(font.pointSizeF() * 0.9);
  const QFontMetrics metrics(font);
  std::vector<QRectF> placed;
  FLabelsShown = 0;
  for (const TEndLabel& label : FEndLabels) {
    const QCPAxis* yAxis = label.SecondAxis ? FPlot->yAxis2 : FPlot->yAxis;
    const QPointF end(FPlot->xAxis->coordToPixel(label.X), yAxis->coordToPixel(label.Y));
    if (!std::isfinite(end.x()) || !std::isfinite(end.y()) || !QRectF(frame).contains(end)) continue;
    const QSizeF size = QSizeF(metrics.horizontalAdvance(label.Text) + 6, metrics.height() + 2);
    if (size.width() > frame.width() || size.height() > frame.height()) continue;
    std::optional<QRectF> spot;
    for (const int shift : {0, -1, 1, -2, 2, -3, 3}) {
      if (shift != 0 && !label.Movable) break;
      for (const bool right : {true, false}) {
        QRectF box(QPointF(right ? end.x() + 4 : end.x() - 4 - size.width(),
                           end.y() - size.height() / 2 + shift * size.height()),
                   size);
        // moved into the frame, where a curve ends at its edge
        box.moveLeft(std::clamp(box.left(), static_cast<double>(frame.left()) + 1, frame.right() - size.width()));
        box.moveTop(std::clamp(box.top(), static_cast<double>(frame.top()) + 1, frame.bottom() - size.height()));
        if (std::none_of(placed.begin(), placed.end(), [&](const QRectF& other) { return other.intersects(box); })) {
          spot = box;
          break;
        }
      }
      if (spot) break;
    }
    if (!spot) continue;
    placed.push_back(*spot);
    if (FLabelsShown == FLabels.size()) {
      auto* item = new QCPItemText(FPlot);
      item->position->setType(QCPItemPosition::ptAbsolute);
      item->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
      item->setFont(font);
      item->setPadding(QMargins(3, 1, 3, 1));
      // A curve that runs under a label does not strike its text through.
      item->setBrush(QColor(255, 255, 255, 215));
      item->setClipToAxisRect(true);
      FLabels.push_back(item);
    }
    QCPItemText* item = FLabels[FLabelsShown++];
    item->position->setCoords(spot->topLeft());
    item->setText(label.Text);
    item->setColor(label.Colour);
    item->setVisible(true);
  }
  for (std::size_t i = FLabelsShown; i < FLabels.size(); ++i) FLabels[i]->setVisible(false);
}

std::vector<std::pair<QString, QRectF>> TPlotView::LabelsShown() const {
  std::vector<std::pair<QString, QRectF>> shown;
  for (std::size_t i = 0; i < FLabelsShown; ++i) {
    const QCPItemText* item = FLabels[i];
    const QPointF topLeft = item->position->pixelPosition();
    const QFontMetrics metrics(item->font());
    const QMargins pad = item->padding();
    shown.emplace_back(item->text(),
                       QRectF(topLeft, QSizeF(metrics.horizontalAdvance(item->text()) + pad.left() + pad.right(),
                                              metrics.height() + pad.top() + pad.bottom())));
  }
  return shown;
}

void TPlotView::ShowLegend(bool show) {
  FPlot->legend->setVisible(show);
  QCPLayoutGrid* layout = FPlot->plotLayout();
  const bool shown = FLegendColumn->layout() != nullptr;
  if (show && !shown) {
    // right of the axes, and of a colour scale when there is one
    const int row = FCaption ? 1 : 0;
    int column = 1;
    while (column < layout->columnCount() && layout->hasElement(row, column)) ++column;
    layout->addElement(row, column, FLegendColumn);
    layout->setColumnStretchFactor(column, 0.001);
  } else if (!show && shown) {
    layout->take(FLegendColumn);
    layout->simplify();
  }
}

void TPlotView::FitAxes() {
  if (FGraphs.empty() && FFamilyCurves.empty()) return;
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
