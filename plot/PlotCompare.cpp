#include "plot/PlotCompare.h"

#include <qcustomplot.h>

#include "platform/sysutils/Windows1252Qt.h"
#include "plot/PlotTexts.h"
#include "sweep/RunRecord.h"

namespace {

// "a.csv (KC-600x900-4R-10FPI, libKeltCoilServer.so 1.2.2.0)": a file, its
// coil model and the server that made it, from its record.
std::string RunName(const std::string& path) {
  const auto base = [](const std::string& p) { return p.substr(p.find_last_of('/') + 1); };
  std::string name = base(path);
  try {
    const TRecordedRun run = ReadRunRecord(path);
    const TProvenance& provenance = run.State.Provenance;
    std::string about = run.Study["coilModel"].Kind() == TJsonValue::TKind::jkString ? run.Study["coilModel"].AsString()
                                                                                     : std::string();
    if (!provenance.ServerFile.empty())
      about += (about.empty() ? "" : ", ") + base(provenance.ServerFile) +
               (provenance.ServerFileVersion.empty() ? "" : " " + provenance.ServerFileVersion);
    if (!about.empty()) name += " (" + about + ")";
  } catch (const Exception&) {
    // no record: the file's name alone
  }
  return name;
}

// B's curves dashed over A's, each in the colour of A's curve of the same name.
}  // namespace

void DrawOver(QCustomPlot& plot, const TPlotData& a, const TPlotData& b) {
  std::vector<QCPGraph*> graphs;  // A's curves, in the order of its series (marks have no line)
  for (int i = 0; i < plot.graphCount() && graphs.size() < a.Series().size(); ++i)
    if (plot.graph(i)->lineStyle() != QCPGraph::lsNone) graphs.push_back(plot.graph(i));
  for (const TPlotSeries& series : b.Series()) {
    QCPGraph* like = nullptr;
    for (std::size_t i = 0; i < graphs.size(); ++i)
      if (a.Series()[i].Name == series.Name && a.Series()[i].Output == series.Output) like = graphs[i];
    QPen pen = like ? like->pen() : QPen(Qt::darkGray, 1.6);
    pen.setStyle(pen.style() == Qt::SolidLine ? Qt::DashLine : Qt::DotLine);
    QCPGraph* graph = plot.addGraph(plot.xAxis, like ? like->valueAxis() : plot.yAxis);
    graph->setPen(pen);
    graph->setName(QStringFromWindows1252(series.Name) + QStringLiteral(" (B)"));
    graph->removeFromLegend();
    graph->setData(QVector<double>(series.X.begin(), series.X.end()), QVector<double>(series.Y.begin(), series.Y.end()),
                   true);
  }
}

std::string ComparisonCaption(const std::string& a, const std::string& b, bool difference) {
  return difference ? "B - A: B " + RunName(b) + ", A " + RunName(a) : "A " + RunName(a) + ", dashed B " + RunName(b);
}

TPlotData DrawComparedOver(QCustomPlot& plot, const TPlotData& a, const TResultsTable& tableA,
                           const TResultsFollower& b) {
  TPlotData data;
  FollowChoices(a, tableA, b.Table(), data);
  data.SetListed(ReadListedPoints(b.Path()));
  data.Rebuild(b.Table());
  DrawOver(plot, a, data);
  return data;
}

std::string PlotHeading(const std::string& path, const TResultsTable& table, const TPlotData& data,
                        const std::string& comparedPath, bool difference) {
  std::string caption;
  try {
    caption = PlotCaption(ReadRunRecord(path).Study, data.UnitSystem());
  } catch (const Exception&) {
    // no record beside the file, or a damaged one: no caption from it
  }
  if (const std::string slice = SliceCaption(table, data); !slice.empty()) {
    if (!caption.empty()) caption += "; ";
    caption += "at " + slice;
  }
  if (!comparedPath.empty())
    caption += (caption.empty() ? "" : "\n") + ComparisonCaption(path, comparedPath, difference);
  return caption;
}
