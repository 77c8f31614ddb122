// The plot window's read-out: the point under the cursor, every column of it,
// in the status bar.
#include "plot/PlotForm.h"

#include <qcustomplot.h>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/sysutils/Windows1252Qt.h"
#include "plot/PlotTexts.h"
#include "ui_PlotForm.h"

void TPlotForm::CreateReadOut() {
  // The point under the cursor, in the status bar.
  // Its text can be longer than the window is wide: it is elided, never
  // allowed to widen the window (the full text is its tooltip).
  FReadOutLabel = new QLabel(FUi->StatusBar);
  FReadOutLabel->setObjectName(QStringLiteral("ReadOutText"));
  FReadOutLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  FReadOutLabel->setMinimumWidth(0);
  FReadOutLabel->installEventFilter(this);
  FUi->StatusBar->addWidget(FReadOutLabel, 3);
  FUi->Plot->installEventFilter(this);
  connect(FUi->Plot, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) ShowReadOut(event->pos());
  });
}

void TPlotForm::ShowReadOut(const QPoint& at) {
  // The drawn point nearest the cursor, within a few pixels.
  const QCustomPlot* plot = FUi->Plot;
  double best = 12 * 12;
  std::size_t row = SIZE_MAX;
  const std::vector<int>& ys = FData.YColumns();
  for (const TPlotSeries& series : FData.Series()) {
    const QCPAxis* yAxis = plot->yAxis;
    if (ys.size() > 1 && series.Output > 0 && plot->yAxis2->tickLabels()) yAxis = plot->yAxis2;
    for (std::size_t i = 0; i < series.X.size(); ++i) {
      if (std::isnan(series.Y[i])) continue;
      const double dx = plot->xAxis->coordToPixel(series.X[i]) - at.x();
      const double dy = yAxis->coordToPixel(series.Y[i]) - at.y();
      if (dx * dx + dy * dy < best) best = dx * dx + dy * dy, row = series.Rows[i];
    }
  }
  SetReadOut(row == SIZE_MAX ? QString()
                             : QStringFromWindows1252(PointReadOut(Table(), row, FData.UnitSystem(), FData.Listed())));
}

void TPlotForm::SetReadOut(const QString& text) {
  FReadOut = text;
  FReadOutLabel->setToolTip(text);
  FReadOutLabel->setText(
      FReadOutLabel->fontMetrics().elidedText(text, Qt::ElideRight, std::max(FReadOutLabel->width(), 0)));
}

QString TPlotForm::ReadOutText() const { return FReadOut; }

bool TPlotForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FReadOutLabel && event->type() == QEvent::Resize) SetReadOut(FReadOut);
  // A read-out belongs to the pointer: it goes when the pointer leaves the plot.
  if (watched == FUi->Plot && event->type() == QEvent::Leave) SetReadOut(QString());
  return QMainWindow::eventFilter(watched, event);
}
