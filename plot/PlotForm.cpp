/*
 * Shows the curves of one results file and keeps them current while a sweep appends to it.
 * OpenFile makes a TResultsFollower and resets FData. Refresh polls the follower and passes the
 * changed rows to FData, and Apply shows the resulting update. The follow timer calls Refresh only
 * between showEvent and hideEvent. CompareWith draws a second file over the first, and the
 * window's placement is saved on close and, if the window is still shown, on destruction.
 */
#include "plot/PlotForm.h"

#include <qcustomplot.h>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <cstdint>

#include "numeric/QzFields.h"
#include "platform/sysutils/Windows1252Qt.h"
#include "platform/ui/Dialogs.h"
#include "plot/PlotCompare.h"
#include "support/QzRegistry.h"
#include "support/QzVerInfo.h"
#include "sweep/BesideFiles.h"
#include "sweep/RunRecord.h"
#include "ui_PlotForm.h"

TPlotForm::TPlotForm(QWidget* parent, const QString& exeName)
    : QMainWindow(parent, Qt::Window),
      FUi(std::make_unique<Ui::TPlotForm>()),
      FExeName(exeName.isEmpty() ? QCoreApplication::applicationFilePath() : exeName) {
  FUi->setupUi(this);
  move(320, 230);  // design position, until a stored placement says otherwise
  FView = std::make_unique<TPlotView>(FUi->Plot);

  FStatusLabel = new QLabel(FUi->StatusBar);
  FStatusLabel->setObjectName(QStringLiteral("StatusText"));
  // The Ignored width keeps a long status text from widening the window, and the stretch lets the
  // label fill the free space.
  FStatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  FUi->StatusBar->addWidget(FStatusLabel, 1);
  FSkippedLabel = new QLabel(FUi->StatusBar);
  FSkippedLabel->setObjectName(QStringLiteral("SkippedText"));
  FUi->StatusBar->addPermanentWidget(FSkippedLabel);

  CreateChoiceBoxes();
  CreateReadOut();
  // Any results file, with its package.
  auto* open = new QAction(QStringLiteral("&Open..."), this);
  open->setObjectName(QStringLiteral("FileOpen"));
  open->setShortcut(QKeySequence::Open);
  // This inserts before the menu's first action, so Open comes first; on an empty menu value()
  // gives null, which appends.
  FUi->FileMenu->insertAction(FUi->FileMenu->actions().value(0), open);
  connect(open, &QAction::triggered, this, Dialogs::Guard([this] { OpenExecute(); }));
  // Another run of the study (another server, another version) over this one.
  auto* compare = new QAction(QStringLiteral("Compare &with..."), this);
  compare->setObjectName(QStringLiteral("FileCompare"));
  compare->setStatusTip(QStringLiteral("Draws another results file's curves dashed over these"));
  // Index 1 is now the action after Open, so Compare follows it.
  FUi->FileMenu->insertAction(FUi->FileMenu->actions().value(1), compare);
  connect(compare, &QAction::triggered, this, Dialogs::Guard([this] { CompareExecute(); }));
  CreateExportActions();

  FFollowTimer = new QTimer(this);
  // The timer polls every FollowInterval (100 ms); showEvent starts it and hideEvent stops it.
  FFollowTimer->setInterval(FollowInterval);
  connect(FFollowTimer, &QTimer::timeout, this, Dialogs::Guard([this] { Refresh(); }));

  connect(FUi->CloseAction, &QAction::triggered, this, &QWidget::close);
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

  // This runs only after the widgets and connections exist, because it applies data to the boxes
  // and the plot.
  Dialogs::Guarded([this] { FormCreate(); });
}

TPlotForm::~TPlotForm() {
  // The program may end with the window still open.
  if (isVisible()) Dialogs::Guarded([this] { SaveFormPlacement(this); });
}

void TPlotForm::FormCreate() {
  RestoreFormPlacement(this, false, true);
  // Applying the empty data puts the boxes and the plot in a defined state before any file is
  // opened.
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
  // An absolute path keeps the title and the open dialog's folder independent of the working
  // directory.
  FFileName = QFileInfo(path).absoluteFilePath();
  FFollower = std::make_unique<TResultsFollower>(QFile::encodeName(FFileName).toStdString());
  FData = TPlotData();
  SetReadOut(QString());
  // -2 matches no real state, since a missing list gives -1, so the next Refresh reads the list of
  // failed points.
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
    // A new header or a changed row before the known points means the file was written anew.
    // Choices reset only when the recorded shape differs from the last one and there was a last
    // one.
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
  // When SetListed reports a change, every series is rebuilt; otherwise only the rows the follower
  // reported go to Update.
  if (listChanged && FData.SetListed(ReadListedPoints(FFollower->Path()))) {
    Apply(FData.Rebuild(FFollower->Table()));
    return;
  }
  Apply(FData.Update(FFollower->Table(), changes));
}

std::string TPlotForm::RecordedShape() const {
  if (!FFollower) return {};
  try {
    // This is the study's swept variables in compact form; a missing or damaged record gives an
    // empty shape.
    return ReadRunRecord(FFollower->Path()).Study["swept"].Compact();
  } catch (const Exception&) {
    return {};
  }
}

QString TPlotForm::AskResultsFile(const QString& title) {
  // The dialog starts in the folder of the open file.
  return QFileDialog::getOpenFileName(this, title, QFileInfo(FFileName).path(),
                                      QStringLiteral("Results (*.csv);;All files (*)"));
}

void TPlotForm::OpenExecute() {
  const QString path = AskResultsFile(QStringLiteral("Open results"));
  if (path.isEmpty()) return;
  OpenFile(path);
}

void TPlotForm::CompareExecute() {
  const QString path = AskResultsFile(QStringLiteral("Compare with results"));
  if (path.isEmpty()) return;
  CompareWith(path);
}

void TPlotForm::CompareWith(const QString& path) {
  if (path.isEmpty()) {
    FCompared.reset();
  } else {
    auto compared =
        std::make_unique<TResultsFollower>(QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString());
    // The comparison is replaced only after the new file was read, so a failure leaves the old one
    // in place.
    if (!compared->Poll()) throw EPlotError("Cannot read the results " + QuotedPath(path) + ".");
    FCompared = std::move(compared);
  }
  // The series are rebuilt and the axes refitted, so the plot reflects the change of comparison at
  // once.
  Apply(FData.Rebuild(Table()));
  FView->Fit();
}

QString TPlotForm::StatusText() const { return FStatusLabel->text(); }

QString TPlotForm::SkippedText() const { return FSkippedLabel->text(); }

QCustomPlot* TPlotForm::Plot() const { return FUi->Plot; }

// ---- showing and closing ------------------------------------------------------------

void TPlotForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FFollowTimer->start();
  // Refreshing at once means a shown window does not wait a full interval for the file's new
  // lines.
  Dialogs::Guarded([this] { Refresh(); });
}

void TPlotForm::hideEvent(QHideEvent* event) {
  // While the window is hidden, the file is not polled.
  FFollowTimer->stop();
  QMainWindow::hideEvent(event);
}

void TPlotForm::closeEvent(QCloseEvent* event) {
  // The placement is saved on each close, for RestoreFormPlacement in FormCreate to apply next
  // time.
  Dialogs::Guarded([this] { SaveFormPlacement(this); });
  QMainWindow::closeEvent(event);
}
