#pragma once
// Shows the series of a results file in a plot widget: one graph per series,
// axes named after their columns, a legend, and a message in place of an empty
// plot. The window and the headless export draw through it alike. The
// curves are drawn in PlotView.cpp, the frame (axes, legend, caption) in
// PlotViewAxes.cpp, a family of many curves in PlotViewFamily.cpp and the
// labels at the curves' ends in PlotViewLabels.cpp.
#include <QColor>
#include <QMetaObject>
#include <QRectF>
#include <QString>

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/sysutils/SysUtils.h"
#include "plot/PlotSeries.h"

class QCustomPlot;
class QCPItemText;
class QCPLayoutGrid;
class QCPGraph;
class QCPAxis;
class QCPTextElement;
class QCPCurve;
class QCPColorScale;

// A plot that cannot be made or written: a missing file, an unknown column, a
// file that cannot be written.
class EPlotError : public Exception {
public:
  using Exception::Exception;
};

class TPlotView {
public:
  // Above this many series the legend is hidden: it would fill the plot, and
  // so many colours could not be told apart. The curves are labelled where
  // they end instead, and coloured along a scale of the value that tells them
  // apart.
  static constexpr std::size_t MaxLegendSeries = TPlotData::ReadableFamily;
  // Colours of a family's scale: curves whose values fall in one step are
  // drawn as one polyline with breaks, which draws many curves fast.
  static constexpr int FamilyColourSteps = 16;
  // Above this many points the points are drawn without markers.
  static constexpr std::size_t MaxMarkedPoints = 400;
  // Above this many points (or more series than a legend takes) the curves are
  // drawn as hairlines, which are much faster.
  static constexpr std::size_t MaxBroadPoints = 20000;

  // Sets up the plot: wheel zoom, drag pan, legend, message.
  explicit TPlotView(QCustomPlot* plot);

  // Brings the graphs up to the data; a rebuild draws every series anew, an
  // append adds only the points the graphs do not have. Fits the axes to the
  // data while AutoFit is on. Queues a redraw.
  void Show(const TResultsTable& table, const TPlotData& data, TPlotData::TUpdate update);
  // Fits the axes to the data and turns AutoFit on.
  void Fit();
  // A line above the plot (the coil model and the inputs held); none when empty.
  void SetCaption(const QString& caption);
  QString Caption() const;

  // Whether new points refit the axes; a zoom or pan of the user turns it off.
  bool AutoFit = true;

  // The text shown over an empty plot; empty when there are points.
  QString Message() const;
  // The curves' labels shown now (a carpet's, or a family's where they end),
  // in the widget's pixels; each inside the frame, none over another.
  std::vector<std::pair<QString, QRectF>> LabelsShown() const;
  // The colour scale of a family of many curves; none otherwise.
  QCPColorScale* ColourScale() const { return FColourScale; }
  // The polylines a family is drawn with (none for a family a legend names).
  const std::vector<QCPCurve*>& FamilyCurves() const { return FFamilyCurves; }
  QCustomPlot* Plot() const { return FPlot; }

private:
  void AddPoints(const TPlotData& data);
  void FitAxes();
  void ShowLegend(bool show);
  void ShowMarks(const TPlotMarks& marks);
  void ShowSecondAxis(bool shown, const QString& label);
  // The axes titled after the columns; each output on the axis of its unit.
  void ShowAxisTitles(const TResultsTable& table, const TPlotData& data);
  // Keeps `to` at the range of `from`.
  static QMetaObject::Connection FollowRange(QCPAxis* from, QCPAxis* to);
  void ShowFamily(const TResultsTable& table, const TPlotData& data);
  void EndFamily();
  // Puts the wanted labels where they fit, once the layout is known.
  void PlaceLabels();

  // A label wanted at the end of a curve (plot coordinates).
  struct TEndLabel {
    double X, Y;
    bool SecondAxis;
    QString Text;
    QColor Colour;
    bool Movable;  // may move a few lines up or down; a family's stay where their curves end
  };

  QCustomPlot* FPlot;
  QCPItemText* FMessage;
  QCPLayoutGrid* FLegendColumn;        // in the plot's layout while the legend shows
  QCPTextElement* FCaption = nullptr;  // in the plot's first row while it has a text
  bool FMarked = true;
  bool FThin = false;
  std::vector<std::size_t> FDrawn;  // points of each series that its graph holds
  std::vector<QCPGraph*> FGraphs;   // of each series
  std::vector<bool> FOnSecondAxis;  // by output: drawn against the right axis (another unit)
  QMetaObject::Connection FRightFollowsLeft;
  std::vector<TEndLabel> FEndLabels;  // in the order they are placed: the first ones win
  std::vector<QCPItemText*> FLabels;  // the labels' items, reused; the first FLabelsShown show
  std::size_t FLabelsShown = 0;
  bool FFamily = false;  // drawn as a family of many curves
  std::vector<QCPCurve*> FFamilyCurves;
  QCPColorScale* FColourScale = nullptr;
  QCPLayoutGrid* FScaleColumn = nullptr;
  // Flagged and failed points, as marks along the foot of the plot, on an axis of their own.
  QCPAxis* FMarkAxis = nullptr;
  QCPGraph* FFlaggedMarks = nullptr;
  QCPGraph* FFailedMarks = nullptr;
};
