/*
 * Tests for the main control form: its fixed layout and initial state, Connect and Disconnect
 * against the coil server, arrow and Enter key movement between edit fields, and the names a
 * screen reader speaks. CtrlMainTest opens a fresh form before each test, and error dialogs are
 * checked through the text collected in Dialogs.Messages. CtrlMainConnectTest also resets the
 * recording server and registers it as the coil class, so Connect succeeds. Its live-object count
 * shows whether the form released each server object it created.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include "app/CtrlMain.h"
#include "server/KeltCoilIds.h"
#include "tests/app/ControlFormTest.h"
#include "tests/common/TestSupport.h"
#include "tests/fixtures/RecordingCoil/RecordingCoilTest.h"
#include "ui_CtrlMain.h"

namespace {

class CtrlMainTest : public TControlFormTest {
protected:
  // The base setup runs first, so OpenForm finds the fixture already prepared and every test
  // starts with the form open.
  void SetUp() override {
    TControlFormTest::SetUp();
    OpenForm();
  }
  // Gives the widget that keyboard focus ended on, so a test can check where a key press moved it.
  QWidget* Focused() { return Form->focusWidget(); }
};

// Returns an empty string when Qt has no accessible interface for the widget, so a missing
// interface shows up as a plain mismatch.
QString AccessibleName(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  return iface ? iface->text(QAccessible::Name) : QString();
}

}  // namespace

TEST_F(CtrlMainTest, StartsAsDesigned) {
  EXPECT_EQ(Form->size(), QSize(293, 406));             // the design, with a row for the jobs
  EXPECT_EQ(Form->minimumSize(), Form->maximumSize());  // not resizable
  EXPECT_EQ(Ui().CoilModelEd->text(), "");
  EXPECT_TRUE(Ui().CoilModelEd->isReadOnly());
  EXPECT_EQ(Ui().DataFileNameEd->text(), "Results");
  EXPECT_EQ(Form->StatusText(), "Ready...");
  EXPECT_EQ(Form->Coil(), nullptr);
  EXPECT_EQ(Ui().ViewBtn->toolTip(), "View results in text editor (F3)");
  EXPECT_EQ(Ui().PlotBtn->toolTip(), "Plot results (F4)");
  EXPECT_EQ(Ui().ViewBtn->shortcut(), QKeySequence(Qt::Key_F3));
  EXPECT_EQ(Ui().PlotBtn->shortcut(), QKeySequence(Qt::Key_F4));
  EXPECT_EQ(Ui().ViewBtn->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(Ui().ViewBtn->icon().isNull());
  EXPECT_FALSE(Form->ExeDir().empty());
  EXPECT_EQ(Form->ExeDir().back(), '/');

  // Each control is paired with its expected geometry, in coordinates relative to its parent, and
  // SCOPED_TRACE names any control that fails.
  struct TPlace {
    QWidget* Control;
    QRect Rect;
  } places[] = {
      {Ui().Panel1, {0, 0, 293, 214}},           {Ui().ConnectBtn, {16, 16, 71, 25}},
      {Ui().DiscBtn, {92, 16, 71, 25}},          {Ui().ViewBtn, {216, 16, 40, 40}},
      {Ui().CoilModelEd, {16, 64, 241, 21}},     {Ui().LoopBtn, {16, 117, 65, 25}},
      {Ui().DataFileNameEd, {96, 119, 161, 21}}, {Ui().ProgressBar, {16, 180, 240, 12}},
      {Ui().JobsEd, {46, 148, 41, 21}},          {Ui().OnErrorBox, {150, 148, 107, 21}},
  };
  for (const TPlace& p : places) {
    SCOPED_TRACE(p.Control->objectName().toStdString());
    EXPECT_EQ(p.Control->geometry(), p.Rect);
  }
  // QRect::bottom is top plus height minus one, so 405 is the last pixel row of the 406-high form;
  // with a height of 19, the status bar starts at row 387.
  EXPECT_EQ(Ui().StatusBar->geometry().bottom(), 405);
  EXPECT_EQ(Ui().StatusBar->height(), 19);
}

// With no server connected, Disconnect only writes its text into the model box: no dialog appears
// and the status text stays the same.
TEST_F(CtrlMainTest, DisconnectBeforeConnectOnlySaysNotConnected) {
  QTest::mouseClick(Ui().DiscBtn, Qt::LeftButton);
  EXPECT_EQ(Ui().CoilModelEd->text(), "Not connected...");
  EXPECT_EQ(Form->Coil(), nullptr);
  EXPECT_EQ(Form->StatusText(), "Ready...");
  EXPECT_TRUE(Dialogs.Messages.isEmpty());
}

// Creating the unregistered class fails with one message that carries the class id, while the coil
// stays null and the model box stays empty.
TEST_F(CtrlMainTest, ConnectWithoutARegisteredServerReportsTheClass) {
  QTest::mouseClick(Ui().ConnectBtn, Qt::LeftButton);
  ASSERT_EQ(Dialogs.Messages.size(), 1);
  EXPECT_TRUE(Dialogs.Messages[0].startsWith("Class not registered")) << Dialogs.Messages[0].toStdString();
  EXPECT_TRUE(Dialogs.Messages[0].contains(QString::fromStdString(GUIDToString(CLASS_KeltCoil))));
  EXPECT_EQ(Form->Coil(), nullptr);
  EXPECT_EQ(Ui().CoilModelEd->text(), "");
}

// Each row gives the focused field, the key pressed and the widget expected to have focus
// afterwards.
TEST_F(CtrlMainTest, EnterDownAndUpMoveBetweenEditFields) {
  struct TMove {
    QWidget* From;
    int Key;
    QWidget* To;
  } moves[] = {
      {Ui().CoilModelEd, Qt::Key_Return, Ui().LoopBtn},  // read-only box, Enter goes on to Loop
      {Ui().CoilModelEd, Qt::Key_Enter, Ui().LoopBtn},  {Ui().CoilModelEd, Qt::Key_Down, Ui().LoopBtn},
      {Ui().CoilModelEd, Qt::Key_Up, Ui().DiscBtn},     {Ui().DataFileNameEd, Qt::Key_Up, Ui().LoopBtn},
  };
  for (const TMove& m : moves) {
    SCOPED_TRACE(m.From->objectName().toStdString() + " key " + std::to_string(m.Key));
    m.From->setFocus();
    // The key is kept as an int in the table and cast back to Qt::Key for the simulated press.
    QTest::keyClick(m.From, static_cast<Qt::Key>(m.Key));
    EXPECT_EQ(Focused(), m.To);
  }
}

TEST_F(CtrlMainTest, NavigationWrapsAtTheEnds) {
  // The last control of the tab chain goes on to the first.
  QWidget* last = Ui().ConnectBtn->previousInFocusChain();
  while (!(last->focusPolicy() & Qt::TabFocus)) last = last->previousInFocusChain();
  // The walk back from ConnectBtn skips widgets without tab focus, so the test fails unless the
  // last tab stop is a line edit.
  auto* lastEdit = qobject_cast<QLineEdit*>(last);
  ASSERT_NE(lastEdit, nullptr) << last->objectName().toStdString();
  lastEdit->setFocus();
  QTest::keyClick(lastEdit, Qt::Key_Down);
  EXPECT_EQ(Focused(), Ui().ConnectBtn);
}

TEST_F(CtrlMainTest, NavigationLeavesButtonsAndOtherKeysAlone) {
  for (QWidget* button : {static_cast<QWidget*>(Ui().ConnectBtn), static_cast<QWidget*>(Ui().LoopBtn)}) {
    for (int key : {int(Qt::Key_Down), int(Qt::Key_Up), int(Qt::Key_Return)}) {
      SCOPED_TRACE(button->objectName().toStdString() + " key " + std::to_string(key));
      button->setFocus();
      int k = key;
      // EditKeyNavigate takes the key by reference; on a button it must leave both the key and the
      // focus unchanged.
      EditKeyNavigate(Form.get(), k);
      EXPECT_EQ(k, key);
      EXPECT_EQ(Focused(), button);
    }
  }
  Ui().DataFileNameEd->setFocus();
  int k = Qt::Key_Left;
  EditKeyNavigate(Form.get(), k);
  EXPECT_EQ(k, Qt::Key_Left);
  // Typed characters reach the edit field untouched.
  Ui().DataFileNameEd->selectAll();
  // keyClicks types over the selection, so the field must read exactly "Run2" if no character was
  // swallowed.
  QTest::keyClicks(Ui().DataFileNameEd, "Run2");
  EXPECT_EQ(Ui().DataFileNameEd->text(), "Run2");
}

TEST_F(CtrlMainTest, ScreenReaderFindsEveryControlByWhatItSpeaks) {
  EXPECT_EQ(AccessibleName(Ui().ConnectBtn), "Connect");
  EXPECT_EQ(AccessibleName(Ui().DiscBtn), "Disconnect");
  EXPECT_EQ(AccessibleName(Ui().LoopBtn), "Loop");
  EXPECT_EQ(AccessibleName(Ui().ViewBtn), "View results in text editor");
  EXPECT_EQ(AccessibleName(Ui().CoilModelEd), "Coil Model");
  EXPECT_EQ(AccessibleName(Ui().DataFileNameEd), "Data File Name (*.csv)");
  // The status bar's accessible name follows the status text, as the change to "Busy..." below
  // shows.
  EXPECT_EQ(AccessibleName(Ui().StatusBar), "Ready...");
  Form->SetStatusText("Busy...");
  EXPECT_EQ(AccessibleName(Ui().StatusBar), "Busy...");
}

// With the recording server registered as the coil server.
class CtrlMainConnectTest : public CtrlMainTest {
protected:
  void SetUp() override {
    CtrlMainTest::SetUp();
    // The reset comes before registration, so the model name and object counts set by an earlier
    // test do not carry over.
    RecordingCoil::Reset();
    RecordingCoil::RegisterAsKeltCoil();
  }
  void Connect() { QTest::mouseClick(Ui().ConnectBtn, Qt::LeftButton); }
};

TEST_F(CtrlMainConnectTest, ConnectShowsTheModelAndDisconnectReleases) {
  Connect();
  EXPECT_TRUE(Dialogs.Messages.isEmpty()) << Dialogs.Messages.join("\n").toStdString();
  EXPECT_NE(Form->Coil(), nullptr);
  EXPECT_EQ(Ui().CoilModelEd->text(), "RC-TEST-COIL");
  EXPECT_EQ(RecordingCoil::LiveObjects(), 1);
  QTest::mouseClick(Ui().DiscBtn, Qt::LeftButton);
  EXPECT_EQ(Form->Coil(), nullptr);
  EXPECT_EQ(RecordingCoil::LiveObjects(), 0);
  EXPECT_EQ(Ui().CoilModelEd->text(), "Not connected...");
}

// A live count of 1 after the second Connect shows that the first server object was released when
// it was replaced.
TEST_F(CtrlMainConnectTest, ConnectTwiceKeepsOnlyTheSecondServer) {
  Connect();
  IKeltCoil* first = Form->Coil();
  RecordingCoil::SetModel("SECOND-MODEL");
  Connect();
  EXPECT_NE(Form->Coil(), first);
  EXPECT_EQ(RecordingCoil::LiveObjects(), 1);
  EXPECT_EQ(Ui().CoilModelEd->text(), "SECOND-MODEL");
}

// A failed creation leaves the coil pointer, the object count and the model text as they were
// before the attempt.
TEST_F(CtrlMainConnectTest, FailedCreationKeepsThePreviousConnection) {
  Connect();
  IKeltCoil* first = Form->Coil();
  TestSupport::ClearSettings();  // the class is no longer registered
  Connect();
  ASSERT_EQ(Dialogs.Messages.size(), 1);
  EXPECT_TRUE(Dialogs.Messages[0].startsWith("Class not registered"));
  EXPECT_EQ(Form->Coil(), first);
  EXPECT_EQ(RecordingCoil::LiveObjects(), 1);
  EXPECT_EQ(Ui().CoilModelEd->text(), "RC-TEST-COIL");
}

TEST_F(CtrlMainConnectTest, FailedModelReadKeepsTheNewConnectionAndTheOldText) {
  Connect();
  IKeltCoil* first = Form->Coil();
  RecordingCoil::SetModel("NEVER-SHOWN");
  // Only reading the model fails, so the new server object replaces the old one while the box
  // keeps the previous model name.
  RecordingCoil::FailOperation("get_CoilModel", 0, E_FAIL);
  Connect();
  ASSERT_EQ(Dialogs.Messages.size(), 1);
  EXPECT_EQ(Dialogs.Messages[0], "Unspecified error");
  EXPECT_NE(Form->Coil(), first);
  EXPECT_NE(Form->Coil(), nullptr);
  EXPECT_EQ(RecordingCoil::LiveObjects(), 1);
  EXPECT_EQ(Ui().CoilModelEd->text(), "RC-TEST-COIL");
}

TEST_F(CtrlMainConnectTest, DestroyingTheWindowReleasesTheServer) {
  Connect();
  // Destroying the form must release its server object, bringing the live count to zero.
  Form.reset();
  EXPECT_EQ(RecordingCoil::LiveObjects(), 0);
}
