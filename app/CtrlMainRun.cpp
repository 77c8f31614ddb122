// The sweep from the window: the run made from the table and the connection,
// the sink that shows its progress and puts its questions, and its end.
#include "app/CtrlMain.h"

#include <QFile>

#include "app/ResultsWatch.h"
#include "platform/ui/Dialogs.h"
#include "server/CoKeltCoil.h"
#include "support/QzIniPad.h"
#include "support/QzVerInfo.h"
#include "support/ResultsFolder.h"
#include "sweep/RunSetup.h"
#include "ui_CtrlMain.h"

namespace {

// The steps of an opened study's set-up ("--model=NAME", "--set=NAME=VALUE") on a server object.
void ApplyStudySetup(IKeltCoil& coil, const std::vector<std::string>& steps) {
  std::vector<TSetupStep> setup;
  for (const std::string& step : steps) setup.push_back(SetupStepOf(step));
  ApplySetup(coil, setup);
}

}  // namespace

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
  ApplyStudySetup(*FCoil.Get(), FStudySetup);
  for (const std::string& step : FStudySetup)
    if (step.rfind("--model=", 0) == 0) FUi->CoilModelEd->setText(QStringFromWindows1252(step.substr(8)));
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
      ApplyStudySetup(*coil.Get(), setup);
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
