/*
 * Draws a TPlotData into a QCustomPlot widget and keeps the graphs in step as the data grows. Show
 * takes the update kind from TPlotData::Update. A rebuild drops every graph and resets the look
 * thresholds. Any change then either draws a family (for many curves) or appends to each series'
 * graph only the points it lacks, which FDrawn counts per series. Flagged and failed points go on
 * a hidden axis fixed at 0..1, so they stay at the foot whatever the data's range. End labels are
 * gathered here but placed only after each layout pass.
 */
#include "plot/PlotView.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

#include "platform/sysutils/Windows1252Qt.h"
#include "plot/PlotLook.h"

namespace {

// Copies the values from index `from` to the end; `from` must not exceed the size. With 8 values
// and from = 5, it gives the last 3.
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
  // The tiny stretch keeps the legend's row at its minimum height, and the filler row below takes
  // the remaining space.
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
  FollowRange(FPlot->xAxis, FPlot->xAxis2);
  // The connection is kept so ShowSecondAxis can cut it when the right axis carries a second unit,
  // and restore it when it does not.
  FRightFollowsLeft = FollowRange(FPlot->yAxis, FPlot->yAxis2);
  for (QCPAxis* axis : {FPlot->xAxis, FPlot->yAxis}) axis->grid()->setPen(QPen(QColor(200, 200, 200), 0, Qt::DotLine));

  FMarkAxis = FPlot->axisRect()->addAxis(QCPAxis::atRight);
  FMarkAxis->setVisible(false);
  // A hidden axis with a fixed range, so a mark's height is a fraction of the plot's height, not a
  // data value.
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
    // Both thresholds are set from the current counts only on a rebuild. AddPoints later switches
    // them only one way.
    FMarked = data.PointCount() <= MaxMarkedPoints;
    FThin = data.PointCount() > MaxBroadPoints || data.Series().size() > MaxLegendSeries;
    ShowAxisTitles(table, data);
    // A carpet's abscissa only spreads its lines apart: no numbers on it.
    FEndLabels.clear();
    // A family drawn before is removed, so a rebuild may draw plain graphs again.
    if (FFamily) EndFamily();
    FPlot->xAxis->setTickLabels(!data.IsCarpet());
    if (data.IsCarpet())
      FPlot->xAxis->setLabel(QStringFromWindows1252("Carpet of " + table.Columns[data.XColumn()] + " and " +
                                                    table.Columns[data.Carpet()]));
  }
  if (update != TPlotData::TUpdate::upNone) {
    // Many non-carpet series are drawn as a family. Fewer series, and every carpet, get one graph
    // each.
    if (!data.IsCarpet() && data.Series().size() > MaxLegendSeries)
      ShowFamily(table, data);
    else
      AddPoints(data);
    ShowMarks(data.Marks());
    // Carpet labels are gathered only on a rebuild, one at each line's last point. The legend is
    // hidden because the labels name the lines.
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
  // The message text is chosen on every call but shows only while there are no points. A table
  // without columns is told apart from one without rows.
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
      if (!PlotLook::SeriesLook(i, series[i].Output, data.YColumns().size()).Marked)
        FGraphs[i]->setScatterStyle(QCPScatterStyle());
  }
  // Like markers, this is one-way: once thin, graphs are never widened again until a rebuild.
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
    // A series is new when its index reaches the count already drawn. This relies on new series
    // coming after the existing ones in order, so earlier graphs keep matching their series.
    if (i == FDrawn.size()) {
      // new series take the next look; the earlier ones keep theirs
      const int output = series[i].Output;
      // An output index beyond FOnSecondAxis is drawn on the left axis.
      const bool second = static_cast<std::size_t>(output) < FOnSecondAxis.size() && FOnSecondAxis[output];
      QCPGraph* graph = FPlot->addGraph(FPlot->xAxis, second ? FPlot->yAxis2 : FPlot->yAxis);
      const PlotLook::TSeriesLook look =
          data.IsCarpet() ? PlotLook::CarpetLook(output) : PlotLook::SeriesLook(i, output, data.YColumns().size());
      QPen pen(look.Colour, FThin ? 1.0 : 1.6);
      pen.setStyle(look.Style);
      graph->setPen(pen);
      graph->setAntialiased(!FThin);
      if (FMarked || look.Marked) graph->setScatterStyle(QCPScatterStyle(look.Shape, look.Colour, 5));
      graph->setName(QStringFromWindows1252(series[i].Name));
      FDrawn.push_back(0);
      FGraphs.push_back(graph);
    }
    // Only the points past FDrawn[i] are added. If a graph holds 5 of 8 points, 3 are appended and
    // FDrawn[i] becomes 8.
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
    // No list means no graph is made. A graph made earlier keeps its points.
    if (xs.empty()) return;
    if (!graph) {
      graph = FPlot->addGraph(FPlot->xAxis, FMarkAxis);
      graph->setLineStyle(QCPGraph::lsNone);
      graph->setScatterStyle(QCPScatterStyle(shape, QPen(colour, 1.5), Qt::NoBrush, 8));
      graph->setName(name);
    }
    // setData replaces all of a kind's marks at each call, every one at height 0.015 on the 0..1
    // axis. The false says the x values are not known to be sorted.
    graph->setData(QVector<double>(xs.begin(), xs.end()), QVector<double>(static_cast<qsizetype>(xs.size()), 0.015),
                   false);
  };
  show(FFlaggedMarks, marks.FlaggedX, QCPScatterStyle::ssCross, QColor(200, 0, 0),
       QStringLiteral("Flagged by the server"));
  show(FFailedMarks, marks.FailedX, QCPScatterStyle::ssTriangleInverted, QColor(90, 90, 90),
       QStringLiteral("No results (failed)"));
  const std::size_t series = FGraphs.size();
  // The legend shows for 2 to MaxLegendSeries graphs, or whenever there are marks to name.
  const bool legend = (series > 1 && series <= MaxLegendSeries) || FFlaggedMarks || FFailedMarks;
  FPlot->legend->clearItems();
  if (legend) {
    // The curves are listed only when the legend can hold them all. A single curve is listed too
    // when marks share the legend, for example one curve plus flagged marks gives two entries.
    if (series <= MaxLegendSeries && (series > 1 || FFlaggedMarks || FFailedMarks))
      for (QCPGraph* graph : FGraphs) graph->addToLegend();
    for (QCPGraph* marks : {FFlaggedMarks, FFailedMarks})
      if (marks) marks->addToLegend();
  }
  ShowLegend(legend);
}
