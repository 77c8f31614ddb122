// The main window with a coil server in a process of its own: a server that
// crashes or hangs costs one run, never the window.
#include <gtest/gtest.h>

#include <signal.h>

#include <QFile>
#include <QPushButton>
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

// A server that hangs in Calculate: the window paints and answers while the
// call waits, and Disconnect or close ends the run at once: the click itself
// returns within 0.2 s, the hung server killed.
TEST_F(CtrlMainLocalTest, HungServerLeavesTheWindowWorking) {
  for (const bool closeIt : {false, true}) {
    SCOPED_TRACE(closeIt ? "close" : "Disconnect");
    if (closeIt) {
      Form->show();
      Dialogs.Messages.clear();
    }
    RegisterServer("--sleep-in-calculate 60000");
    Click(Ui().ConnectBtn);
    const int hung = ServerPid();
    ASSERT_TRUE(ProcessAlive(hung));

    TPaintCounter counter;
    Form->installEventFilter(&counter);
    int paintsBefore = -1;
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, Form.get(), [&] { Form->update(); });
    repaint.start(20);
    std::chrono::steady_clock::duration answered{};
    QTimer::singleShot(400, Form.get(), [&] {
      paintsBefore = counter.Paints;
      const auto clicked = std::chrono::steady_clock::now();
      if (closeIt)
        Form->close();
      else
        Click(Ui().DiscBtn);
      answered = std::chrono::steady_clock::now() - clicked;
    });
    const auto start = std::chrono::steady_clock::now();
    Click(Ui().LoopBtn);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    repaint.stop();
    Form->removeEventFilter(&counter);

    EXPECT_GT(paintsBefore, 0) << "painted while the call waited";
    EXPECT_LT(answered, 200ms);
    EXPECT_LT(elapsed, 30s) << "ended before the server woke up";
    EXPECT_EQ(Form->StatusText(), "Error...");
    EXPECT_FALSE(QFile::exists(Path)) << "the first point never came back: no file, as before the run";
    EXPECT_EQ(Form->Coil(), nullptr);
    EXPECT_FALSE(ProcessAlive(hung));
    EXPECT_FALSE(Form->Running());
    if (closeIt) {
      EXPECT_TRUE(Dialogs.Messages.isEmpty());
      QApplication::processEvents();
      EXPECT_FALSE(Form->isVisible());
    } else {
      EXPECT_EQ(Dialogs.Messages,
                QStringList{"Data file or connection error...\nDisconnect ended the run after 0 of 4 points."});
      EXPECT_EQ(Ui().CoilModelEd->text(), "Not connected...");
    }
  }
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
