#pragma once
// The plot written as a document: a PDF page or an SVG picture, vector
// graphics at the size the picture is laid out at. (PNG is QCustomPlot's own.)
#include <QString>

class QCustomPlot;

// Writes the plot as a PDF page: A4, or Letter where the locale measures in
// US units, landscape, the picture laid out at width × height (0: the
// widget's size) and scaled to the page. False when the file cannot be written.
bool SavePdfPage(QCustomPlot* plot, const QString& path, int width, int height, const QString& title);

// Writes the plot as SVG, width × height (0: the widget's size). False when
// the file cannot be written.
bool SaveSvg(QCustomPlot* plot, const QString& path, int width, int height, const QString& title);
