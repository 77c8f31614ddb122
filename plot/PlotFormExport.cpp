// The plot window's export: PNG, SVG and PDF files, and the picture on the clipboard.
#include "plot/PlotForm.h"

#include <qcustomplot.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include "platform/sysutils/Windows1252Qt.h"
#include "platform/ui/Dialogs.h"
#include "plot/PlotExport.h"
#include "ui_PlotForm.h"

void TPlotForm::CreateExportActions() {
  auto* saveSvg = new QAction(QStringLiteral("Save As S&VG..."), this);
  saveSvg->setObjectName(QStringLiteral("FileSaveSvg"));
  FUi->FileMenu->insertAction(FUi->SavePdfAction, saveSvg);
  connect(saveSvg, &QAction::triggered, this, Dialogs::Guard([this] { SaveAsSvg(); }));
  connect(FUi->SavePngAction, &QAction::triggered, this, Dialogs::Guard([this] { SaveAsPng(); }));
  connect(FUi->SavePdfAction, &QAction::triggered, this, Dialogs::Guard([this] { SaveAsPdf(); }));
  connect(FUi->CopyAction, &QAction::triggered, this, Dialogs::Guard([this] { CopyPicture(); }));
}

std::string TPlotForm::QuotedPath(const QString& path) {
  return "\"" + QStringToWindows1252(QDir::toNativeSeparators(path)) + "\"";
}

// Fails with an EPlotError naming the path whenever QCustomPlot's savePng reports it could not
// write the picture.
void TPlotForm::SavePng(const QString& path, int width, int height) {
  if (!FUi->Plot->savePng(path, width, height)) throw EPlotError("Cannot write the picture " + QuotedPath(path) + ".");
}

// Checks first that the folder exists, so a missing folder gives the same error as a failed write.
void TPlotForm::SavePdf(const QString& path, int width, int height) {
  if (!QFileInfo(QFileInfo(path).absolutePath()).isDir() || !SavePdfPage(FUi->Plot, path, width, height, windowTitle()))
    throw EPlotError("Cannot write the document " + QuotedPath(path) + ".");
}

// Puts the picture beside the opened file, with that file's name and a new suffix. For example,
// "C:/runs/a.b.csv" with ".png" gives "C:/runs/a.b.png", because completeBaseName drops only the
// last suffix. Without a file it is empty, and the dialog starts with no name.
QString TPlotForm::DefaultExportName(const QString& suffix) const {
  if (FFileName.isEmpty()) return QString();
  const QFileInfo info(FFileName);
  return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + suffix;
}

// `path` is both the name offered and the name chosen, and it is left unchanged on cancel. The
// default suffix drops the dot (".png" becomes "png"), so a name typed without an extension still
// gets one.
bool TPlotForm::ExecuteSaveDialog(const QString& filter, const QString& suffix, QString& path) {
  QFileDialog dialog(this, QStringLiteral("Save As"), path, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(suffix.mid(1));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  path = dialog.selectedFiles().front();
  return true;
}

void TPlotForm::SaveAsPng() {
  QString path = DefaultExportName(QStringLiteral(".png"));
  if (ExecuteSaveDialog(QStringLiteral("PNG Pictures (*.png)"), QStringLiteral(".png"), path)) SavePng(path);
}

void TPlotForm::SaveAsPdf() {
  QString path = DefaultExportName(QStringLiteral(".pdf"));
  if (ExecuteSaveDialog(QStringLiteral("PDF Documents (*.pdf)"), QStringLiteral(".pdf"), path)) SavePdf(path);
}

void TPlotForm::SaveAsSvg() {
  QString path = DefaultExportName(QStringLiteral(".svg"));
  if (!ExecuteSaveDialog(QStringLiteral("SVG pictures (*.svg)"), QStringLiteral(".svg"), path)) return;
  // The sizes are passed as 0, 0, and the window title goes into the file; any failure is raised
  // as an EPlotError.
  if (!SaveSvg(FUi->Plot, path, 0, 0, windowTitle()))
    throw EPlotError("Cannot write the picture " + QuotedPath(path) + ".");
}

// Copies the plot's pixmap, which QCustomPlot renders at its own size.
void TPlotForm::CopyPicture() { QApplication::clipboard()->setPixmap(FUi->Plot->toPixmap()); }
