#pragma once
// Printing of the editor window's text: the page layout of its design (margins,
// a header with the file name, a footer with the page number) on a printer
// that the print setup dialog chooses.
#include <memory>

class QString;
class QWidget;
class QsciPrinter;
class QsciScintilla;

// A printer set up as the design says: one copy, words wrapped, the margins
// laid out by PrintText on the whole sheet.
std::unique_ptr<QsciPrinter> MakeTextPrinter();

// Prints the whole text of the editor, every page, without a dialog, with the
// title in each page's header and "Page n of m" in its footer. Returns the
// number of pages. Raises Exception when there is no printer or it fails.
int PrintText(QsciScintilla* editor, QsciPrinter& printer, const QString& title);

// The print setup dialog over the printer; false when cancelled.
bool ExecutePrintSetup(QsciPrinter& printer, QWidget* parent);
