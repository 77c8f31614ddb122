// A family of many curves: drawn as a few polylines, one per step of a colour
// scale of the value that tells the curves apart, the scale beside the plot,
// and the curves labelled where they end as far as the labels fit.
#include "plot/PlotView.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/sysutils/Windows1252Qt.h"
#include "plot/PlotLook.h"
#include "plot/PlotTexts.h"

namespace {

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

}  // namespace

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
      QPen pen(PlotLook::FamilyColour(static_cast<double>(k / outputs) / (FamilyColourSteps - 1)), FThin ? 1.0 : 1.4);
      pen.setStyle(PlotLook::OutputStyle(output));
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
      FColourScale->setGradient(PlotLook::FamilyGradient(FamilyColourSteps));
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
                          PlotLook::FamilyColour(shareOf(i)).darker(115), false});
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
