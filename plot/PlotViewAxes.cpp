// The frame around the curves: the axes' titles and ranges, the right axis
// of a second unit, the legend beside the axes and the caption above them.
#include "plot/PlotView.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/sysutils/Windows1252Qt.h"
#include "plot/PlotTexts.h"

QMetaObject::Connection TPlotView::FollowRange(QCPAxis* from, QCPAxis* to) {
  return QObject::connect(from, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), to,
                          qOverload<const QCPRange&>(&QCPAxis::setRange));
}

void TPlotView::ShowAxisTitles(const TResultsTable& table, const TPlotData& data) {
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
  if (!shown) FRightFollowsLeft = FollowRange(FPlot->yAxis, FPlot->yAxis2);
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
