#include "PlotForm.h"

#include <qcustomplot.h>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

#include "Dialogs.h"
#include "QzFields.h"
#include "QzRegistry.h"
#include "QzVerInfo.h"
#include "RunRecord.h"
#include "Windows1252Qt.h"
#include "ui_PlotForm.h"

namespace {

std::string FileText(const QString& path) { return "\"" + QStringToWindows1252(QDir::toNativeSeparators(path)) + "\""; }

}  // namespace

TPlotForm::TPlotForm(QWidget* parent, const QString& exeName)
    : QMainWindow(parent, Qt::Window),
      FUi(std::make_unique<Ui::TPlotForm>()),
      FExeName(exeName.isEmpty() ? QCoreApplication::applicationFilePath() : exeName) {
  FUi->setupUi(this);
  move(320, 230);  // design position, until a stored placement says otherwise
  FView = std::make_unique<TPlotView>(FUi->Plot);

  FStatusLabel = new QLabel(FUi->StatusBar1);
  FStatusLabel->setObjectName(QStringLiteral("StatusText"));
  FUi->StatusBar1->addWidget(FStatusLabel, 1);
  FSkippedLabel = new QLabel(FUi->StatusBar1);
  FSkippedLabel->setObjectName(QStringLiteral("SkippedText"));
  FUi->StatusBar1->addPermanentWidget(FSkippedLabel);

  // The units shown: the server's own (SI) or inch-pound, beside the column boxes.
  auto* unitsLabel = new QLabel(QStringLiteral("&Units:"), FUi->ClientPanel);
  FUnitsBox = new QComboBox(FUi->ClientPanel);
  FUnitsBox->setObjectName(QStringLiteral("UnitsBox"));
  FUnitsBox->addItems({QStringLiteral("SI"), QStringLiteral("Inch-pound")});
  FUnitsBox->setToolTip(QStringLiteral("Units of the axes, the legend and the caption"));
  FUnitsBox->setAccessibleName(QStringLiteral("Units"));
  unitsLabel->setBuddy(FUnitsBox);
  const int fill = FUi->AxisLayout->count() - 1;  // before the spacer that fills the row
  FUi->AxisLayout->insertSpacing(fill, 16);
  FUi->AxisLayout->insertWidget(fill + 1, unitsLabel);
  FUi->AxisLayout->insertWidget(fill + 2, FUnitsBox);
  connect(FUnitsBox, &QComboBox::activated, this, Dialogs::Guard([this] {
            SetUnitSystem(FUnitsBox->currentIndex() == 1 ? TUnitSystem::usInchPound : TUnitSystem::usSI);
          }));

  FFollowTimer = new QTimer(this);
  FFollowTimer->setInterval(FollowInterval);
  connect(FFollowTimer, &QTimer::timeout, this, Dialogs::Guard([this] { Refresh(); }));

  connect(FUi->FileSavePng1, &QAction::triggered, this, Dialogs::Guard([this] { FileSavePng1Execute(); }));
  connect(FUi->FileSavePdf1, &QAction::triggered, this, Dialogs::Guard([this] { FileSavePdf1Execute(); }));
  connect(FUi->FileClose1, &QAction::triggered, this, &QWidget::close);
  connect(FUi->EditCopy1, &QAction::triggered, this, Dialogs::Guard([this] { EditCopy1Execute(); }));
  connect(FUi->ViewFit1, &QAction::triggered, this, Dialogs::Guard([this] { ViewFit1Execute(); }));
  connect(FUi->XColumnBox, &QComboBox::activated, this, Dialogs::Guard([this] { XColumnBoxChange(); }));
  connect(FUi->YColumnBox, &QComboBox::activated, this, Dialogs::Guard([this] { YColumnBoxChange(); }));
  // Wheel zoom and drag pan belong to the plot; once the user moved the view,
  // new points no longer refit it, until a double-click fits it again.
  connect(FUi->Plot, &QCustomPlot::mouseDoubleClick, this, Dialogs::Guard([this] { ViewFit1Execute(); }));
  connect(FUi->Plot, &QCustomPlot::mouseWheel, this, [this] { FView->AutoFit = false; });
  connect(FUi->Plot, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) FView->AutoFit = false;
  });

  Dialogs::Guarded([this] { FormCreate(); });
}

TPlotForm::~TPlotForm() {
  // The program may end with the window still open.
  if (isVisible()) Dialogs::Guarded([this] { SaveFormPlacement(this); });
}

void TPlotForm::FormCreate() {
  RestoreFormPlacement(this, false, true);
  Apply(TPlotData::TUpdate::upRebuilt);
  FCaption = QStringFromWindows1252(VersionCaption(QFile::encodeName(FExeName).toStdString()));
  SetTitle();
}

void TPlotForm::SetTitle() {
  const QString path = QDir::toNativeSeparators(FFileName);
  if (path.isEmpty())
    setWindowTitle(FCaption.isEmpty() ? QStringLiteral("Results Plot") : FCaption);
  else
    setWindowTitle(FCaption.isEmpty() ? path : path + QStringLiteral(" - ") + FCaption);
}

void TPlotForm::OpenFile(const QString& path) {
  FFileName = QFileInfo(path).absoluteFilePath();
  FFollower = std::make_unique<TResultsFollower>(QFile::encodeName(FFileName).toStdString());
  FData = TPlotData();
  FView->AutoFit = true;
  SetTitle();
  Refresh();
}

void TPlotForm::Refresh() {
  if (!FFollower) return;
  FFollower->Poll();
  const TTableChanges changes = FFollower->Reader().TakeChanges();
  // A point listed after its line was drawn is drawn anew as a mark.
  if (FData.SetListed(ReadListedPoints(FFollower->Path()))) {
    Apply(FData.Rebuild(FFollower->Table()));
    return;
  }
  Apply(FData.Update(FFollower->Table(), changes));
}

void TPlotForm::Apply(TPlotData::TUpdate update) {
  if (update == TPlotData::TUpdate::upRebuilt) ShowCaption();
  FView->Show(Table(), FData, update);
  if (update == TPlotData::TUpdate::upRebuilt) FillColumnBoxes();
  ShowStatus();
}

void TPlotForm::ShowCaption() {
  std::string caption;
  if (FFollower) {
    try {
      caption = PlotCaption(ReadRunRecord(FFollower->Path()).Study, FData.UnitSystem());
    } catch (const Exception&) {
      // no record beside the file, or a damaged one: no caption
    }
  }
  FView->SetCaption(QStringFromWindows1252(caption));
}

void TPlotForm::SetUnitSystem(TUnitSystem system) {
  FData.SetUnitSystem(system);
  {
    const QSignalBlocker block(FUnitsBox);
    FUnitsBox->setCurrentIndex(system == TUnitSystem::usInchPound ? 1 : 0);
  }
  FView->AutoFit = true;
  Apply(FData.Rebuild(Table()));
}

void TPlotForm::FillColumnBoxes() {
  QStringList names;
  for (const std::string& column : Table().Columns) names << QStringFromWindows1252(column);
  for (QComboBox* box : {FUi->XColumnBox, FUi->YColumnBox}) {
    const QSignalBlocker block(box);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
    if (shown != names) {
      box->clear();
      box->addItems(names);
    }
  }
  const QSignalBlocker blockX(FUi->XColumnBox);
  const QSignalBlocker blockY(FUi->YColumnBox);
  FUi->XColumnBox->setCurrentIndex(FData.XColumn());
  FUi->YColumnBox->setCurrentIndex(FData.YColumn());
}

void TPlotForm::ShowStatus() {
  const std::size_t points = FData.PointCount();
  const std::size_t series = FData.Series().size();
  QString text;
  if (!FFollower || Table().Columns.empty())
    text = FView->Message();
  else if (series <= 1)
    text = QStringFromWindows1252(Format("%d points", static_cast<int64_t>(points)));
  else
    text = QStringFromWindows1252(
        Format("%d points in %d series", static_cast<int64_t>(points), static_cast<int64_t>(series)));
  if (series > TPlotView::MaxLegendSeries) text += QStringLiteral(" (too many for a legend)");
  FStatusLabel->setText(text);

  const int64_t skipped = FFollower ? Table().SkippedLines : 0;
  FSkippedLabel->setText(skipped == 0   ? QString()
                         : skipped == 1 ? QStringLiteral("1 line skipped")
                                        : QStringFromWindows1252(Format("%d lines skipped", skipped)));
}

const TResultsTable& TPlotForm::Table() const {
  static const TResultsTable noTable;
  return FFollower ? FFollower->Table() : noTable;
}

QString TPlotForm::StatusText() const { return FStatusLabel->text(); }

QString TPlotForm::SkippedText() const { return FSkippedLabel->text(); }

QCustomPlot* TPlotForm::Plot() const { return FUi->Plot; }

// ---- axes ---------------------------------------------------------------------------

void TPlotForm::SetXColumn(const QString& name) {
  const int column = Table().ColumnIndex(QStringToWindows1252(name));
  if (column < 0) throw EPlotError("The file has no column \"" + QStringToWindows1252(name) + "\".");
  FData.SetXColumn(column);
  FView->AutoFit = true;
  Apply(FData.Rebuild(Table()));
}

void TPlotForm::SetYColumn(const QString& name) {
  const int column = Table().ColumnIndex(QStringToWindows1252(name));
  if (column < 0) throw EPlotError("The file has no column \"" + QStringToWindows1252(name) + "\".");
  FData.SetYColumn(column);
  FView->AutoFit = true;
  Apply(FData.Rebuild(Table()));
}

void TPlotForm::XColumnBoxChange() {
  if (!FFollower || FUi->XColumnBox->currentIndex() < 0) return;
  FData.SetXColumn(FUi->XColumnBox->currentIndex());
  FView->AutoFit = true;
  Apply(FData.Rebuild(Table()));
}

void TPlotForm::YColumnBoxChange() {
  if (!FFollower || FUi->YColumnBox->currentIndex() < 0) return;
  FData.SetYColumn(FUi->YColumnBox->currentIndex());
  FView->AutoFit = true;
  Apply(FData.Rebuild(Table()));
}

void TPlotForm::ViewFit1Execute() { FView->Fit(); }

// ---- export -------------------------------------------------------------------------

void TPlotForm::SavePng(const QString& path, int width, int height) {
  if (!Plot()->savePng(path, width, height)) throw EPlotError("Cannot write the picture " + FileText(path) + ".");
}

void TPlotForm::SavePdf(const QString& path, int width, int height) {
  if (!Plot()->savePdf(path, width, height, QCP::epAllowCosmetic, QCoreApplication::applicationName(), windowTitle()))
    throw EPlotError("Cannot write the document " + FileText(path) + ".");
}

QString TPlotForm::DefaultExportName(const QString& suffix) const {
  if (FFileName.isEmpty()) return QString();
  const QFileInfo info(FFileName);
  return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + suffix;
}

bool TPlotForm::ExecuteSaveDialog(const QString& filter, const QString& suffix, QString& path) {
  QFileDialog dialog(this, QStringLiteral("Save As"), path, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(suffix.mid(1));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  path = dialog.selectedFiles().front();
  return true;
}

void TPlotForm::FileSavePng1Execute() {
  QString path = DefaultExportName(QStringLiteral(".png"));
  if (ExecuteSaveDialog(QStringLiteral("PNG Pictures (*.png)"), QStringLiteral(".png"), path)) SavePng(path);
}

void TPlotForm::FileSavePdf1Execute() {
  QString path = DefaultExportName(QStringLiteral(".pdf"));
  if (ExecuteSaveDialog(QStringLiteral("PDF Documents (*.pdf)"), QStringLiteral(".pdf"), path)) SavePdf(path);
}

void TPlotForm::EditCopy1Execute() { QApplication::clipboard()->setPixmap(Plot()->toPixmap()); }

// ---- showing and closing ------------------------------------------------------------

void TPlotForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FFollowTimer->start();
  Dialogs::Guarded([this] { Refresh(); });
}

void TPlotForm::hideEvent(QHideEvent* event) {
  FFollowTimer->stop();
  QMainWindow::hideEvent(event);
}

void TPlotForm::closeEvent(QCloseEvent* event) {
  Dialogs::Guarded([this] { SaveFormPlacement(this); });
  QMainWindow::closeEvent(event);
}
