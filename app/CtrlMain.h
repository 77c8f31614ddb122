#pragma once
// The main window of the sweep controller.
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/IKeltCoil.h"
#include "sweep/LoopVars.h"
#include "sweep/Sweep.h"

namespace Ui {
class TControlForm;
}
class QLabel;
class QListWidgetItem;
class QTimer;
class TIniPadForm;
class TPlotForm;
class TResultsWatch;

// Moves the focus between edit fields on Enter, Down and Up (the window's key
// preview calls it). Acts only when the form's active control is an edit field;
// a key it acts on is consumed (set to 0).
void EditKeyNavigate(QWidget* form, int& key);

class TControlForm : public QWidget, private TSweepSink {
  Q_OBJECT

public:
  // iniPad is the results editor window that the view button shows (not owned).
  explicit TControlForm(QWidget* parent = nullptr, TIniPadForm* iniPad = nullptr);
  ~TControlForm() override;

  void SetIniPad(TIniPadForm* iniPad) { FIniPad = iniPad; }
  // Creates the editor window once the main window has been painted, or when
  // the view button first needs it, so that it costs nothing before the main
  // window is on the screen.
  void SetIniPadFactory(std::function<TIniPadForm*()> factory) { FIniPadFactory = std::move(factory); }
  TIniPadForm* IniPad();

  // Handlers.
  void ConnectBtnClick();
  void DiscBtnClick();
  void LoopBtnClick();
  void ViewBtnClick();
  void PlotBtnClick();
  void LoopListClick();
  void LoopListClickCheck();
  void StartEdExit();
  void EndEdExit();
  void CountEdExit();
  void FormKeyDown(int& key);

  // The loop list and the "Current" group.
  void FillLoopList();
  int CurrentLoopIndex() const;
  int FindLoopOrder(int32_t order) const { return ::FindLoopOrder(FLoopVars, order); }
  // The loop-variable table: as the last session left it (kept in the
  // settings store with the data file name, the jobs and the failure policy),
  // else the compiled defaults.
  const TLoopVars& LoopVars() const { return FLoopVars; }
  // Replaces the table and shows it, as a saved study would.
  void SetLoopVars(const TLoopVars& vars);
  // Takes the study recorded beside a results file into the table: its swept
  // variables, its separators, and the model and inputs its run set before it
  // (put into the server at each Loop). Lists, zips and a condition, which the table cannot
  // show, are run as recorded until the table is changed; the status line
  // says so. Raises Exception for a file without a readable record.
  void OpenStudy(const std::string& resultsPath);
  void OpenStudyExecute();
  // The study's design beyond the table (lists, zips, a condition), and its setup steps.
  const TSweepDesign& Design() const { return FDesign; }
  const std::vector<std::string>& StudySetup() const { return FStudySetup; }
  // The executable's directory with a trailing path delimiter, noted when the
  // window is created; the results file lies there (or in the documents
  // folder, see ResultsFolder). A path, so in the file system's encoding.
  const std::string& ExeDir() const { return FExeDir; }
  void SetExeDir(std::string dir) { FExeDir = std::move(dir); }
  void ShowCurrentLoop();

  QString StatusText() const;
  void SetStatusText(const QString& text);
  IKeltCoil* Coil() const { return FCoil.Get(); }
  bool Running() const { return FRunning; }
  // How the last run ended; empty (finished, no points) before the first.
  const TSweepResult& LastRun() const { return FLastRun; }
  Ui::TControlForm* Form() const { return FUi.get(); }
  // The results plot window; none before the plot button was first used.
  TPlotForm* PlotForm() const { return FPlot; }
  // The window that follows the results during a run; none before the view
  // button was first used during one.
  TResultsWatch* ResultsWatch() const { return FWatch; }
  // The results file of the data file name now shown (file system encoding).
  std::string ResultsPath() const;

  // Server objects working side by side in the next run (1: the connection
  // itself, point after point), and what it does with a failed point.
  int Jobs() const;
  TErrorPolicy OnError() const;
  // Stop ends the run after the point in progress; a server that has not
  // answered this long after Stop, Disconnect or close is abandoned.
  static constexpr int StopGraceMs = 2000;

  // 1 when the server reported a calculation error in the last sweep.
  int32_t CalcError() const { return FLastRun.PointsFlagged != 0 ? 1 : 0; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void FormCreate();
  void FormDestroy();
  void FormClose();
  void ReleaseConnection();
  // Stop, Disconnect and close all end a run as a stop; who asked is recorded.
  void EndRun(TSweepCause who);
  // The grace after an end is over: the run's servers are let go.
  void AbandonRunServers();
  void RestoreRunSettings();
  void SaveRunSettings();
  void SetRunning(bool running);
  // What the running sweep hears after its point; the weightier answer wins.
  void AnswerRun(TSweepAnswer answer);
  void ShowRunResult();
  void StoreExitValue(double TLoopVar::*field, class TFmtEdit* edit);
  // The table was changed by hand: an opened study's design no longer fits it.
  void TableEdited();

  // TSweepSink
  void Started(const std::string& model, int32_t pointCount) override;
  TSweepAnswer Point(int32_t done, int32_t flagged) override;
  void Ended(const TSweepResult& result) override;
  TResumeAnswer OfferResume(int32_t written, int32_t pointCount) override;
  bool StartOverChangedStudy(const std::string& difference) override;
  TSweepCause EndCause() const override { return FEndCause; }
  void ShowProgress(int32_t done);

  std::unique_ptr<Ui::TControlForm> FUi;
  TLoopVars FLoopVars = DefaultLoopVars();
  TSweepDesign FDesign;                  // of an opened study
  std::vector<std::string> FStudySetup;  // of an opened study: "--model=...", "--set=NAME=VALUE"
  // An opened study's separators: its lines are made as they were, whatever the locale.
  std::optional<char> FStudyDecimal;
  std::string FStudyFields = ", ";
  std::string FExeDir;
  QLabel* FStatusLabel = nullptr;
  ComPtr<IKeltCoil> FCoil;
  TIniPadForm* FIniPad = nullptr;
  std::function<TIniPadForm*()> FIniPadFactory;
  TPlotForm* FPlot = nullptr;       // a child window: closes with this one
  TResultsWatch* FWatch = nullptr;  // likewise
  bool FRunning = false;
  TSweepAnswer FRunAnswer = TSweepAnswer::saGoOn;
  TSweepCause FEndCause = TSweepCause::scNone;  // who ended the run in progress
  bool FRunOnConnection = true;                 // the run's one object is FCoil; else its own objects
  QTimer* FStopGrace = nullptr;
  TSweepResult FLastRun;
  QString FStatusBeforeRun;      // shown again when a run is cancelled before it begins
  QElapsedTimer FRunClock;       // since the run's first point was asked for
  qint64 FProgressShownAt = -1;  // when the bar's text last changed, in FRunClock's ms
  QPointer<QWidget> FFocusBeforeRun;
  bool FCloseWhenRunEnds = false;
  TPendingCallHook FPreviousCallHook;  // put back when the window goes
};
