// Stop with a hung server: the main window runs a sweep on a local server that
// stops answering in the middle of the run (it hangs in a calculation); Stop is
// pressed once the call has waited a while. Measured: how long the click takes
// to return with "Stopping..." shown, and how long until the run has ended
// (the window's grace, then the server let go), with one job and with two.
// Goals: the window answers within 0.2 s and the run has ended within 3 s.
//
//   stop_bench [--runs N]
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/CtrlMain.h"
#include "platform/com/ComServer.h"
#include "server/KeltCoilProxy.h"
#include "sweep/BesideFiles.h"
#include "ui_CtrlMain.h"

namespace {

struct TStop {
  double AnsweredMs = 0;  // the click, until it returned
  double EndedMs = 0;     // the click, until the run had ended
  bool Stopping = false;  // "Stopping..." was shown when the click returned
  QString Status;         // after the run
};

TStop StopOnce(int jobs) {
  // The server hangs in its 40th calculation; each job's server in its own.
  OleCheck(RegisterLocalServer(CLASS_KeltCoil, "stop bench",
                               std::string("\"") + RECORDING_COIL_LOCAL + "\" --hang-on-calculate 40"));
  TControlForm form;
  form.show();
  auto& ui = *form.Form();
  ui.DataFileNameEd->setText("StopBench");
  ui.JobsEd->setMaximum(std::max(ui.JobsEd->maximum(), jobs));
  ui.JobsEd->setValue(jobs);
  TLoopVars vars = form.LoopVars();
  vars[0].Count = 20;
  vars[1].Count = 20, vars[1].Order = 2, vars[1].Checked = true;  // 400 points
  form.SetLoopVars(vars);
  form.ConnectBtnClick();
  TStop stop;
  QElapsedTimer clock;
  QTimer::singleShot(500, &form, [&] {
    clock.start();
    form.LoopBtnClick();
    stop.AnsweredMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    stop.Stopping = form.StatusText() == "Stopping...";
  });
  form.LoopBtnClick();
  stop.EndedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  stop.Status = form.StatusText();
  const std::string path = form.ResultsPath();
  for (const std::string& file : {path, RunRecordPath(path), FailedPointsPath(path)})
    QFile::remove(QString::fromStdString(file));
  return stop;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  QTemporaryDir configHome;
  ::setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TApplication app(argc, argv);
  RegisterKeltCoilInterface();
  std::printf("%-6s %14s %14s %14s %14s  %s\n", "jobs", "answered_ms", "answered_max", "ended_ms", "ended_max",
              "status");
  for (const int jobs : {1, 2}) {
    std::vector<double> answered, ended;
    QString status;
    bool stopping = true;
    for (int r = 0; r < runs; ++r) {
      const TStop stop = StopOnce(jobs);
      answered.push_back(stop.AnsweredMs);
      ended.push_back(stop.EndedMs);
      stopping = stopping && stop.Stopping;
      status = stop.Status;
    }
    std::printf("%-6d %14.1f %14.1f %14.1f %14.1f  %s%s\n", jobs, Median(answered),
                *std::max_element(answered.begin(), answered.end()), Median(ended),
                *std::max_element(ended.begin(), ended.end()), status.toStdString().c_str(),
                stopping ? "" : " (\"Stopping...\" not shown)");
  }
  return 0;
}
