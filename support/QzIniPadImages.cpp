/*
 * Draws the editor window's pictures with QPainter on transparent pixmaps at run time, so no image
 * files are loaded. IniPadImage picks one drawing by kind on a 24-pixel square and builds it from
 * plain shapes, with two helpers: DrawPage for a sheet with a folded corner and DrawTextLines for
 * ruled lines of text. BookmarkImage draws a 14-pixel rounded square with the bookmark's number on
 * it. DesignFont turns the design's pixel sizes into the point sizes Qt fonts take, and serves
 * both the bookmark picture and other code through the header.
 */
#include "support/QzIniPadImages.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The outline runs clockwise from the top left and cuts the top right corner at a third of the
// width. For a width of 14 the fold is about 4.67, so the top edge stops 4.67 short of the right
// and the slant meets the right edge 4.67 down. The brush is left white for the caller.
void DrawPage(QPainter& p, const QRectF& r) {
  QPainterPath page;
  const double fold = r.width() / 3;
  page.moveTo(r.left(), r.top());
  page.lineTo(r.right() - fold, r.top());
  page.lineTo(r.right(), r.top() + fold);
  page.lineTo(r.right(), r.bottom());
  page.lineTo(r.left(), r.bottom());
  page.closeSubpath();
  p.setBrush(Qt::white);
  p.drawPath(page);
  // These two lines are the inner edges of the folded flap, drawn over the fill.
  p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
  p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// Spreads count lines over count + 1 equal gaps. For count 3 and height 8 they fall 2, 4 and 6
// below the top. Every odd-numbered line stops a third of the width short, like a ragged
// paragraph. save and restore keep the caller's pen.
void DrawTextLines(QPainter& p, const QRectF& r, int count) {
  p.save();
  p.setPen(QPen(QColor(90, 110, 140), 1));
  for (int i = 0; i < count; ++i) {
    const double y = r.top() + (i + 1) * r.height() / (count + 1);
    p.drawLine(QPointF(r.left(), y), QPointF(r.right() - (i % 2) * r.width() / 3, y));
  }
  p.restore();
}

}  // namespace

// Pixels are taken at 96 per inch, so 11 pixels become 8.25 points and 13 become 9.75. The style
// hint lets Qt choose a similar font when the named family is absent.
QFont DesignFont(const QString& family, int pixels, QFont::StyleHint hint) {
  QFont font(family);
  font.setStyleHint(hint);
  // Qt sizes fonts in points: 72 to the inch.
  font.setPointSizeF(pixels * 72.0 / 96.0);
  return font;
}

QIcon IniPadImage(TIniPadImage kind) {
  QPixmap pixmap(24, 24);
  // The fill is transparent, so the pixels outside the shapes show whatever is behind the icon.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  // Antialiasing smooths the fractional coordinates and the thin pens used below.
  p.setRenderHint(QPainter::Antialiasing);
  // This is the default outline pen; some cases below set their own.
  p.setPen(QPen(QColor(40, 40, 40), 1.2));
  switch (kind) {
    case TIniPadImage::New:
      DrawPage(p, QRectF(5, 2, 14, 19));
      p.setPen(QPen(QColor(230, 170, 0), 2));
      p.drawLine(QPointF(17, 14), QPointF(17, 22));
      p.drawLine(QPointF(13, 18), QPointF(21, 18));
      break;
    case TIniPadImage::Open:
      p.setBrush(QColor(240, 200, 90));
      p.drawRect(QRectF(2, 7, 17, 13));
      p.drawRect(QRectF(2, 5, 7, 2));
      p.setBrush(QColor(250, 225, 140));
      p.drawPolygon(QPolygonF({QPointF(5, 11), QPointF(22, 11), QPointF(19, 20), QPointF(2, 20)}));
      break;
    case TIniPadImage::Save:
      p.setBrush(QColor(60, 90, 170));
      p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(6, 3, 12, 7));
      p.setBrush(QColor(200, 200, 200));
      p.drawRect(QRectF(7, 14, 10, 7));
      break;
    case TIniPadImage::Cut:
      p.setPen(QPen(QColor(40, 40, 40), 1.6));
      p.drawLine(QPointF(7, 2), QPointF(15, 15));
      p.drawLine(QPointF(17, 2), QPointF(9, 15));
      // With no brush the two ellipses are drawn as rings, the handles of the scissors.
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(QColor(190, 30, 30), 2));
      p.drawEllipse(QPointF(7.5, 18), 3.5, 3.5);
      p.drawEllipse(QPointF(16.5, 18), 3.5, 3.5);
      break;
    case TIniPadImage::Copy:
      DrawPage(p, QRectF(2, 2, 12, 15));
      DrawPage(p, QRectF(9, 7, 12, 15));
      // The lines go on the front sheet only, which is drawn second and so lies over the first.
      DrawTextLines(p, QRectF(11, 12, 8, 8), 3);
      break;
    case TIniPadImage::Paste:
      p.setBrush(QColor(170, 120, 60));
      p.drawRoundedRect(QRectF(3, 4, 15, 18), 2, 2);
      p.setBrush(QColor(200, 200, 200));
      p.drawRect(QRectF(7, 2, 7, 4));
      DrawPage(p, QRectF(10, 9, 12, 14));
      DrawTextLines(p, QRectF(12, 13, 8, 8), 3);
      break;
    case TIniPadImage::Window:
      // a spiral notepad with a green cover
      p.setBrush(QColor(40, 150, 70));
      p.drawRoundedRect(QRectF(3, 4, 18, 19), 2, 2);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(6, 8, 13, 12));
      DrawTextLines(p, QRectF(7, 8, 11, 12), 4);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(QColor(150, 150, 150), 1.4));
      // x takes the values 6, 10, 14 and 18, giving four rings centred on the cover's top edge.
      for (int x = 6; x <= 18; x += 4) p.drawEllipse(QPointF(x, 4), 1.5, 2.5);
      break;
  }
  return QIcon(pixmap);
}

QPixmap BookmarkImage(int number) {
  QPixmap pixmap(14, 14);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(20, 60, 120));
  p.setBrush(QColor(90, 150, 230));
  // The half-pixel offset puts the one-pixel border on pixel centres, so it stays sharp.
  p.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 2, 2);
  QFont font = DesignFont(QStringLiteral("Liberation Sans"), 11, QFont::SansSerif);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 14, 14), Qt::AlignCenter, QString::number(number));
  return pixmap;
}
