#include "app/CtrlMain.h"

#include <QDir>
#include <QKeyEvent>
#include <QThread>

#include "app/Accessibility.h"
#include "app/ResultsWatch.h"
#include "platform/ui/Dialogs.h"
#include "plot/PlotForm.h"
#include "server/CoKeltCoil.h"
#include "support/QzIniPad.h"
#include "support/QzRegistry.h"
#include "support/QzVerInfo.h"
#include "ui_CtrlMain.h"

namespace {

#include "res/chart.xpm"
#include "res/notepad.xpm"

// The glyphs are drawn on purple, their transparent colour.
QPixmap Glyph(const char* const* xpm) {
  QPixmap glyph(xpm);
  glyph.setMask(glyph.createMaskFromColor(QColor(0xFF, 0x00, 0xFF)));
  return glyph;
}

}  // namespace

void EditKeyNavigate(QWidget* form, int& key) {
  QWidget* active = form->focusWidget();
  if (!qobject_cast<QLineEdit*>(active)) return;
  bool forward;
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down: forward = true; break;
    case Qt::Key_Up: forward = false; break;
    default: return;
  }
  // The window's own next-control step: the tab chain across the whole window,
  // into and out of the panels, wrapping at the ends.
  QWidget* next = active;
  do {
    next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
  } while (next != active && !(next->window() == form && (next->focusPolicy() & Qt::TabFocus) && next->isEnabled() &&
                               next->isVisibleTo(form)));
  if (next != active) next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  key = 0;
}

TControlForm::TControlForm(QWidget* parent, TIniPadForm* iniPad)
    : QWidget(parent), FUi(std::make_unique<Ui::TControlForm>()), FIniPad(iniPad) {
  // Before the controls exist: an interface, once made, stays for the control's life.
  InstallMainWindowAccessibility(metaObject()->className());
  FUi->setupUi(this);
  move(275, 206);        // design position, until a stored placement says otherwise
  setFixedSize(size());  // single border: not resizable
  FUi->CoilModelEd->setStyleSheet(QStringLiteral("QLineEdit { background: palette(button); }"));
  FUi->OrderEd->setStyleSheet(QStringLiteral("QLineEdit { background: palette(button); }"));
  // The bar's text (points and time left) reads where the filled part lies under it too.
  QPalette bar = FUi->ProgressBar->palette();
  bar.setColor(QPalette::HighlightedText, Qt::white);
  bar.setColor(QPalette::Text, bar.color(QPalette::WindowText));
  FUi->ProgressBar->setPalette(bar);
  FUi->ViewBtn->setIcon(Glyph(notepad_xpm));
  FUi->PlotBtn->setIcon(Glyph(chart_xpm));
  // The two buttons take no focus: each has a key, shown in its hint.
  FUi->ViewBtn->setShortcut(QKeySequence(Qt::Key_F3));
  FUi->PlotBtn->setShortcut(QKeySequence(Qt::Key_F4));
  FUi->ViewBtn->setToolTip(FUi->ViewBtn->toolTip() + QStringLiteral(" (F3)"));
  FUi->PlotBtn->setToolTip(FUi->PlotBtn->toolTip() + QStringLiteral(" (F4)"));

  FStatusLabel = new QLabel(FUi->StatusBar);
  FStatusLabel->setObjectName(QStringLiteral("StatusText"));
  FUi->StatusBar->addWidget(FStatusLabel, 1);

  connect(FUi->ConnectBtn, &QPushButton::clicked, this, Dialogs::Guard([this] { ConnectBtnClick(); }));
  connect(FUi->DiscBtn, &QPushButton::clicked, this, Dialogs::Guard([this] { DiscBtnClick(); }));
  connect(FUi->LoopBtn, &QPushButton::clicked, this, Dialogs::Guard([this] { LoopBtnClick(); }));
  connect(FUi->ViewBtn, &QToolButton::clicked, this, Dialogs::Guard([this] { ViewBtnClick(); }));
  connect(FUi->PlotBtn, &QToolButton::clicked, this, Dialogs::Guard([this] { PlotBtnClick(); }));
  connect(FUi->LoopList, &QListWidget::currentRowChanged, this, Dialogs::Guard([this] { LoopListClick(); }));
  connect(FUi->LoopList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // Only a change of the tick counts; the toggled item becomes the selected
    // one first, as a click on its tick box selects it.
    const bool ticked = item->checkState() == Qt::Checked;
    if (item->data(Qt::UserRole).toBool() == ticked) return;
    item->setData(Qt::UserRole, ticked);
    if (FUi->LoopList->currentItem() != item) FUi->LoopList->setCurrentItem(item);
    Dialogs::Guarded([this] { LoopListClickCheck(); });
  });
  connect(FUi->StartEd, &TFmtEdit::Exit, this, Dialogs::Guard([this] { StartEdExit(); }));
  connect(FUi->EndEd, &TFmtEdit::Exit, this, Dialogs::Guard([this] { EndEdExit(); }));
  connect(FUi->CountEd, &TFmtEdit::Exit, this, Dialogs::Guard([this] { CountEdExit(); }));
  // One job per processor at most: more only take turns.
  FUi->JobsEd->setMaximum(std::max(QThread::idealThreadCount(), 1));
  FStopGrace = new QTimer(this);
  FStopGrace->setSingleShot(true);
  FStopGrace->setInterval(StopGraceMs);
  connect(FStopGrace, &QTimer::timeout, this, Dialogs::Guard([this] { AbandonRunServers(); }));
  // A study run before, from its results file's record: Ctrl+O, or the loop list's context menu.
  auto* openStudy = new QAction(QStringLiteral("Open Study of Results..."), this);
  openStudy->setObjectName(QStringLiteral("OpenStudy"));
  openStudy->setShortcut(QKeySequence::Open);
  openStudy->setShortcutContext(Qt::WindowShortcut);
  addAction(openStudy);
  FUi->LoopList->addAction(openStudy);
  FUi->LoopList->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(openStudy, &QAction::triggered, this, Dialogs::Guard([this] { OpenStudyExecute(); }));

  // Key preview: the window sees key presses before the focused control.
  qApp->installEventFilter(this);
  // While a local server works on a call, the window keeps painting and its
  // buttons keep working; Disconnect or close then ends that call at once.
  FPreviousCallHook = CoSetPendingCallHook([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });

  // A failing creation step ends the sequence there; the window is still created.
  Dialogs::Guarded([this] { FormCreate(); });
}

TControlForm::~TControlForm() {
  CoSetPendingCallHook(std::move(FPreviousCallHook));
  qApp->removeEventFilter(this);
  FormDestroy();
}

void TControlForm::FormCreate() {
  RestoreFormPlacement(this, false, true);
  // Paths stay in the file system's encoding; the caption is core text.
  const QString exeName = QCoreApplication::applicationFilePath();
  FExeDir = QFile::encodeName(QFileInfo(exeName).absolutePath() + QDir::separator()).toStdString();
  setWindowTitle(QStringFromWindows1252(VersionCaption(QFile::encodeName(exeName).toStdString())));
  RestoreRunSettings();
  FillLoopList();
  LoopListClick();
  FLastRun = {};  // clears the calculation-error flag
  SetStatusText(QStringLiteral("Ready..."));
}

void TControlForm::FormDestroy() { FCoil = nullptr; }

void TControlForm::FormClose() {
  SaveRunSettings();
  SaveFormPlacement(this);
}

void TControlForm::closeEvent(QCloseEvent* event) {
  if (FRunning) {
    // End the run the way a disconnect does, then close once it has unwound.
    // The results shown meanwhile are read-only, so closing them loses nothing
    // and lets a run that waits on them go on to its end.
    FCloseWhenRunEnds = true;
    EndRun(TSweepCause::scUserClose);
    ReleaseConnection();
    AnswerRun(TSweepAnswer::saConnectionClosed);
    if (FIniPad && FIniPad->isVisible()) FIniPad->close();
    if (FWatch) FWatch->close();
    event->ignore();
    return;
  }
  Dialogs::Guarded([this] { FormClose(); });
  ReleaseConnection();  // a call still waiting for its server (Connect's) ends here
  QWidget::closeEvent(event);
}

// ---- connection ---------------------------------------------------------------

void TControlForm::ConnectBtnClick() {
  // A failed creation keeps the previous connection; a failed model read keeps
  // the new one and the model box's previous text.
  FCoil = CoKeltCoil::Create();
  TBStr model;
  OleCheck(FCoil->get_CoilModel(model.Put()));
  FUi->CoilModelEd->setText(QStringFromWindows1252(model.ToString()));
}

void TControlForm::ReleaseConnection() {
  // The run holds a reference of its own: a call of it that waits for a local
  // server must fail now, not when the run lets go.
  CoDisconnectProxy(FCoil.Get());
  FCoil = nullptr;
}

void TControlForm::DiscBtnClick() {
  EndRun(TSweepCause::scUserDisconnect);
  AnswerRun(TSweepAnswer::saConnectionClosed);
  ReleaseConnection();
  FUi->CoilModelEd->setText(QStringLiteral("Not connected..."));
}

// ---- results view ---------------------------------------------------------------

void TControlForm::ViewBtnClick() {
  const QString path = QFile::decodeName(QByteArray::fromStdString(ResultsPath()));
  if (!QFileInfo(path).isFile()) {
    // The path goes on the line below the message.
    Dialogs::MessageBox(QStringLiteral("File not found...\n") + path, Dialogs::TMsgKind::mkWarning,
                        Dialogs::TMsgButtons::mbOK, this);
    return;
  }
  if (FRunning) {
    // Looking never pauses a run: a window of its own that follows the file.
    if (!FWatch) {
      FWatch = new TResultsWatch(this);
      FWatch->move(frameGeometry().topRight() + QPoint(8, 0));  // beside this window, not over it
    }
    FWatch->Follow(path);
    FWatch->show();
    FWatch->raise();
    return;
  }
  // The results that followed the run are on the screen: they come forward,
  // rather than a second, modal view of the same file over them.
  if (FWatch && FWatch->isVisible() && FWatch->Path() == path) {
    FWatch->raise();
    FWatch->activateWindow();
    return;
  }
  TIniPadForm* iniPad = IniPad();
  if (!iniPad) return;
  iniPad->FileName = path;
  iniPad->LoadFile();
  iniPad->SetReadOnly(false);
  iniPad->ShowModal();
}

TIniPadForm* TControlForm::IniPad() {
  if (!FIniPad && FIniPadFactory) FIniPad = std::exchange(FIniPadFactory, nullptr)();
  return FIniPad;
}

void TControlForm::PlotBtnClick() {
  const QString path = QFile::decodeName(QByteArray::fromStdString(ResultsPath()));
  if (!QFileInfo(path).isFile()) {
    Dialogs::MessageBox(QStringLiteral("File not found...\n") + path, Dialogs::TMsgKind::mkWarning,
                        Dialogs::TMsgButtons::mbOK, this);
    return;
  }
  // Modeless: it follows the file while a run writes it.
  if (!FPlot) FPlot = new TPlotForm(this);
  FPlot->OpenFile(path);
  FPlot->show();
  FPlot->raise();
  FPlot->activateWindow();
}

// ---- status line and key preview --------------------------------------------------

void TControlForm::FormKeyDown(int& key) { EditKeyNavigate(this, key); }

QString TControlForm::StatusText() const { return FStatusLabel->text(); }

void TControlForm::SetStatusText(const QString& text) {
  FStatusLabel->setText(text);
  FUi->StatusBar->setAccessibleName(text);
}

bool TControlForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this && event->type() == QEvent::Paint && FIniPadFactory)
    QTimer::singleShot(0, this, Dialogs::Guard([this] { IniPad(); }));
  if (event->type() == QEvent::KeyPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Escape in this window stops a run, as the Stop button does.
    if (FRunning && widget && widget->window() == this && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      Dialogs::Guarded([this] { LoopBtnClick(); });
      return true;
    }
    if (widget && widget->window() == this && widget == focusWidget()) {
      int key = static_cast<QKeyEvent*>(event)->key();
      Dialogs::Guarded([&] { FormKeyDown(key); });
      if (key == 0) return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
