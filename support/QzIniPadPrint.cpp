/*
 * Prints the editor's text through Scintilla's own range formatting onto a QsciPrinter. It adds a
 * header with a title and a footer with "Page n of m". MakeTextPrinter builds the printer that the
 * form keeps, ExecutePrintSetup lets the user change it, and PrintText prints with it. PrintText
 * makes two passes over the same body rectangle: the first only measures, to count the pages the
 * footer needs, and the second draws. Layout sizes are millimetres, turned into printer dots at
 * print time.
 */
#include "support/QzIniPadPrint.h"

#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>
#include <QCoreApplication>
#include <QPainter>
#include <QPrintDialog>

#include "platform/sysutils/SysUtils.h"
#include "support/QzIniPadImages.h"

namespace {

// Print layout, in millimetres of the paper.
constexpr double MarginLeft = 25, MarginRight = 15, MarginTop = 25, MarginBottom = 25;
// HeaderMargin and FooterMargin are measured from the top and bottom edges of the sheet, so header
// and footer sit inside the 25 mm top and bottom margins.
constexpr double HeaderMargin = 15, FooterMargin = 15, HeaderIndent = 2, HeaderInnerMargin = 0.5;

// The "TIniPadForm" context lets these strings share the form's translations.
QString Tr(const char* text) { return QCoreApplication::translate("TIniPadForm", text); }

}  // namespace

std::unique_ptr<QsciPrinter> MakeTextPrinter() {
  auto printer = std::make_unique<QsciPrinter>(QPrinter::HighResolution);
  printer->setCopyCount(1);
  // The margins, header and footer are laid out on the whole sheet.
  printer->setFullPage(true);
  printer->setWrapMode(QsciScintilla::WrapWord);
  return printer;
}

int PrintText(QsciScintilla* editor, QsciPrinter& printer, const QString& title) {
  using Sci = QsciScintillaBase;
  // A printer set to PDF with no output file has nowhere to write, so it is refused before
  // painting starts.
  if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty())
    throw Exception("Cannot print: no printer is installed. Choose one, or a file, in Print Setup.");
  QPainter painter;
  if (!painter.begin(&printer)) throw Exception("Cannot print: the printer cannot be opened.");

  const double dotsPerMm = printer.resolution() / 25.4;
  // Rounds to the nearest dot. At 600 dpi there are about 23.62 dots per millimetre, so 25 mm
  // gives 590.55 + 0.5, which truncates to 591.
  auto mm = [dotsPerMm](double millimetres) { return static_cast<int>(millimetres * dotsPerMm + 0.5); };
  const QRect sheet = printer.paperRect(QPrinter::DevicePixel).toRect();
  // The body is the sheet less the side margins and less the top and bottom margins. Its position
  // is given by the left and top margins.
  const QRect body(mm(MarginLeft), mm(MarginTop), sheet.width() - mm(MarginLeft + MarginRight),
                   sheet.height() - mm(MarginTop + MarginBottom));
  const QFont headerFont = DesignFont(QStringLiteral("Liberation Sans"), 13, QFont::SansSerif);

  editor->SendScintilla(Sci::SCI_SETPRINTCOLOURMODE, Sci::SC_PRINT_COLOURONWHITE);
  editor->SendScintilla(Sci::SCI_SETPRINTWRAPMODE, Sci::SC_WRAP_WORD);
  // Magnification 0 prints the text at its normal size.
  editor->SendScintilla(Sci::SCI_SETPRINTMAGNIFICATION, 0L);
  const long length = editor->SendScintilla(Sci::SCI_GETLENGTH);
  // SCI_FORMATRANGE lays out the text from from up to length in body, and draws it only when draw
  // is true. It returns the position after the last character that fitted.
  auto formatPage = [&](bool draw, long from) {
    return editor->SendScintilla(Sci::SCI_FORMATRANGE, draw ? 1UL : 0UL, &painter, body, from, length);
  };

  // Measure first, so that every page can say how many there are.
  int pages = 0;
  for (long position = 0;;) {
    ++pages;
    const long next = formatPage(false, position);
    // The count stops at the end of the text, or when a page makes no progress, which would
    // otherwise loop forever. Empty text still counts one page.
    if (next >= length || next <= position) break;
    position = next;
  }

  painter.setFont(headerFont);
  const int textHeight = painter.fontMetrics().height();
  const int indent = mm(HeaderIndent);
  // Header and footer are inset from the body's sides by HeaderIndent and are one line of the
  // header font tall. The footer's bottom lies FooterMargin above the sheet's bottom edge.
  const QRect header(body.left() + indent, mm(HeaderMargin), body.width() - 2 * indent, textHeight);
  const QRect footer(body.left() + indent, sheet.height() - mm(FooterMargin) - textHeight, body.width() - 2 * indent,
                     textHeight);
  long position = 0;
  for (int page = 1; page <= pages; ++page) {
    // A new page is started before every page but the first.
    if (page > 1 && !printer.newPage()) throw Exception("Cannot print: the printer refused a new page.");
    painter.setFont(headerFont);
    painter.setPen(Qt::black);
    painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.drawLine(header.left(), header.bottom() + mm(HeaderInnerMargin), header.right(),
                     header.bottom() + mm(HeaderInnerMargin));
    painter.drawLine(footer.left(), footer.top() - mm(HeaderInnerMargin), footer.right(),
                     footer.top() - mm(HeaderInnerMargin));
    painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter, Tr("Page %1 of %2").arg(page).arg(pages));
    // Each page resumes where the last one stopped. Measuring and drawing use the same body and
    // font settings, so the drawn pages match the count.
    position = formatPage(true, position);
  }
  if (!painter.end()) throw Exception("Cannot print: the printer did not finish the job.");
  return pages;
}

bool ExecutePrintSetup(QsciPrinter& printer, QWidget* parent) {
  QPrintDialog dialog(&printer, parent);
  dialog.setWindowTitle(Tr("Print Setup"));
  // Selection, page range and current page are turned off because PrintText always prints the
  // whole text.
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  return dialog.exec() == QDialog::Accepted;
}
