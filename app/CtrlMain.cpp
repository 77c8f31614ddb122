#include "app/CtrlMain.h"

#include <QAction>
#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QSpinBox>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <charconv>

#include "app/Accessibility.h"
#include "app/Application.h"
#include "app/ResultsWatch.h"
#include "numeric/QzFields.h"
#include "numeric/QzFmtEdit.h"
#include "platform/registry/Registry.h"
#include "platform/sysutils/Windows1252Qt.h"
#include "platform/ui/Dialogs.h"
#include "plot/PlotForm.h"
#include "server/CoKeltCoil.h"
#include "support/QzIniPad.h"
#include "support/QzRegistry.h"
#include "support/QzVerInfo.h"
#include "support/ResultsFolder.h"
#include "sweep/RunRecord.h"
#include "sweep/RunSetup.h"
#include "ui_CtrlMain.h"

namespace {

// One step of an opened study's set-up ("--model=NAME", "--set=NAME=VALUE") on a server object.
void ApplyStudyStep(IKeltCoil& coil, const std::string& step) {
  if (step.rfind("--model=", 0) == 0) {
    TBStr model(step.substr(8));
    OleCheck(coil.put_CoilModel(model.Get()));
  } else if (step.rfind("--set=", 0) == 0) {
    const auto eq = step.find('=', 6);
    const int index = eq == std::string::npos ? -1 : FindLoopInput(step.substr(6, eq - 6));
    double value = 0;
    if (index < 0 || !TryStrToFloat(step.substr(eq + 1), value))
      throw Exception("The study's step \"" + step + "\" cannot be set.");
    OleCheck((coil.*LoopInputs[static_cast<size_t>(index)].Put)(value));
  }
}
#include "res/chart.xpm"
#include "res/notepad.xpm"

// The glyphs are drawn on purple, their transparent colour.
QPixmap Glyph(const char* const* xpm) {
  QPixmap glyph(xpm);
  glyph.setMask(glyph.createMaskFromColor(QColor(0xFF, 0x00, 0xFF)));
  return glyph;
}

// What the window keeps between sessions besides its placement: the loop
// table (one value per variable: "start;end;count;order", the numbers as
// they read back exactly), the data file name, the jobs and the failure policy.
std::string RunSettingsKey() { return AppRegistryKey() + "\\Sweep"; }

// The failure policies the window offers, in the box's order.
const TErrorPolicy OnErrorChoices[] = {{0, false}, {0, true}, {2, false}};

std::string LoopVarText(const TLoopVar& v) {
  return ValueText(v.Start) + ";" + ValueText(v.End) + ";" + std::to_string(v.Count) + ";" + std::to_string(v.Order);
}

// A stored variable, read strictly: false when the text is not four numbers.
bool ReadLoopVar(const std::string& text, TLoopVar& v) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const auto field = [&](auto& value, bool last) {
    const auto [next, ec] = std::from_chars(p, end, value);
    if (ec != std::errc() || next == p) return false;
    p = next;
    if (last) return p == end;
    if (p == end || *p != ';') return false;
    ++p;
    return true;
  };
  return field(v.Start, false) && field(v.End, false) && field(v.Count, false) && field(v.Order, true);
}

// A stored table as the tick rule keeps one: the ticked variables ordered 1..k.
bool OrdersValid(const TLoopVars& vars) {
  int ticked = 0;
  for (const TLoopVar& v : vars)
    if (v.Order < 0 || v.Order > LoopVarCount)
      return false;
    else if (v.Order > 0)
      ++ticked;
  for (int order = 1; order <= ticked; ++order)
    if (std::count_if(vars.begin(), vars.end(), [&](const TLoopVar& v) { return v.Order == order; }) != 1) return false;
  return true;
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

void TControlForm::RestoreRunSettings() {
  // Anything unreadable leaves the defaults: a damaged store costs the table, never the start.
  try {
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(RunSettingsKey())) return;
    const auto text = [&](const std::string& name) {
      return reg.GetDataType(name) == TRegDataType::rdString ? reg.ReadString(name) : std::string();
    };
    const auto integer = [&](const std::string& name, int fallback) {
      return reg.GetDataType(name) == TRegDataType::rdInteger ? reg.ReadInteger(name) : fallback;
    };
    TLoopVars vars = FLoopVars;
    bool whole = true;
    for (TLoopVar& v : vars) whole = whole && ReadLoopVar(text(v.Name), v);
    if (whole && OrdersValid(vars)) {
      for (TLoopVar& v : vars) v.Checked = v.Order > 0;
      FLoopVars = vars;
    }
    if (const std::string name = text("DataFileName"); !name.empty())
      FUi->DataFileNameEd->setText(QStringFromWindows1252(name));
    FUi->JobsEd->setValue(integer("Jobs", 1));
    const int policy = integer("OnError", 0);
    if (policy >= 0 && policy < FUi->OnErrorBox->count()) FUi->OnErrorBox->setCurrentIndex(policy);
  } catch (const Exception&) {
  }
}

void TControlForm::SaveRunSettings() {
  TRegistry reg;
  reg.OpenKey(RunSettingsKey(), true);
  for (const TLoopVar& v : FLoopVars) reg.WriteString(v.Name, LoopVarText(v));
  reg.WriteString("DataFileName", QStringToWindows1252(FUi->DataFileNameEd->text()));
  reg.WriteInteger("Jobs", FUi->JobsEd->value());
  reg.WriteInteger("OnError", FUi->OnErrorBox->currentIndex());
  reg.CloseKey();  // reports a failed write
}

int TControlForm::Jobs() const { return FUi->JobsEd->value(); }

TErrorPolicy TControlForm::OnError() const {
  const int choice = std::clamp(FUi->OnErrorBox->currentIndex(), 0, static_cast<int>(std::size(OnErrorChoices)) - 1);
  return OnErrorChoices[choice];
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

// ---- loop list and the "Current" group ---------------------------------------

void TControlForm::FillLoopList() {
  QListWidget* list = FUi->LoopList;
  const QSignalBlocker block(list);
  list->clear();
  for (const TLoopVar& v : FLoopVars) {
    auto* item = new QListWidgetItem(QStringFromWindows1252(v.Name), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(v.Checked ? Qt::Checked : Qt::Unchecked);
    item->setData(Qt::UserRole, v.Checked);
  }
  list->setCurrentRow(0);
}

void TControlForm::SetLoopVars(const TLoopVars& vars) {
  FLoopVars = vars;
  const int row = CurrentLoopIndex();
  FillLoopList();
  if (row > 0) FUi->LoopList->setCurrentRow(row);
  LoopListClick();
}

int TControlForm::CurrentLoopIndex() const { return FUi->LoopList->currentRow(); }

void TControlForm::ShowCurrentLoop() {
  const int index = CurrentLoopIndex();
  if (index < 0 || index >= LoopVarCount) return;
  const TLoopVar& v = FLoopVars[index];
  FUi->StartEd->SetValue(v.Start);
  FUi->EndEd->SetValue(v.End);
  FUi->CountEd->SetValue(v.Count);
  FUi->OrderEd->SetValue(v.Order);
}

void TControlForm::LoopListClick() {
  if (QListWidgetItem* item = FUi->LoopList->currentItem()) FUi->GroupBox1->setTitle(item->text());
  ShowCurrentLoop();
}

void TControlForm::OpenStudyExecute() {
  const QString path =
      QFileDialog::getOpenFileName(this, QStringLiteral("Open Study of Results"),
                                   QFile::decodeName(QByteArray::fromStdString(ResultsFolder(FExeDir))),
                                   QStringLiteral("Results (*.csv);;All files (*)"));
  if (path.isEmpty()) return;
  OpenStudy(QFile::encodeName(path).toStdString());
}

void TControlForm::OpenStudy(const std::string& resultsPath) {
  const TRecordedRun recorded = ReadRunRecord(resultsPath);
  const TJsonValue& study = recorded.Study;
  TLoopVars vars = FLoopVars;
  for (TLoopVar& v : vars) v.Order = 0, v.Checked = false;
  TSweepDesign design;
  const auto values = [](const TJsonValue& list) {
    std::vector<double> out;
    for (const TJsonValue& v : list.AsArray()) out.push_back(v.AsNumber());
    return out;
  };
  const auto input = [](const std::string& name) {
    const int index = FindLoopInput(name);
    if (index < 0) throw Exception("The study sweeps \"" + name + "\", which is no input of the table.");
    return index;
  };
  int32_t order = 0;
  for (const TJsonValue& swept : study["swept"].AsArray()) {
    const int index = input(swept["name"].AsString());
    TLoopVar& v = vars[static_cast<size_t>(index)];
    v.Start = swept["start"].AsNumber();
    v.End = swept["end"].AsNumber();
    v.Count = static_cast<int32_t>(swept["count"].AsNumber());
    v.Order = ++order;
    v.Checked = true;
    if (swept.Has("values")) design.Values[static_cast<size_t>(index)] = values(swept["values"]);
    if (swept.Has("zip")) {
      const int zipped = input(swept["zip"]["name"].AsString());
      design.Values[static_cast<size_t>(zipped)] = values(swept["zip"]["values"]);
      design.ZipWith[static_cast<size_t>(zipped)] = index;
    }
  }
  if (study.Has("where")) design.Where = study["where"].AsString();
  std::vector<std::string> setup;
  for (const TJsonValue& step : study["setup"].AsArray()) setup.push_back(step.AsString());
  const std::string decimal = study["decimalSeparator"].AsString();
  const std::string fields = study.Has("fieldSeparator") ? study["fieldSeparator"].AsString() : std::string(", ");
  if ((decimal != "." && decimal != ",") || (fields != ", " && fields != ";"))
    throw Exception("The study's separators (\"" + decimal + "\", \"" + fields +
                    "\") are not those of a results file.");
  SetLoopVars(vars);
  FDesign = design;
  FStudySetup = setup;
  FStudyDecimal = decimal[0];
  FStudyFields = fields;
  const bool designed = !design.Where.empty() || std::any_of(design.Values.begin(), design.Values.end(),
                                                             [](const auto& v) { return !v.empty(); });
  // The status line is narrow: the file's name there, what it means in the hint.
  const std::string name = resultsPath.substr(resultsPath.find_last_of('/') + 1);
  SetStatusText(QStringFromWindows1252("Study of " + name + (designed ? " (designed)..." : "...")));
  FStatusLabel->setToolTip(QStringFromWindows1252(
      designed ? "Its lists, pairs or condition, which the table cannot show, are run as recorded (the table shows "
                 "their ranges) until the table is changed"
               : std::string(setup.empty() ? "" : "Its model and inputs are put into the server at Loop")));
}

void TControlForm::TableEdited() {
  FDesign = {};
  FStudySetup.clear();
  FStudyDecimal.reset();
  FStudyFields = ", ";
  FStatusLabel->setToolTip(QString());
}

void TControlForm::LoopListClickCheck() {
  const int index = CurrentLoopIndex();
  if (index < 0 || index >= LoopVarCount) return;
  TableEdited();
  ApplyTickRule(FLoopVars, index, FUi->LoopList->item(index)->checkState() == Qt::Checked);
  ShowCurrentLoop();
  SetStatusText(QStringLiteral("Modified..."));
}

void TControlForm::StoreExitValue(double TLoopVar::*field, TFmtEdit* edit) {
  const int index = CurrentLoopIndex();
  const double value = edit->GetValue().AsDouble();  // a text that is no number raises here
  if (index < 0 || index >= LoopVarCount) return;
  if (FLoopVars[index].*field != value) TableEdited();
  FLoopVars[index].*field = value;
  SetStatusText(QStringLiteral("Modified..."));
}

void TControlForm::StartEdExit() { StoreExitValue(&TLoopVar::Start, FUi->StartEd); }

void TControlForm::EndEdExit() { StoreExitValue(&TLoopVar::End, FUi->EndEd); }

void TControlForm::CountEdExit() {
  const int index = CurrentLoopIndex();
  const int32_t count = RoundToInt32(FUi->CountEd->GetValue().AsDouble());  // halves to even
  if (index < 0 || index >= LoopVarCount) return;
  if (FLoopVars[index].Count != count) TableEdited();
  FLoopVars[index].Count = count;
  SetStatusText(QStringLiteral("Modified..."));
}

// ---- the sweep ----------------------------------------------------------------

std::string TControlForm::ResultsPath() const {
  return ResultsFilePath(ResultsFolder(FExeDir), QFile::encodeName(FUi->DataFileNameEd->text()).toStdString());
}

void TControlForm::SetRunning(bool running) {
  // While a run processes events, nothing that feeds it may change: the file
  // name, the table, the connection. Stop, Disconnect and the view button stay live.
  FRunning = running;
  if (running) {
    // One more Space or Enter on the button that started the run must not stop
    // it, nor fall through to Disconnect: the form holds the focus meanwhile.
    FFocusBeforeRun = focusWidget();
    setFocus(Qt::OtherFocusReason);
  }
  if (!running) FStopGrace->stop();
  FUi->LoopBtn->setText(running ? QStringLiteral("Stop") : QStringLiteral("Loop"));
  for (QWidget* w :
       std::initializer_list<QWidget*>{FUi->ConnectBtn, FUi->LoopList, FUi->StartEd, FUi->EndEd, FUi->CountEd,
                                       FUi->OrderEd, FUi->DataFileNameEd, FUi->JobsEd, FUi->OnErrorBox})
    w->setEnabled(!running);
  if (!running && FFocusBeforeRun && FFocusBeforeRun->isEnabled()) FFocusBeforeRun->setFocus(Qt::OtherFocusReason);
}

void TControlForm::AnswerRun(TSweepAnswer answer) {
  if (FRunning && answer > FRunAnswer) FRunAnswer = answer;
}

void TControlForm::EndRun(TSweepCause who) {
  if (!FRunning) return;
  AnswerRun(TSweepAnswer::saStop);
  FEndCause = std::max(FEndCause, who);
  SetStatusText(QStringLiteral("Stopping..."));
  // The point in progress is waited for, but not for ever: a server that
  // hangs would hold the window's run (and its Stop) as long as it hangs.
  if (!FStopGrace->isActive()) FStopGrace->start();
}

void TControlForm::AbandonRunServers() {
  if (!FRunning) return;
  if (FRunOnConnection) {
    // As Disconnect does: the waiting call fails at once, the server is killed.
    if (!FCoil) return;
    ReleaseConnection();
  } else {
    // The jobs' objects live on their own threads; their processes are what
    // this thread can end. An in-process server cannot be abandoned: its
    // jobs end with the point in progress.
    if (CoLocalServerProcesses().empty()) return;
    CoAbandonLocalServers();
    ReleaseConnection();
  }
  AnswerRun(TSweepAnswer::saConnectionClosed);
  FUi->CoilModelEd->setText(QStringLiteral("Not connected..."));
}

void TControlForm::LoopBtnClick() {
  // During a run the button reads "Stop": no second run starts inside the first.
  if (FRunning) {
    EndRun(TSweepCause::scUserStop);
    return;
  }
  FLastRun = {};
  if (!FCoil) {
    Dialogs::MessageBox(QStringLiteral("Not Connected..."), Dialogs::TMsgKind::mkWarning, Dialogs::TMsgButtons::mbOK,
                        this);
    return;
  }
  // The table is kept before the run, so that a run cut short by a crash can
  // be continued after a restart; a store that cannot be written stops nothing.
  try {
    SaveRunSettings();
  } catch (const Exception&) {
  }
  // The run takes copies: nothing the window does meanwhile changes its inputs.
  // An opened study's model and inputs, as its run set them before it: on
  // the connection, and on every object a job makes.
  for (const std::string& step : FStudySetup) {
    ApplyStudyStep(*FCoil.Get(), step);
    if (step.rfind("--model=", 0) == 0) FUi->CoilModelEd->setText(QStringFromWindows1252(step.substr(8)));
  }
  // One job works on the connection itself, as a run always did; more make
  // objects of their own, each on a thread (in a process of its own for a
  // local server).
  const int jobs = Jobs();
  FRunOnConnection = jobs <= 1;
  TRunChoice choice;
  choice.Vars = FLoopVars;
  choice.Design = FDesign;
  choice.Path = ResultsPath();
  choice.DecimalSeparator = FStudyDecimal;
  choice.FieldSeparator = FStudyFields;
  choice.Class = CLASS_KeltCoil;
  const bool local = CoLocalServerProcessId(FCoil.Get()) > 0;
  choice.Context = local ? CLSCTX_LOCAL_SERVER : CLSCTX_INPROC_SERVER;
  choice.Setup = FStudySetup;
  choice.Program =
      "KeltControl " + FileVersionOf(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
  choice.OnError = OnError();
  choice.Resume = TResumeMode::rmAsk;
  choice.Jobs = jobs;
  if (FRunOnConnection) {
    choice.BlockPoints = 1;  // each line on disk before the bar moves
  } else {
    choice.NewCoil = [local, setup = FStudySetup] {
      ComPtr<IKeltCoil> coil = CoKeltCoil::Create(CLASS_KeltCoil, local ? CLSCTX_LOCAL_SERVER : CLSCTX_SERVER);
      for (const std::string& step : setup) ApplyStudyStep(*coil.Get(), step);
      return coil;
    };
  }
  TSweepSettings inputs = SweepSettingsOf(std::move(choice));
  if (FRunOnConnection) inputs.Coil = FCoil;
  TSweep sweep(std::move(inputs), *this);
  FStatusBeforeRun = StatusText();
  FRunAnswer = TSweepAnswer::saGoOn;
  FEndCause = TSweepCause::scNone;
  SetRunning(true);
  FLastRun = sweep.Run();
  SetRunning(false);
  if (FWatch) FWatch->RunEnded();
  ShowRunResult();
  if (FCloseWhenRunEnds) {
    FCloseWhenRunEnds = false;
    QTimer::singleShot(0, this, &QWidget::close);
  }
}

void TControlForm::ShowRunResult() {
  const TSweepResult& run = FLastRun;
  switch (run.End) {
    case TSweepEnd::seCancelled: SetStatusText(FStatusBeforeRun); break;
    case TSweepEnd::seFailed: {
      // The box's text stays; a second line says what happened.
      const std::string counts =
          " after " + std::to_string(run.PointsWritten) + " of " + std::to_string(run.PointCount) + " points.";
      std::string what;
      const TLocalServerState server = CoLocalServerState(FCoil.Get());
      if (run.Cause == TSweepCause::scUsage && run.ErrorMessage() == ThreadingModelRefusal) {
        what =
            "The coil server is registered in-process for the main thread only, so one object at a time can "
            "work: set Jobs to 1.";
      } else if (FRunOnConnection && run.Cause == TSweepCause::scServerGone && server.Pid > 0 && !server.Running) {
        what = ServerEndText(FCoil.Get()) + counts + " Connect starts a new one.";
        // A server that is gone is no connection.
        ReleaseConnection();
        FUi->CoilModelEd->setText(QStringLiteral("Not connected..."));
      } else {
        what = run.ErrorMessage();
      }
      if (!FCloseWhenRunEnds)
        Dialogs::MessageBox(QStringLiteral("Data file or connection error...\n") + QStringFromWindows1252(what),
                            Dialogs::TMsgKind::mkError, Dialogs::TMsgButtons::mbOK, this);
      SetStatusText(QStringLiteral("Error..."));
      break;
    }
    case TSweepEnd::seStopped:
      SetStatusText(QStringFromWindows1252(Format("Stopped... (%d of %d Points)", run.PointsWritten, run.PointCount)));
      if (FCloseWhenRunEnds && run.PointsWritten > 0)
        Dialogs::MessageBox(QStringFromWindows1252(Format("The run is kept with %d of %d points: Loop continues it.",
                                                          run.PointsWritten, run.PointCount)),
                            Dialogs::TMsgKind::mkInformation, Dialogs::TMsgButtons::mbOK, this);
      break;
    case TSweepEnd::seFinished:
      SetStatusText(QStringFromWindows1252(run.PointsFlagged == 0 ? Format("Ready... (%d Points)", run.PointCount)
                                                                  : Format("Calculation error... (%d of %d Points)",
                                                                           run.PointsFlagged, run.PointsWritten)));
      break;
  }
}

void TControlForm::Started(const std::string& model, int32_t pointCount) {
  // After a disconnect the box says "Not connected..." by now.
  if (FRunAnswer != TSweepAnswer::saConnectionClosed) FUi->CoilModelEd->setText(QStringFromWindows1252(model));
  FUi->ProgressBar->setRange(0, pointCount);
  FUi->ProgressBar->setValue(0);
  FRunClock.start();
  FProgressShownAt = -1;
  if (pointCount > 0) SetStatusText(QStringLiteral("Busy..."));
}

TSweepAnswer TControlForm::Point(int32_t done, int32_t) {
  ShowProgress(done);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return FRunAnswer;
}

void TControlForm::ShowProgress(int32_t done) {
  QProgressBar* bar = FUi->ProgressBar;
  // A repaint costs more than a point: the bar moves when its filled part grows
  // by a pixel, its text (points and time left) about four times a second.
  const qint64 total = std::max(bar->maximum(), 1);
  const qint64 now = FRunClock.elapsed();
  const bool pixel = done * qint64{bar->width()} / total != qint64{bar->value()} * bar->width() / total;
  if (!pixel && done < total && FProgressShownAt >= 0 && now - FProgressShownAt < 250) return;
  FProgressShownAt = now;
  QString text = QStringLiteral("%v of %m");
  if (done > 0 && now >= 1000) {
    const qint64 left = (now * (total - done) / done + 500) / 1000;
    text += left >= 3600 ? QStringLiteral(", %1:%2:%3 left")
                               .arg(left / 3600)
                               .arg(left / 60 % 60, 2, 10, QLatin1Char('0'))
                               .arg(left % 60, 2, 10, QLatin1Char('0'))
                         : QStringLiteral(", %1:%2 left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
  }
  bar->setFormat(text);
  bar->setTextVisible(true);
  bar->setValue(done);
}

TResumeAnswer TControlForm::OfferResume(int32_t written, int32_t pointCount) {
  const QString question =
      QStringFromWindows1252(Format("Continue the unfinished run (%d of %d Points)?", written, pointCount));
  switch (Dialogs::MessageBox(question, Dialogs::TMsgKind::mkConfirmation, Dialogs::TMsgButtons::mbYesNoCancel, this)) {
    case Dialogs::TMsgResult::mrYes: return TResumeAnswer::raContinue;
    case Dialogs::TMsgResult::mrNo: return TResumeAnswer::raStartOver;
    default: return TResumeAnswer::raCancel;
  }
}

bool TControlForm::StartOverChangedStudy(const std::string& difference) {
  const QString question = QStringFromWindows1252("The results file holds an unfinished run of another study (" +
                                                  difference + "). Start over?");
  // Two answers only: a run of another study cannot be continued.
  return Dialogs::MessageBox(question, Dialogs::TMsgKind::mkConfirmation, Dialogs::TMsgButtons::mbStartOverCancel,
                             this) == Dialogs::TMsgResult::mrYes;
}

void TControlForm::Ended(const TSweepResult& result) {
  // A failed run leaves the bar where it stopped.
  if (result.End != TSweepEnd::seFailed) FUi->ProgressBar->setValue(0);
  FUi->ProgressBar->setTextVisible(false);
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
