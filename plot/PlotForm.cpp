#include "plot/PlotForm.h"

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
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "numeric/QzFields.h"
#include "platform/sysutils/Windows1252Qt.h"
#include "platform/ui/Dialogs.h"
#include "plot/PlotCompare.h"
#include "plot/PlotExport.h"
#include "plot/PlotTexts.h"
#include "support/QzRegistry.h"
#include "support/QzVerInfo.h"
#include "sweep/BesideFiles.h"
#include "sweep/RunRecord.h"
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

  FStatusLabel = new QLabel(FUi->StatusBar);
  FStatusLabel->setObjectName(QStringLiteral("StatusText"));
  FStatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  FUi->StatusBar->addWidget(FStatusLabel, 1);
  FSkippedLabel = new QLabel(FUi->StatusBar);
  FSkippedLabel->setObjectName(QStringLiteral("SkippedText"));
  FUi->StatusBar->addPermanentWidget(FSkippedLabel);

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

  // A second output beside Y, drawn with its own line style.
  auto* alsoLabel = new QLabel(QStringLiteral("&And:"), FUi->ClientPanel);
  FAlsoBox = new QComboBox(FUi->ClientPanel);
  FAlsoBox->setObjectName(QStringLiteral("AlsoBox"));
  FAlsoBox->setToolTip(QStringLiteral("A second output on the vertical axis (its own axis when its unit differs)"));
  FAlsoBox->setAccessibleName(QStringLiteral("Second Y column"));
  alsoLabel->setBuddy(FAlsoBox);
  const int afterY = FUi->AxisLayout->indexOf(FUi->YColumnBox) + 1;
  FUi->AxisLayout->insertSpacing(afterY, 8);
  FUi->AxisLayout->insertWidget(afterY + 1, alsoLabel);
  FUi->AxisLayout->insertWidget(afterY + 2, FAlsoBox);
  connect(FAlsoBox, &QComboBox::activated, this, Dialogs::Guard([this] { YColumnBoxChange(); }));
  // A carpet: the first output over X and a second swept input.
  auto* carpetLabel = new QLabel(QStringLiteral("&Carpet:"), FUi->ClientPanel);
  FCarpetBox = new QComboBox(FUi->ClientPanel);
  FCarpetBox->setObjectName(QStringLiteral("CarpetBox"));
  FCarpetBox->setToolTip(QStringLiteral("Both families of lines of X and this input, each labelled with its value"));
  FCarpetBox->setAccessibleName(QStringLiteral("Carpet input"));
  carpetLabel->setBuddy(FCarpetBox);
  const int afterAlso = FUi->AxisLayout->indexOf(FAlsoBox) + 1;
  FUi->AxisLayout->insertSpacing(afterAlso, 8);
  FUi->AxisLayout->insertWidget(afterAlso + 1, carpetLabel);
  FUi->AxisLayout->insertWidget(afterAlso + 2, FCarpetBox);
  connect(FCarpetBox, &QComboBox::activated, this, Dialogs::Guard([this] {
            const QVariant column = FCarpetBox->currentData();
            FData.SetCarpet(column.isValid() ? column.toInt() : -1);
            FView->AutoFit = true;
            Apply(FData.Rebuild(Table()));
          }));
  // The inputs held at one value: a box each, below the axes.
  FSliceLayout = new QHBoxLayout;
  FSliceLayout->setSpacing(6);
  FUi->ClientLayout->insertLayout(1, FSliceLayout);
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
  // Any results file, with its package.
  auto* open = new QAction(QStringLiteral("&Open..."), this);
  open->setObjectName(QStringLiteral("FileOpen"));
  open->setShortcut(QKeySequence::Open);
  FUi->FileMenu->insertAction(FUi->FileMenu->actions().value(0), open);
  connect(open, &QAction::triggered, this, Dialogs::Guard([this] { OpenExecute(); }));
  // Another run of the study (another server, another version) over this one.
  auto* compare = new QAction(QStringLiteral("Compare &with..."), this);
  compare->setObjectName(QStringLiteral("FileCompare"));
  compare->setStatusTip(QStringLiteral("Draws another results file's curves dashed over these"));
  FUi->FileMenu->insertAction(FUi->FileMenu->actions().value(1), compare);
  connect(compare, &QAction::triggered, this, Dialogs::Guard([this] { CompareExecute(); }));
  auto* saveSvg = new QAction(QStringLiteral("Save As S&VG..."), this);
  saveSvg->setObjectName(QStringLiteral("FileSaveSvg"));
  FUi->FileMenu->insertAction(FUi->SavePdfAction, saveSvg);
  connect(saveSvg, &QAction::triggered, this, Dialogs::Guard([this] {
            QString path = DefaultExportName(QStringLiteral(".svg"));
            if (!ExecuteSaveDialog(QStringLiteral("SVG pictures (*.svg)"), QStringLiteral(".svg"), path)) return;
            if (!SaveSvg(Plot(), path, 0, 0, windowTitle()))
              throw EPlotError("Cannot write the picture " + FileText(path) + ".");
          }));

  FFollowTimer = new QTimer(this);
  FFollowTimer->setInterval(FollowInterval);
  connect(FFollowTimer, &QTimer::timeout, this, Dialogs::Guard([this] { Refresh(); }));

  connect(FUi->SavePngAction, &QAction::triggered, this, Dialogs::Guard([this] { SaveAsPng(); }));
  connect(FUi->SavePdfAction, &QAction::triggered, this, Dialogs::Guard([this] { SaveAsPdf(); }));
  connect(FUi->CloseAction, &QAction::triggered, this, &QWidget::close);
  connect(FUi->CopyAction, &QAction::triggered, this, Dialogs::Guard([this] { CopyPicture(); }));
  connect(FUi->FitAction, &QAction::triggered, this, Dialogs::Guard([this] { FitToData(); }));
  connect(FUi->XColumnBox, &QComboBox::activated, this, Dialogs::Guard([this] { XColumnBoxChange(); }));
  connect(FUi->YColumnBox, &QComboBox::activated, this, Dialogs::Guard([this] { YColumnBoxChange(); }));
  // Wheel zoom and drag pan belong to the plot; once the user moved the view,
  // new points no longer refit it, until a double-click fits it again.
  connect(FUi->Plot, &QCustomPlot::mouseDoubleClick, this, Dialogs::Guard([this] { FitToData(); }));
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
  SetReadOut(QString());
  FListState = {-2, {}};
  FView->AutoFit = true;
  SetTitle();
  Refresh();
}

void TPlotForm::Refresh() {
  if (!FFollower) return;
  FFollower->Poll();
  const TTableChanges changes = FFollower->Reader().TakeChanges();
  // A file written anew by a run of another shape: the choices made for the
  // old one go back to their defaults.
  if (changes.ColumnsChanged || changes.FirstChangedRow < FData.PointCount()) {
    const std::string shape = RecordedShape();
    if (shape != FShape) {
      if (!FShape.empty()) FData.ResetChoices();
      FShape = shape;
    }
  }
  // A point listed after its line was drawn is drawn anew as a mark. The list
  // is read again only when it changed, not at every look at the file.
  const QFileInfo list(QFile::decodeName(QByteArray::fromStdString(BesideFilesInUse(FFollower->Path()).FailedPoints)));
  const std::pair<qint64, QDateTime> listState{list.exists() ? list.size() : -1, list.lastModified()};
  const bool listChanged = listState != FListState;
  FListState = listState;
  if (listChanged && FData.SetListed(ReadListedPoints(FFollower->Path()))) {
    Apply(FData.Rebuild(FFollower->Table()));
    return;
  }
  Apply(FData.Update(FFollower->Table(), changes));
}

void TPlotForm::Apply(TPlotData::TUpdate update) {
  // A read-out of a point drawn no more, or in other units, would mislead.
  if (update == TPlotData::TUpdate::upRebuilt) ShowCaption(), SetReadOut(QString());
  FView->Show(Table(), FData, update);
  if (update == TPlotData::TUpdate::upRebuilt) ShowCompared();
  if (update == TPlotData::TUpdate::upRebuilt) {
    FillColumnBoxes();
    FillSliceBoxes();
  }
  ShowStatus();
}

std::string TPlotForm::RecordedShape() const {
  if (!FFollower) return {};
  try {
    return ReadRunRecord(FFollower->Path()).Study["swept"].Compact();
  } catch (const Exception&) {
    return {};
  }
}

void TPlotForm::FillSliceBoxes() {
  // One box per swept input that is neither X nor the curve's own: its values,
  // and "all" (each value a series).
  while (QLayoutItem* item = FSliceLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  FSliceBoxes.clear();
  const TResultsTable& table = Table();
  std::vector<int> inputs;
  for (const auto& [column, value] : FData.Held()) inputs.push_back(column);
  for (const int column : FData.GroupColumns()) inputs.push_back(column);
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty() || FData.SweptInputs().size() < 3) return;
  for (const int column : inputs) {
    const std::string& name = table.Columns[static_cast<std::size_t>(column)];
    const TColumnUnits units = ColumnUnits(name, FData.UnitSystem());
    auto* label = new QLabel(QStringFromWindows1252(name + ":"), FUi->ClientPanel);
    auto* box = new QComboBox(FUi->ClientPanel);
    box->setObjectName(QStringFromWindows1252("Slice" + name));
    box->setAccessibleName(QStringFromWindows1252("Slice of " + name));
    box->setToolTip(QStringLiteral("Hold this input at one value, or show all of its values as curves"));
    box->addItem(QStringLiteral("all"));
    for (const double value : FData.InputValues(column))
      box->addItem(QStringFromWindows1252(Format(units.Format, units.Show(value)) + " " + units.Text), value);
    const auto held =
        std::find_if(FData.Held().begin(), FData.Held().end(), [&](const auto& h) { return h.first == column; });
    box->setCurrentIndex(held == FData.Held().end() ? 0 : std::max(0, box->findData(held->second)));
    label->setBuddy(box);
    FSliceLayout->addWidget(label);
    FSliceLayout->addWidget(box);
    FSliceBoxes.push_back(box);
    connect(box, &QComboBox::activated, this, Dialogs::Guard([this, box, column] {
              const QVariant value = box->currentData();
              FData.SetSlice(column, value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt);
              FView->AutoFit = true;
              Apply(FData.Rebuild(Table()));
            }));
  }
  FSliceLayout->addStretch(1);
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

void TPlotForm::OpenExecute() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open results"), QFileInfo(FFileName).path(),
                                                    QStringLiteral("Results (*.csv);;All files (*)"));
  if (path.isEmpty()) return;
  OpenFile(path);
}

void TPlotForm::CompareExecute() {
  const QString path =
      QFileDialog::getOpenFileName(this, QStringLiteral("Compare with results"), QFileInfo(FFileName).path(),
                                   QStringLiteral("Results (*.csv);;All files (*)"));
  if (path.isEmpty()) return;
  CompareWith(path);
}

void TPlotForm::CompareWith(const QString& path) {
  if (path.isEmpty()) {
    FCompared.reset();
  } else {
    auto compared =
        std::make_unique<TResultsFollower>(QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString());
    if (!compared->Poll()) throw EPlotError("Cannot read the results " + FileText(path) + ".");
    FCompared = std::move(compared);
  }
  Apply(FData.Rebuild(Table()));
  FView->Fit();
}

void TPlotForm::ShowCompared() {
  if (!FCompared) return;
  FComparedData = TPlotData();
  FollowChoices(FData, Table(), FCompared->Table(), FComparedData);
  FComparedData.SetListed(ReadListedPoints(FCompared->Path()));
  FComparedData.Rebuild(FCompared->Table());
  DrawOver(*FUi->Plot, FData, FComparedData);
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
  const std::string slice = SliceCaption(Table(), FData);
  if (!slice.empty()) {
    if (!caption.empty()) caption += "; ";
    caption += "at " + slice;
  }
  if (FCompared && FFollower)
    caption += (caption.empty() ? "" : "\n") + ComparisonCaption(FFollower->Path(), FCompared->Path(), false);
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
  {
    const QSignalBlocker block(FAlsoBox);
    QStringList also = QStringList{QStringLiteral("(none)")} + names;
    QStringList shown;
    for (int i = 0; i < FAlsoBox->count(); ++i) shown << FAlsoBox->itemText(i);
    if (shown != also) {
      FAlsoBox->clear();
      FAlsoBox->addItems(also);
    }
    FAlsoBox->setCurrentIndex(FData.YColumns().size() > 1 ? FData.YColumns()[1] + 1 : 0);
  }
  {
    // The swept inputs besides X can make a carpet with it.
    const QSignalBlocker block(FCarpetBox);
    FCarpetBox->clear();
    FCarpetBox->addItem(QStringLiteral("(none)"));
    for (const int column : FData.SweptInputs())
      if (column != FData.XColumn()) FCarpetBox->addItem(names.value(column), column);
    FCarpetBox->setCurrentIndex(std::max(0, FCarpetBox->findData(FData.Carpet())));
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
  else {
    // A slice draws some of the points: both counts are said. A point on
    // several curves (outputs, a carpet's two families) is one point.
    std::vector<bool> seen(points, false);
    std::size_t drawn = 0;
    for (const TPlotSeries& s : FData.Series())
      for (const std::size_t row : s.Rows)
        if (row < seen.size() && !seen[row]) seen[row] = true, ++drawn;
    const std::string count = drawn < points
                                  ? Format("%d of %d points", static_cast<int64_t>(drawn), static_cast<int64_t>(points))
                                  : Format("%d points", static_cast<int64_t>(points));
    text = QStringFromWindows1252(series <= 1 ? count : count + Format(" in %d series", static_cast<int64_t>(series)));
  }
  // An output of a third unit would need a third axis: it is left out, and said so.
  if (!FData.RefusedColumns().empty() && FFollower) {
    std::string refused;
    for (const int y : FData.RefusedColumns()) refused += (refused.empty() ? "" : ", ") + Table().Columns[y];
    text += QStringFromWindows1252("; " + refused + " not drawn: two units at most, one per axis");
  }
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
  std::vector<int> ys = {FUi->YColumnBox->currentIndex()};
  if (FAlsoBox->currentIndex() > 0 && FAlsoBox->currentIndex() - 1 != ys.front())
    ys.push_back(FAlsoBox->currentIndex() - 1);
  FData.SetYColumns(ys);
  FView->AutoFit = true;
  Apply(FData.Rebuild(Table()));
}

void TPlotForm::FitToData() { FView->Fit(); }

// ---- export -------------------------------------------------------------------------

void TPlotForm::SavePng(const QString& path, int width, int height) {
  if (!Plot()->savePng(path, width, height)) throw EPlotError("Cannot write the picture " + FileText(path) + ".");
}

void TPlotForm::SavePdf(const QString& path, int width, int height) {
  if (!QFileInfo(QFileInfo(path).absolutePath()).isDir() || !SavePdfPage(Plot(), path, width, height, windowTitle()))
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

void TPlotForm::SaveAsPng() {
  QString path = DefaultExportName(QStringLiteral(".png"));
  if (ExecuteSaveDialog(QStringLiteral("PNG Pictures (*.png)"), QStringLiteral(".png"), path)) SavePng(path);
}

void TPlotForm::SaveAsPdf() {
  QString path = DefaultExportName(QStringLiteral(".pdf"));
  if (ExecuteSaveDialog(QStringLiteral("PDF Documents (*.pdf)"), QStringLiteral(".pdf"), path)) SavePdf(path);
}

void TPlotForm::CopyPicture() { QApplication::clipboard()->setPixmap(Plot()->toPixmap()); }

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
