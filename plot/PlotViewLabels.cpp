// The labels at the ends of curves (a carpet's lines, a family's curves):
// placed in pixels once each redraw's layout is known, inside the frame and
// never over one another.
#include "plot/PlotView.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <optional>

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
