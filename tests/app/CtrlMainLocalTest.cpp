// The main window with a coil server in a process of its own: a server that
// crashes or hangs costs one run, never the window.
#include <gtest/gtest.h>

#include <signal.h>

#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

#include "app/CtrlMain.h"
#include "server/KeltCoilProxy.h"
#include "tests/app/ControlFormTest.h"
#include "tests/common/TestSupport.h"
#include "tests/fixtures/DataPackageReaders/IndependentReaders.h"
#include "tests/fixtures/RecordingCoil/RecordingCoilTest.h"
#include "ui_CtrlMain.h"

namespace {

using namespace std::chrono_literals;

bool ProcessAlive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Counts the paint events a widget receives.
struct TPaintCounter : QObject {
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

class CtrlMainLocalTest : public TControlFormTest {
protected:
  void SetUp() override {
    TControlFormTest::SetUp();
    RegisterKeltCoilInterface();
    Form = std::make_unique<TControlForm>();
    Form->show();
    UseOwnResultsFile();
  }
  // The recording server, as the coil server, in a process of its own.
  void RegisterServer(const std::string& options) { RecordingCoil::RegisterLocal(CLASS_KeltCoil, options); }
  int ServerPid() { return CoLocalServerProcessId(Form->Coil()); }
};

}  // namespace

// The third Calculate kills the server: the run ends through its failure path
// with the two points written so far, the box says what happened and the
// window lets the dead server go; Connect starts a new one.
TEST_F(CtrlMainLocalTest, CrashInMidSweepCostsOneRun) {
  RegisterServer("--exit-on-calculate 3");
  Click(Ui().ConnectBtn);
  const int crashed = ServerPid();
  ASSERT_TRUE(ProcessAlive(crashed));
  EXPECT_EQ(Ui().CoilModelEd->text(), "RC-TEST-COIL");
  Click(Ui().LoopBtn);
  EXPECT_EQ(Dialogs.Messages, QStringList{QString("Data file or connection error...\nThe coil server (process %1) "
                                                  "ended with signal 9 after 2 of 4 points. Connect starts a new one.")
                                              .arg(crashed)});
  EXPECT_EQ(Ui().CoilModelEd->text(), "Not connected...");
  EXPECT_EQ(Form->Coil(), nullptr);
  EXPECT_EQ(Form->StatusText(), "Error...");
  EXPECT_EQ(FileLines().size(), 3);  // the header and two points
  EXPECT_EQ(IndependentReadersComplain(Path), "") << "a failed run's package reads too";
  EXPECT_FALSE(Form->Running());
  EXPECT_TRUE(Ui().LoopBtn->isEnabled() && Ui().ConnectBtn->isEnabled());
  EXPECT_FALSE(ProcessAlive(crashed));

  RegisterServer("");
  Ui().CoilModelEd->clear();
  Click(Ui().ConnectBtn);
  EXPECT_EQ(Dialogs.Messages.size(), 1);
  EXPECT_NE(ServerPid(), crashed);
  EXPECT_TRUE(ProcessAlive(ServerPid()));
  EXPECT_EQ(Ui().CoilModelEd->text(), "RC-TEST-COIL");
  // Loop offers to continue the run the crash ended; Yes makes the rest.
  Dialogs.Answers.push_back(Dialogs::TMsgResult::mrYes);
  Click(Ui().LoopBtn);
  EXPECT_EQ(Dialogs.Messages.size(), 2);
  EXPECT_EQ(Dialogs.Messages.back(), "Continue the unfinished run (2 of 4 Points)?");
  EXPECT_EQ(Form->StatusText(), "Ready... (4 Points)");
  EXPECT_EQ(FileLines().size(), 5);
}

// How a user ends a run whose server hangs, on the window's one connection
// or on jobs of their own.
struct THungEnd {
  const char* Name;
  int Jobs;
  enum TAct { Stop, Escape, Disconnect, Close } Act;
  const char* Cause;  // the run record's
};

class CtrlMainHungServerTest : public CtrlMainLocalTest, public ::testing::WithParamInterface<THungEnd> {};

// The server hangs in its third calculation. Whoever ends the run, the window
// answers at once ("Stopping..." for Stop), the hung servers are let go after
// a short grace at most, and the run ends as a stop: no error, the lines made
// kept, the record naming who stopped it, and the next Loop continues it.
TEST_P(CtrlMainHungServerTest, EndsAsAStopThatKeepsItsLines) {
  const THungEnd& row = GetParam();
  if (row.Jobs > Ui().JobsEd->maximum()) GTEST_SKIP() << "one processor: no second job";
  RegisterServer("--hang-on-calculate 3");
  Click(Ui().ConnectBtn);
  const int hung = ServerPid();
  ASSERT_TRUE(ProcessAlive(hung));
  TLoopVars vars = Form->LoopVars();
  vars[0].Count = 20;
  Form->SetLoopVars(vars);
  Ui().JobsEd->setValue(row.Jobs);

  TPaintCounter counter;
  Form->installEventFilter(&counter);
  QTimer repaint;
  QObject::connect(&repaint, &QTimer::timeout, Form.get(), [&] { Form->update(); });
  repaint.start(20);
  int paintsBefore = -1;
  QString statusAfterAct;
  std::chrono::steady_clock::time_point acted;
  std::chrono::steady_clock::duration answered{};
  QTimer::singleShot(600, Form.get(), [&] {
    paintsBefore = counter.Paints;
    acted = std::chrono::steady_clock::now();
    switch (row.Act) {
      case THungEnd::Stop: Click(Ui().LoopBtn); break;
      case THungEnd::Escape: QTest::keyClick(Form.get(), Qt::Key_Escape); break;
      case THungEnd::Disconnect: Click(Ui().DiscBtn); break;
      case THungEnd::Close: Form->close(); break;
    }
    answered = std::chrono::steady_clock::now() - acted;
    statusAfterAct = Form->StatusText();
  });
  Click(Ui().LoopBtn);
  const auto ended = std::chrono::steady_clock::now() - acted;
  repaint.stop();
  Form->removeEventFilter(&counter);

  EXPECT_GT(paintsBefore, 0) << "painted while the call waited";
  EXPECT_LT(answered, 200ms);
  EXPECT_EQ(statusAfterAct, "Stopping...");
  // Disconnect and close let the window's own connection go at once; jobs'
  // servers, and a server that Stop waits for, are let go after the grace.
  const bool graced = row.Act == THungEnd::Stop || row.Act == THungEnd::Escape || row.Jobs > 1;
  EXPECT_LT(ended, std::chrono::milliseconds(graced ? TControlForm::StopGraceMs + 1000 : 1000));
  EXPECT_FALSE(Form->Running());
  const int kept = static_cast<int>(FileLines().size()) - 1;
  if (row.Jobs == 1) {
    EXPECT_EQ(kept, 2);
  }
  EXPECT_GE(kept, 2);
  EXPECT_LT(kept, 20);
  EXPECT_EQ(Form->StatusText(), QString("Stopped... (%1 of 20 Points)").arg(kept));
  const QStringList told =
      row.Act == THungEnd::Close
          ? QStringList{QString("The run is kept with %1 of 20 points: Loop continues it.").arg(kept)}
          : QStringList{};
  EXPECT_EQ(Dialogs.Messages, told) << "no error box";
  const TRecordedRun record = ReadRunRecord(Path.toStdString());
  EXPECT_EQ(RunEndText(record.State.End), "stopped");
  EXPECT_EQ(RunCauseText(record.State.Cause), row.Cause);
  EXPECT_EQ(record.State.PointsWritten, kept);
  EXPECT_EQ(Form->Coil(), nullptr) << "a server given up is no connection";
  if (row.Act != THungEnd::Close) {
    EXPECT_EQ(Ui().CoilModelEd->text(), "Not connected...");
  }
  const auto start = std::chrono::steady_clock::now();
  while (!CoLocalServerProcesses().empty() && std::chrono::steady_clock::now() - start < 5s)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(ProcessAlive(hung));
  EXPECT_TRUE(CoLocalServerProcesses().empty()) << "every hung server killed";

  // The next Loop continues the run.
  if (row.Act == THungEnd::Close) {
    QApplication::processEvents();
    EXPECT_FALSE(Form->isVisible());
    Form->show();
  }
  Dialogs.Messages.clear();
  RegisterServer("");
  Click(Ui().ConnectBtn);
  Dialogs.Answers.push_back(Dialogs::TMsgResult::mrYes);
  Click(Ui().LoopBtn);
  EXPECT_EQ(Dialogs.Messages, QStringList{QString("Continue the unfinished run (%1 of 20 Points)?").arg(kept)});
  EXPECT_EQ(Form->StatusText(), "Ready... (20 Points)");
  EXPECT_EQ(FileLines().size(), 21);
}

INSTANTIATE_TEST_SUITE_P(Ends, CtrlMainHungServerTest,
                         ::testing::Values(THungEnd{"Stop", 1, THungEnd::Stop, "stopped by the user"},
                                           THungEnd{"Escape", 1, THungEnd::Escape, "stopped by the user"},
                                           THungEnd{"Disconnect", 1, THungEnd::Disconnect, "disconnected by the user"},
                                           THungEnd{"Close", 1, THungEnd::Close, "window closed by the user"},
                                           THungEnd{"StopTwoJobs", 2, THungEnd::Stop, "stopped by the user"},
                                           THungEnd{"DisconnectTwoJobs", 2, THungEnd::Disconnect,
                                                    "disconnected by the user"},
                                           THungEnd{"CloseTwoJobs", 2, THungEnd::Close, "window closed by the user"}),
                         [](const ::testing::TestParamInfo<THungEnd>& info) { return std::string(info.param.Name); });

// Two jobs make the file that one makes, each on a server process of its
// own beside the window's connection, and the record says how many worked.
TEST_F(CtrlMainLocalTest, TwoJobsWriteWhatOneWrites) {
  if (Ui().JobsEd->maximum() < 2) GTEST_SKIP() << "one processor: no second job";
  RegisterServer("");
  Click(Ui().ConnectBtn);
  const int connection = ServerPid();
  TLoopVars vars = Form->LoopVars();
  vars[0].Count = 20;
  Form->SetLoopVars(vars);
  Ui().LoopList->item(1)->setCheckState(Qt::Checked);  // 20 x 5 points
  Click(Ui().LoopBtn);
  ASSERT_EQ(Form->StatusText(), "Ready... (100 Points)");
  const QStringList whole = FileLines();
  RemoveResults();

  Ui().JobsEd->setValue(2);
  Click(Ui().LoopBtn);
  EXPECT_EQ(Form->StatusText(), "Ready... (100 Points)");
  EXPECT_EQ(FileLines(), whole);
  EXPECT_EQ(ReadRunRecord(Path.toStdString()).State.Jobs, 2);
  EXPECT_EQ(ServerPid(), connection) << "the connection stays";
  EXPECT_EQ(CoLocalServerProcesses(), std::vector<int>{connection}) << "the jobs' servers are gone";
}

// A server that stopped answering between calls (SIGSTOP): Disconnect and
// close answer at once, and the server is killed in the background.
TEST_F(CtrlMainLocalTest, DisconnectOfAStoppedServerAnswersAtOnce) {
  for (const bool closeIt : {false, true}) {
    SCOPED_TRACE(closeIt ? "close" : "Disconnect");
    Form->show();
    RegisterServer("");
    Click(Ui().ConnectBtn);
    const int stopped = ServerPid();
    ASSERT_TRUE(ProcessAlive(stopped));
    ::kill(stopped, SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    if (closeIt)
      Form->close();
    else
      Click(Ui().DiscBtn);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(Form->Coil(), nullptr);
    while (ProcessAlive(stopped) && std::chrono::steady_clock::now() - start < 10s) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(ProcessAlive(stopped)) << "killed after its grace period";
  }
}

// Closing the window also ends a call that waits outside a run.
TEST_F(CtrlMainLocalTest, ClosingEndsACallOutsideARun) {
  RegisterServer("--sleep-in-calculate 60000");
  Click(Ui().ConnectBtn);
  const int hung = ServerPid();
  QTimer::singleShot(200, Form.get(), [&] { Form->close(); });
  double value = 0;
  const HRESULT hr = Form->Coil()->Calculate(&value);
  EXPECT_EQ(hr, RPC_E_DISCONNECTED);
  EXPECT_FALSE(Form->isVisible());
  EXPECT_FALSE(ProcessAlive(hung));
}
