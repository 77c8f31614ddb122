#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>
#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "app/CtrlMain.h"
#include "app/ResultsWatch.h"
#include "numeric/QzFmtEdit.h"
#include "platform/registry/Registry.h"
#include "support/QzIniPad.h"
#include "support/QzRegistry.h"
#include "tests/app/ControlFormTest.h"
#include "tests/common/TestSupport.h"
#include "tests/fixtures/DataPackageReaders/IndependentReaders.h"
#include "tests/fixtures/RecordingCoil/RecordingCoilTest.h"
#include "ui_CtrlMain.h"

namespace {

class CtrlMainSweepTest : public TControlFormTest {
protected:
  void SetUp() override {
    TControlFormTest::SetUp();
    RecordingCoil::Reset();
    RecordingCoil::RegisterAsKeltCoil();
    OpenForm();
  }
  void OpenForm() {
    TControlFormTest::OpenForm();
    UseOwnResultsFile();
  }
  void TearDown() override {
    TControlFormTest::TearDown();
    QLocale::setDefault(QLocale::c());
  }

  QStringList Fields() {
    return {Ui().StartEd->text(), Ui().EndEd->text(), Ui().CountEd->text(), Ui().OrderEd->text()};
  }
  void ForgetRun() { RemoveResults(); }
  // Runs fn once the sweep processes events for the first time.
  void DuringRun(std::function<void()> fn) { QTimer::singleShot(0, Form.get(), std::move(fn)); }
};

}  // namespace

TEST_F(CtrlMainSweepTest, StartsOnAirVelocityWithTheVersionCaption) {
  EXPECT_EQ(Form->windowTitle(), "KeltControl 1.2.2.0");
  ASSERT_EQ(Ui().LoopList->count(), LoopVarCount);
  for (int i = 0; i < LoopVarCount; ++i) {
    EXPECT_EQ(Ui().LoopList->item(i)->text(), LoopInputs[i].Name);
    EXPECT_EQ(Ui().LoopList->item(i)->checkState(), i == 0 ? Qt::Checked : Qt::Unchecked);
  }
  EXPECT_EQ(Form->CurrentLoopIndex(), 0);
  EXPECT_EQ(Ui().GroupBox1->title(), LoopInputs[0].Name);
  EXPECT_EQ(Fields(), (QStringList{"2.0", "5.0", "4.0", "1.0"}));
  EXPECT_TRUE(Ui().OrderEd->isReadOnly());
  EXPECT_EQ(Form->CalcError(), 0);
  EXPECT_TRUE(Dialogs.Messages.isEmpty()) << Dialogs.Messages.join("\n").toStdString();
}

TEST_F(CtrlMainSweepTest, TickingNumbersTheNestingOrder) {
  Ui().LoopList->item(1)->setCheckState(Qt::Checked);
  EXPECT_EQ(Form->CurrentLoopIndex(), 1);  // the toggled item is the selected one
  EXPECT_EQ(Ui().GroupBox1->title(), LoopInputs[1].Name);
  EXPECT_EQ(Ui().OrderEd->text(), "2.0");
  EXPECT_EQ(Form->StatusText(), "Modified...");

  // The space bar ticks the selected item.
  Ui().LoopList->setFocus();
  Ui().LoopList->setCurrentRow(3);
  QTest::keyClick(Ui().LoopList, Qt::Key_Space);
  EXPECT_EQ(Ui().LoopList->item(3)->checkState(), Qt::Checked);
  EXPECT_EQ(Form->LoopVars()[3].Order, 3);

  Ui().LoopList->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(Form->LoopVars()[0].Order, 1);
  EXPECT_EQ(Form->LoopVars()[1].Order, 0);
  EXPECT_EQ(Form->LoopVars()[3].Order, 2);
  EXPECT_EQ(Ui().OrderEd->text(), "0.0");
}

TEST_F(CtrlMainSweepTest, TypedStartLandsInTheRecordThatWasShown) {
  Ui().StartEd->setFocus();
  Ui().StartEd->selectAll();
  QTest::keyClicks(Ui().StartEd, "3");
  ClickItem(1);
  EXPECT_EQ(Form->CurrentLoopIndex(), 1);
  EXPECT_EQ(Form->LoopVars()[0].Start, 3.0);
  EXPECT_EQ(Form->LoopVars()[1].Start, 25.0);
  EXPECT_EQ(Ui().StartEd->text(), "25.0");
  ClickItem(0);
  EXPECT_EQ(Ui().StartEd->text(), "3.0");
  EXPECT_EQ(Form->StatusText(), "Modified...");
}

TEST_F(CtrlMainSweepTest, CountHalvesToEven) {
  struct {
    const char* Typed;
    int32_t Count;
  } cases[] = {{"7", 7}, {"2.5", 2}, {"3.5", 4}, {"19.5", 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    Ui().CountEd->setFocus();
    Ui().CountEd->selectAll();
    QTest::keyClicks(Ui().CountEd, c.Typed);
    Ui().EndEd->setFocus();  // leaving the field commits and stores
    EXPECT_EQ(Form->LoopVars()[0].Count, c.Count);
  }
}

TEST_F(CtrlMainSweepTest, NavigationCrossesIntoTheGroupAndWraps) {
  Ui().OrderEd->setFocus();
  QTest::keyClick(Ui().OrderEd, Qt::Key_Down);
  EXPECT_EQ(Form->focusWidget(), Ui().ConnectBtn);
  Ui().OrderEd->setFocus();
  QTest::keyClick(Ui().OrderEd, Qt::Key_Return);
  EXPECT_EQ(Form->focusWidget(), Ui().ConnectBtn);
  Ui().StartEd->setFocus();
  QTest::keyClick(Ui().StartEd, Qt::Key_Up);
  EXPECT_EQ(Form->focusWidget(), Ui().LoopList);
  // In the list, Up and Down move the selection as usual.
  Ui().LoopList->setCurrentRow(1);
  QTest::keyClick(Ui().LoopList, Qt::Key_Down);
  EXPECT_EQ(Form->focusWidget(), Ui().LoopList);
  EXPECT_EQ(Form->CurrentLoopIndex(), 2);
}

TEST_F(CtrlMainSweepTest, LoopWithoutConnectionOnlySaysSo) {
  Click(Ui().LoopBtn);
  EXPECT_EQ(Dialogs.Messages, QStringList{"Not Connected..."});
  EXPECT_EQ(Form->StatusText(), "Ready...");
  EXPECT_FALSE(QFile::exists(Path));
}

TEST_F(CtrlMainSweepTest, DefaultRunWritesFourPointsAndReportsThem) {
  Click(Ui().ConnectBtn);
  Click(Ui().LoopBtn);
  EXPECT_EQ(Form->StatusText(), "Ready... (4 Points)");
  EXPECT_EQ(FileLines().size(), 5);
  EXPECT_EQ(Ui().ProgressBar->value(), 0);
  EXPECT_EQ(Ui().ProgressBar->maximum(), 4);
  EXPECT_TRUE(Ui().LoopBtn->isEnabled() && Ui().StartEd->isEnabled() && Ui().DataFileNameEd->isEnabled());
  EXPECT_TRUE(Dialogs.Messages.isEmpty());
}

TEST_F(CtrlMainSweepTest, CalculationErrorShowsAndClearsAtTheNextRun) {
  Click(Ui().ConnectBtn);
  RecordingCoil::FlagCalcError(3);
  Click(Ui().LoopBtn);
  EXPECT_EQ(Form->StatusText(), "Calculation error... (1 of 4 Points)");
  EXPECT_EQ(FileLines().size(), 5);
  Click(Ui().LoopBtn);
  EXPECT_EQ(Form->StatusText(), "Ready... (4 Points)");
}

TEST_F(CtrlMainSweepTest, FileThatCannotBeCreatedReportsAndSaysError) {
  Click(Ui().ConnectBtn);
  Ui().DataFileNameEd->setText("no/such/folder/run");
  Click(Ui().LoopBtn);
  ASSERT_EQ(Dialogs.Messages.size(), 1);
  EXPECT_TRUE(Dialogs.Messages[0].startsWith("Data file or connection error...\nCannot create file \""))
      << Dialogs.Messages[0].toStdString();
  EXPECT_EQ(Form->StatusText(), "Error...");
  EXPECT_TRUE(Ui().LoopBtn->isEnabled());
}

// During a run the inputs of the run refuse input; Stop (the Loop button) and
// Disconnect stay live, and Disconnect ends the run through its failure path.
TEST_F(CtrlMainSweepTest, DisconnectDuringARunEndsIt) {
  Click(Ui().ConnectBtn);
  bool guarded = false;
  DuringRun([&] {
    guarded = Form->Running() && Ui().LoopBtn->isEnabled() && Ui().LoopBtn->text() == "Stop" &&
              !Ui().ConnectBtn->isEnabled() && !Ui().LoopList->isEnabled() && !Ui().StartEd->isEnabled() &&
              !Ui().CountEd->isEnabled() && !Ui().DataFileNameEd->isEnabled() && Ui().DiscBtn->isEnabled() &&
              Ui().ViewBtn->isEnabled();
    Click(Ui().DiscBtn);
  });
  Click(Ui().LoopBtn);
  EXPECT_TRUE(guarded);
  // The user's own end: a stop, no error, and the record says who stopped it.
  EXPECT_TRUE(Dialogs.Messages.isEmpty()) << Dialogs.Messages.join("\n").toStdString();
  EXPECT_EQ(Form->StatusText(), "Stopped... (1 of 4 Points)");
  EXPECT_EQ(FileLines().size(), 2);  // the header and the point before the disconnect
  const TRecordedRun record = ReadRunRecord(Path.toStdString());
  EXPECT_EQ(RunEndText(record.State.End), "stopped");
  EXPECT_EQ(RunCauseText(record.State.Cause), "disconnected by the user");
  EXPECT_FALSE(Form->Running());
  EXPECT_TRUE(Ui().LoopBtn->isEnabled() && Ui().ConnectBtn->isEnabled() && Ui().LoopList->isEnabled());
  EXPECT_EQ(RecordingCoil::LiveObjects(), 0);
}

// Pressing Loop from the keyboard must not leave the focus on Disconnect, where
// one more Space would end the run.
TEST_F(CtrlMainSweepTest, FocusDoesNotFallOnDisconnectDuringARun) {
  Click(Ui().ConnectBtn);
  Ui().LoopBtn->setFocus();
  QWidget* focusDuringRun = nullptr;
  DuringRun([&] {
    focusDuringRun = QApplication::focusWidget();
    QTest::keyClick(focusDuringRun, Qt::Key_Space);
  });
  QTest::keyClick(Ui().LoopBtn, Qt::Key_Space);
  EXPECT_NE(focusDuringRun, Ui().DiscBtn);
  EXPECT_EQ(Form->StatusText(), "Ready... (4 Points)");
  EXPECT_NE(Form->Coil(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), Ui().LoopBtn);
}

// The results shown while the run still writes them cannot be saved over.
// During a run the view button opens the results read-only in a window that
// follows the file, and the run goes on meanwhile; after it, the editor.
TEST_F(CtrlMainSweepTest, ResultsViewedDuringARunAreFollowedReadOnly) {
  TIniPadForm iniPad;
  Form->SetIniPad(&iniPad);
  Click(Ui().ConnectBtn);
  bool editorShown = false;
  DuringRun([&] {
    QTimer::singleShot(0, &iniPad, [&] { editorShown = iniPad.isVisible(); });
    Click(Ui().ViewBtn);
  });
  Click(Ui().LoopBtn);
  EXPECT_FALSE(editorShown);
  EXPECT_EQ(Form->StatusText(), "Ready... (4 Points)") << "the run went on to its end";
  TResultsWatch* watch = Form->ResultsWatch();
  ASSERT_NE(watch, nullptr);
  EXPECT_TRUE(watch->isVisible());
  EXPECT_TRUE(watch->View()->isReadOnly());
  EXPECT_EQ(watch->Text().split('\n'), FileLines()) << "the last lines taken in as the run ended";
  EXPECT_EQ(watch->windowTitle(), QFileInfo(Path).fileName() + " (read-only, the run has ended)");

  // While the followed results are shown, the view button brings them
  // forward instead of opening the editor over them.
  QTimer::singleShot(0, &iniPad, [&] {
    editorShown = iniPad.isVisible();
    iniPad.close();
  });
  Click(Ui().ViewBtn);
  QApplication::processEvents();
  EXPECT_FALSE(editorShown);
  EXPECT_TRUE(watch->isVisible());

  watch->close();
  QTimer::singleShot(0, &iniPad, [&] {
    editorShown = iniPad.isVisible();
    iniPad.close();
  });
  Click(Ui().ViewBtn);
  EXPECT_TRUE(editorShown);
  EXPECT_FALSE(iniPad.SynEdit1()->isReadOnly());
}

TEST_F(CtrlMainSweepTest, ClosingDuringARunEndsItThenCloses) {
  Click(Ui().ConnectBtn);
  DuringRun([&] { Form->close(); });
  Click(Ui().LoopBtn);
  EXPECT_TRUE(Form->isVisible());  // closes once the run has unwound
  QApplication::processEvents();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(Dialogs.Messages, QStringList{"The run is kept with 1 of 4 points: Loop continues it."});
  EXPECT_EQ(FileLines().size(), 2);
  EXPECT_EQ(RunCauseText(ReadRunRecord(Path.toStdString()).State.Cause), "window closed by the user");
  EXPECT_EQ(RecordingCoil::LiveObjects(), 0);
}

TEST_F(CtrlMainSweepTest, CommaLocaleWritesCommas) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Click(Ui().ConnectBtn);
  Click(Ui().LoopBtn);
  const QStringList lines = FileLines();
  ASSERT_EQ(lines.size(), 5);
  const QStringList fields = lines[1].split(", ");
  ASSERT_EQ(fields.size(), 10);
  EXPECT_EQ(fields[2], "2,00");
}

TEST_F(CtrlMainSweepTest, ViewButtonShowsTheResultsOrSaysTheFileIsMissing) {
  Click(Ui().ViewBtn);
  ASSERT_EQ(Dialogs.Messages.size(), 1);
  EXPECT_EQ(Dialogs.Messages[0], "File not found...\n" + Path);

  TIniPadForm iniPad;
  Form->SetIniPad(&iniPad);
  Click(Ui().ConnectBtn);
  Click(Ui().LoopBtn);
  bool shownModal = false;
  QTimer::singleShot(0, &iniPad, [&] {
    shownModal = iniPad.isVisible() && iniPad.isModal();
    iniPad.close();
  });
  Click(Ui().ViewBtn);
  EXPECT_TRUE(shownModal);
  EXPECT_FALSE(iniPad.isVisible());
  EXPECT_EQ(iniPad.FileName, Path);
  EXPECT_FALSE(iniPad.Modified);
  EXPECT_EQ(iniPad.windowTitle(), Path);
}

TEST_F(CtrlMainSweepTest, PlacementComesBackAtTheNextStart) {
  Form->move(140, 90);
  Form->close();
  Form = std::make_unique<TControlForm>();
  EXPECT_EQ(Form->pos(), QPoint(140, 90));
}

TEST_F(CtrlMainSweepTest, ScreenReaderHearsTheListAndTheFields) {
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(Ui().LoopList);
  ASSERT_NE(list, nullptr);
  QStringList names;
  QList<bool> ticks;
  for (int i = 0; i < list->childCount(); ++i) {
    QAccessibleInterface* item = list->child(i);
    if (item->role() != QAccessible::ListItem) continue;
    names << item->text(QAccessible::Name);
    ticks << bool(item->state().checked);
  }
  QStringList expected;
  for (const TLoopInput& input : LoopInputs) expected << input.Name;
  EXPECT_EQ(names, expected);
  EXPECT_EQ(ticks, (QList<bool>{true, false, false, false}));

  const std::pair<QWidget*, const char*> fields[] = {
      {Ui().StartEd, "Start"}, {Ui().EndEd, "End"}, {Ui().CountEd, "Count"}, {Ui().OrderEd, "Order"}};
  for (const auto& [field, label] : fields)
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), label);
}

// A pasted text that is no number stays as typed; storing it fails in the
// default error report, and the record and the status keep what they had.
TEST_F(CtrlMainSweepTest, StartThatIsNoNumberIsReportedAndNotStored) {
  Form->SetStatusText("Ready...");
  Ui().StartEd->setFocus();
  Ui().StartEd->selectAll();
  Ui().StartEd->insert("abc");  // as a paste does: not filtered
  Ui().EndEd->setFocus();
  ASSERT_EQ(Dialogs.Messages.size(), 1);
  EXPECT_FALSE(Dialogs.Messages[0].isEmpty());
  EXPECT_EQ(Form->LoopVars()[0].Start, 2.0);
  EXPECT_EQ(Form->StatusText(), "Ready...");
}

namespace {

// The calls that restore the server's inputs at the end of a run: the
// recording server's defaults, then one more Calculate.
std::vector<std::string> RestoreCalls() {
  return {"put_AirVelocity(2.5)", "put_DryBulbOn(27)", "put_WetBulbOn(19)", "put_Discharge(48)", "Calculate"};
}

bool EndsWith(const std::vector<std::string>& log, const std::vector<std::string>& tail) {
  return log.size() >= tail.size() && std::equal(tail.begin(), tail.end(), log.end() - tail.size());
}

}  // namespace

// Stop ends the run after the point in progress with every line kept, the
// inputs restored and calculated once, and the button and focus as before.
TEST_F(CtrlMainSweepTest, StopEndsAfterThePointInProgress) {
  const int points = LoopPointCount(Form->LoopVars());
  Click(Ui().ConnectBtn);
  for (int stopAt : {1, 2, points}) {
    SCOPED_TRACE(stopAt);
    ForgetRun();  // each run starts anew, not offered to continue the last
    RecordingCoil::TakeLog();
    Ui().DataFileNameEd->setFocus();
    QString captionDuringRun;
    // The point's last read: the click is handled while the point is in progress.
    RecordingCoil::OnCall("get_WBo", stopAt, [&] {
      captionDuringRun = Ui().LoopBtn->text();
      EXPECT_TRUE(Ui().LoopBtn->isEnabled());
      Click(Ui().LoopBtn);
    });
    Ui().LoopBtn->click();  // as a shortcut would: the focus stays in the name field
    EXPECT_EQ(captionDuringRun, "Stop");
    EXPECT_EQ(Form->StatusText(), QString("Stopped... (%1 of %2 Points)").arg(stopAt).arg(points));
    EXPECT_EQ(FileLines().size(), 1 + stopAt);
    const std::vector<std::string> log = RecordingCoil::TakeLog();
    EXPECT_TRUE(EndsWith(log, RestoreCalls()));
    EXPECT_EQ(std::count(log.begin(), log.end(), "Calculate"), stopAt + 1);
    EXPECT_EQ(Ui().LoopBtn->text(), "Loop");
    EXPECT_EQ(QApplication::focusWidget(), Ui().DataFileNameEd);
    EXPECT_EQ(Ui().ProgressBar->value(), 0);
    EXPECT_FALSE(Form->Running());
  }
  EXPECT_TRUE(Dialogs.Messages.isEmpty()) << "a stop is no failure";
}

TEST_F(CtrlMainSweepTest, EscapeStopsARunAndOnlyARun) {
  Click(Ui().ConnectBtn);
  Ui().LoopBtn->setFocus();
  RecordingCoil::OnCall("get_WBo", 2, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); });
  QTest::keyClick(Ui().LoopBtn, Qt::Key_Space);
  EXPECT_EQ(Form->StatusText(), "Stopped... (2 of 4 Points)");
  EXPECT_EQ(FileLines().size(), 1 + 2);
  EXPECT_EQ(QApplication::focusWidget(), Ui().LoopBtn);
  EXPECT_EQ(Ui().LoopBtn->text(), "Loop");

  // Outside a run Escape does nothing of the kind.
  QTest::keyClick(Ui().LoopBtn, Qt::Key_Escape);
  EXPECT_EQ(Form->StatusText(), "Stopped... (2 of 4 Points)");
  EXPECT_EQ(FileLines().size(), 1 + 2);
}

TEST_F(CtrlMainSweepTest, FlaggedPointsAreCounted) {
  Ui().LoopList->item(1)->setCheckState(Qt::Checked);  // 4 x 5 points
  const int points = LoopPointCount(Form->LoopVars());
  Click(Ui().ConnectBtn);
  for (int n : {1, 7, points}) RecordingCoil::FlagCalcError(n);
  Click(Ui().LoopBtn);
  EXPECT_EQ(Form->StatusText(), QString("Calculation error... (3 of %1 Points)").arg(points));
  EXPECT_EQ(FileLines().size(), 1 + points);
  EXPECT_EQ(Form->CalcError(), 1);
  EXPECT_TRUE(Dialogs.Messages.isEmpty());
}

// Pressing the button again during a run stops that run; it never starts a
// second one inside the first (which would truncate the file being written).
TEST_F(CtrlMainSweepTest, NoSecondRunDuringARun) {
  Click(Ui().ConnectBtn);
  RecordingCoil::TakeLog();
  DuringRun([&] {
    Form->LoopBtnClick();
    Ui().LoopBtn->click();
  });
  Click(Ui().LoopBtn);
  const std::vector<std::string> log = RecordingCoil::TakeLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "put_Discharge(48)"), 1) << "the inputs were restored once";
  EXPECT_EQ(std::count(log.begin(), log.end(), "Calculate"), 1 + 1);
  EXPECT_EQ(FileLines().size(), 1 + 1);
  EXPECT_EQ(Form->StatusText(), "Stopped... (1 of 4 Points)");
}

namespace {

// A moment of a run at which an event arrives: in the middle of the nth call of
// an operation, as a call to a server in another process lets events through.
struct TMoment {
  const char* Name;
  const char* Operation;
  int Call;
  bool PointsDone;  // every point was written and answered for: the run ends normally
};

const TMoment Moments[] = {
    {"reading the model", "get_CoilModel", 1, false},        {"saving the inputs", "get_Discharge", 1, false},
    {"calculating the second point", "Calculate", 2, false}, {"reading the last point", "get_WBo", 4, false},
    {"restoring the inputs", "put_DryBulbOn", 1, true},      {"the final calculation", "Calculate", 5, true},
};

}  // namespace

// One close request during a run always ends the run and closes the window.
TEST_F(CtrlMainSweepTest, CloseAtAnyMomentOfARunEndsItAndCloses) {
  for (const TMoment& m : Moments) {
    SCOPED_TRACE(m.Name);
    OpenForm();
    Click(Ui().ConnectBtn);
    bool closeRefused = false;
    RecordingCoil::OnCall(m.Operation, m.Call, [&] { closeRefused = !Form->close(); });
    Click(Ui().LoopBtn);
    EXPECT_TRUE(closeRefused) << "the close waits for the run to unwind";
    EXPECT_FALSE(Form->Running());
    EXPECT_EQ(Form->LastRun().End, m.PointsDone ? TSweepEnd::seFinished : TSweepEnd::seStopped);
    EXPECT_EQ(RecordingCoil::LiveObjects(), 0);
    QApplication::processEvents();
    EXPECT_FALSE(Form->isVisible());
    // No error; a run that kept points says that Loop continues it.
    const int kept = Form->LastRun().PointsWritten;
    EXPECT_EQ(Dialogs.Messages,
              m.PointsDone || kept == 0
                  ? QStringList{}
                  : QStringList{QString("The run is kept with %1 of 4 points: Loop continues it.").arg(kept)});
    Dialogs.Messages.clear();
    RecordingCoil::Reset();
  }
}

// Disconnect during a run lets the server go and ends the run as a failing
// call does, unless every point was already made.
TEST_F(CtrlMainSweepTest, DisconnectAtAnyMomentOfARunLetsTheServerGo) {
  for (const TMoment& m : Moments) {
    SCOPED_TRACE(m.Name);
    Dialogs.Messages.clear();
    ForgetRun();
    Click(Ui().ConnectBtn);
    RecordingCoil::OnCall(m.Operation, m.Call, [&] { Click(Ui().DiscBtn); });
    Click(Ui().LoopBtn);
    EXPECT_FALSE(Form->Running());
    EXPECT_EQ(Form->Coil(), nullptr);
    EXPECT_EQ(RecordingCoil::LiveObjects(), 0);
    EXPECT_EQ(Ui().CoilModelEd->text(), "Not connected...");
    EXPECT_TRUE(Dialogs.Messages.isEmpty()) << Dialogs.Messages.join("\n").toStdString();
    EXPECT_EQ(Form->StatusText(), m.PointsDone
                                      ? QString("Ready... (4 Points)")
                                      : QString("Stopped... (%1 of 4 Points)").arg(Form->LastRun().PointsWritten));
    EXPECT_EQ(Ui().LoopBtn->text(), "Loop");
    EXPECT_TRUE(Form->isVisible());
    RecordingCoil::Reset();
  }
}

// The results followed during a run close with the main window, and the run
// ends there as a close ends it.
TEST_F(CtrlMainSweepTest, CloseWhileTheResultsAreShownDuringARun) {
  TIniPadForm iniPad;
  Form->SetIniPad(&iniPad);
  Click(Ui().ConnectBtn);
  DuringRun([&] {
    QTimer::singleShot(0, &iniPad, [&] { Form->close(); });
    Click(Ui().ViewBtn);
  });
  Click(Ui().LoopBtn);
  EXPECT_FALSE(iniPad.isVisible());
  ASSERT_NE(Form->ResultsWatch(), nullptr);
  EXPECT_FALSE(Form->ResultsWatch()->isVisible());
  EXPECT_EQ(Form->LastRun().End, TSweepEnd::seStopped);
  QApplication::processEvents();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(FileLines().size(), 1 + 2) << "the view left the run alone until the close";
}

// The server's text is Windows-1252: a euro sign, an en dash or a degree sign
// shows as itself, not as a control character.
TEST_F(CtrlMainSweepTest, ModelBoxShowsTheServersTextAsWritten) {
  // clang-format off
  RecordingCoil::SetModel("KC \x80 4\x96" "6 \xB0" "C");
  // clang-format on
  Click(Ui().ConnectBtn);
  EXPECT_EQ(Ui().CoilModelEd->text(), QString::fromUtf8("KC € 4–6 °C"));
  EXPECT_TRUE(Dialogs.Messages.isEmpty());
}

// The data file name is a file name, not core text: characters beyond
// Windows-1252 stay in the results file's name, and the view finds it.
TEST_F(CtrlMainSweepTest, ResultsFileNameKeepsCharactersBeyondTheCodePage) {
  QFile::remove(Path);
  const QString name =
      QString::fromUtf8("Résultats-Ω-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  Ui().DataFileNameEd->setText(name + ".dat");
  Path = QFile::decodeName(QByteArray::fromStdString(Form->ResultsPath()));
  ASSERT_TRUE(Path.endsWith("/" + name + ".csv")) << Path.toStdString();
  QFile::remove(Path);
  Click(Ui().ConnectBtn);
  Click(Ui().LoopBtn);
  EXPECT_EQ(Form->StatusText(), "Ready... (4 Points)");
  EXPECT_EQ(FileLines().size(), 5);

  TIniPadForm iniPad;
  Form->SetIniPad(&iniPad);
  QTimer::singleShot(0, &iniPad, [&] { iniPad.close(); });
  Click(Ui().ViewBtn);
  EXPECT_TRUE(Dialogs.Messages.isEmpty());
  EXPECT_EQ(iniPad.FileName, Path);
}

// While a run works the status says so and the bar counts its points.
TEST_F(CtrlMainSweepTest, BusyWhileARunWorksAndTheBarCountsItsPoints) {
  Click(Ui().ConnectBtn);
  QString status, bar;
  RecordingCoil::OnCall("get_WBo", 3, [&] {
    status = Form->StatusText();
    bar = Ui().ProgressBar->text();
  });
  Click(Ui().LoopBtn);
  EXPECT_EQ(status, "Busy...");
  EXPECT_EQ(bar, "2 of 4");
  EXPECT_EQ(Form->StatusText(), "Ready... (4 Points)");
  EXPECT_FALSE(Ui().ProgressBar->isTextVisible());
}

// After a stop, Loop offers to continue: Yes makes the rest of the points and
// the whole file, No starts over, Cancel changes nothing. A changed table is
// not offered to continue; the user is asked whether to start over.
TEST_F(CtrlMainSweepTest, LoopOffersToContinueAStoppedRun) {
  Ui().LoopList->item(1)->setCheckState(Qt::Checked);  // 4 x 5 points
  Click(Ui().ConnectBtn);
  Click(Ui().LoopBtn);
  ASSERT_EQ(Form->StatusText(), "Ready... (20 Points)");
  const QStringList whole = FileLines();
  auto stopAfter = [&](int points) {
    RecordingCoil::OnCall("get_WBo", points, [&] { Click(Ui().LoopBtn); });
    Click(Ui().LoopBtn);
    ASSERT_EQ(Form->StatusText(), QString("Stopped... (%1 of 20 Points)").arg(points));
  };
  const struct {
    Dialogs::TMsgResult Answer;
    int Calculations;  // the points made, and the calculation after the restore
    QString Status;
    qsizetype Lines;
  } cases[] = {
      {Dialogs::TMsgResult::mrYes, 13 + 1, "Ready... (20 Points)", 1 + 20},
      {Dialogs::TMsgResult::mrNo, 20 + 1, "Ready... (20 Points)", 1 + 20},
      {Dialogs::TMsgResult::mrCancel, 0, "Stopped... (7 of 20 Points)", 1 + 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Answer));
    stopAfter(7);
    Dialogs.Messages.clear();
    Dialogs.Answers.push_back(c.Answer);
    RecordingCoil::TakeLog();
    Click(Ui().LoopBtn);
    EXPECT_EQ(Dialogs.Messages, QStringList{"Continue the unfinished run (7 of 20 Points)?"});
    const std::vector<std::string> log = RecordingCoil::TakeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Calculate"), c.Calculations);
    EXPECT_EQ(Form->StatusText(), c.Status);
    EXPECT_EQ(FileLines().size(), c.Lines);
    if (c.Lines == whole.size()) {
      EXPECT_EQ(FileLines(), whole);
    }
    if (c.Answer == Dialogs::TMsgResult::mrYes) {
      // The run goes on at the eighth point: velocity 3, dry bulb 30, both set first.
      ASSERT_GT(log.size(), 6u);
      EXPECT_EQ(log[5], "put_AirVelocity(3)");
      EXPECT_EQ(log[10], "put_DryBulbOn(30)");
    }
  }

  // After a change of the table the question names what changed, and offers
  // to start over or to leave the file alone.
  TLoopVars changed = Form->LoopVars();
  changed[1].Count = 6;
  Form->SetLoopVars(changed);
  Dialogs.Messages.clear();
  Dialogs.Buttons.clear();
  Dialogs.Answers.push_back(Dialogs::TMsgResult::mrCancel);
  Click(Ui().LoopBtn);
  const QString question =
      "The results file holds an unfinished run of another study (Dry Bulb On 25:35:5 then, "
      "25:35:6 now). Start over?";
  EXPECT_EQ(Dialogs.Messages, QStringList{question});
  EXPECT_EQ(Dialogs.Buttons, std::vector{Dialogs::TMsgButtons::mbStartOverCancel});
  EXPECT_EQ(FileLines().size(), 1 + 7) << "Cancel leaves the file alone";
  Dialogs.Messages.clear();
  Dialogs.Answers.push_back(Dialogs::TMsgResult::mrYes);
  Click(Ui().LoopBtn);
  EXPECT_EQ(Dialogs.Messages, QStringList{question});
  EXPECT_EQ(Form->StatusText(), "Ready... (24 Points)");
  EXPECT_EQ(FileLines().size(), 1 + 24);
}

// The loop table (values, ticks, order), the data file name, the jobs and the
// failure policy come back at the next start, so that Loop after a restart
// offers to continue the run it left; a damaged table gives the defaults.
TEST_F(CtrlMainSweepTest, TheTableIsKeptForTheNextStart) {
  Ui().LoopList->item(2)->setCheckState(Qt::Checked);
  TLoopVars vars = Form->LoopVars();
  vars[2].Start = 16.1, vars[2].End = 20, vars[2].Count = 3;
  Form->SetLoopVars(vars);
  Ui().LoopList->item(0)->setCheckState(Qt::Unchecked);
  Ui().LoopList->item(0)->setCheckState(Qt::Checked);  // now inside Wet Bulb On
  Ui().OnErrorBox->setCurrentIndex(1);
  Click(Ui().ConnectBtn);
  RecordingCoil::OnCall("get_WBo", 5, [&] { Click(Ui().LoopBtn); });
  Click(Ui().LoopBtn);
  ASSERT_EQ(Form->StatusText(), "Stopped... (5 of 12 Points)");
  const TLoopVars kept = Form->LoopVars();
  const QString fileName = Ui().DataFileNameEd->text();
  Form->close();

  TControlFormTest::OpenForm();
  for (int i = 0; i < LoopVarCount; ++i) {
    SCOPED_TRACE(i);
    const TLoopVar& v = Form->LoopVars()[i];
    EXPECT_EQ(v.Start, kept[i].Start);
    EXPECT_EQ(v.End, kept[i].End);
    EXPECT_EQ(v.Count, kept[i].Count);
    EXPECT_EQ(v.Order, kept[i].Order);
    EXPECT_EQ(Ui().LoopList->item(i)->checkState(), kept[i].Order > 0 ? Qt::Checked : Qt::Unchecked);
  }
  EXPECT_EQ(Form->LoopVars()[2].Order, 1);
  EXPECT_EQ(Form->LoopVars()[0].Order, 2);
  EXPECT_EQ(Ui().DataFileNameEd->text(), fileName);
  EXPECT_EQ(Ui().OnErrorBox->currentIndex(), 1);
  EXPECT_EQ(Form->OnError().Text(), "skip");
  Click(Ui().ConnectBtn);
  Dialogs.Answers.push_back(Dialogs::TMsgResult::mrYes);
  Click(Ui().LoopBtn);
  EXPECT_EQ(Dialogs.Messages, QStringList{"Continue the unfinished run (5 of 12 Points)?"});
  EXPECT_EQ(Form->StatusText(), "Ready... (12 Points)");
  Form->close();

  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(AppRegistryKey() + "\\Sweep", false));
    reg.WriteString("Discharge", "40;75;eight;0");
  }
  TControlFormTest::OpenForm();
  EXPECT_EQ(Form->LoopVars()[0].Order, 1);
  EXPECT_EQ(Form->LoopVars()[2].Order, 0);
  EXPECT_EQ(Form->LoopVars()[0].Count, 4) << "the compiled defaults";
  EXPECT_EQ(Ui().DataFileNameEd->text(), fileName);
}

// Two jobs of an in-process server, each on a thread with an object of its
// own, make the file that one makes; the objects go with the run.
TEST_F(CtrlMainSweepTest, TwoJobsInProcessWriteWhatOneWrites) {
  if (Ui().JobsEd->maximum() < 2) GTEST_SKIP() << "one processor: no second job";
  Ui().LoopList->item(1)->setCheckState(Qt::Checked);  // 4 x 5 points
  Click(Ui().ConnectBtn);
  Click(Ui().LoopBtn);
  ASSERT_EQ(Form->StatusText(), "Ready... (20 Points)");
  const QStringList whole = FileLines();
  ForgetRun();
  Ui().JobsEd->setValue(2);
  Click(Ui().LoopBtn);
  EXPECT_EQ(Form->StatusText(), "Ready... (20 Points)");
  EXPECT_EQ(FileLines(), whole);
  EXPECT_EQ(ReadRunRecord(Path.toStdString()).State.Jobs, 2);
  EXPECT_EQ(RecordingCoil::LiveObjects(), 1) << "the connection alone";
  EXPECT_TRUE(Dialogs.Messages.isEmpty()) << Dialogs.Messages.join("\n").toStdString();
}

// A results file that another run writes (here or in another program) is
// refused as a file that cannot be created: after the model box is refreshed,
// before any input changes, and the other run's file stays as it is.
TEST_F(CtrlMainSweepTest, AFileThatAnotherRunWritesIsRefused) {
  {
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("another run's lines\r\n");
  }
  TResultsFile other;
  other.Open(Path.toStdString());
  Click(Ui().ConnectBtn);
  Ui().CoilModelEd->clear();
  RecordingCoil::TakeLog();
  Click(Ui().LoopBtn);
  ASSERT_EQ(Dialogs.Messages.size(), 1);
  EXPECT_TRUE(Dialogs.Messages[0].startsWith("Data file or connection error...\n"));
  EXPECT_TRUE(Dialogs.Messages[0].contains("is being written by another run")) << Dialogs.Messages[0].toStdString();
  EXPECT_EQ(Form->StatusText(), "Error...");
  EXPECT_EQ(Ui().CoilModelEd->text(), "RC-TEST-COIL");
  EXPECT_EQ(RecordingCoil::TakeLog(), std::vector<std::string>{"get_CoilModel"});
  EXPECT_EQ(FileLines(), QStringList{"another run's lines"});
}

// A window run leaves a data package that independent readers read to the
// file's numbers, with the program and the server's file named, after a
// finished run and after a stopped one, in a comma-decimal locale too.
TEST_F(CtrlMainSweepTest, EveryRunLeavesAPackageThatIndependentReadersRead) {
  Click(Ui().ConnectBtn);
  Click(Ui().LoopBtn);
  ASSERT_EQ(Form->StatusText(), "Ready... (4 Points)");
  EXPECT_EQ(IndependentReadersComplain(Path), "");
  const TRecordedRun record = ReadRunRecord(Path.toStdString());
  EXPECT_EQ(record.State.Provenance.Program.rfind("KeltControl ", 0), 0u) << record.State.Provenance.Program;
  EXPECT_EQ(record.State.Provenance.ServerFile, RecordingCoil::LibraryPath());

  ForgetRun();
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  DuringRun([&] { Click(Ui().LoopBtn); });  // Stop after the first point
  Click(Ui().LoopBtn);
  ASSERT_TRUE(Form->StatusText().startsWith("Stopped...")) << Form->StatusText().toStdString();
  EXPECT_TRUE(FileLines().value(1).contains("1,200")) << "comma decimals";
  EXPECT_EQ(IndependentReadersComplain(Path), "");
}

// A study opened from a results file's record runs again into the window's
// file: the lines of the run it was recorded from, its design and the inputs
// it set included; a change of the table by hand leaves the design.
TEST_F(CtrlMainSweepTest, AStudyOpenedFromItsRecordRunsAgainAsRecorded) {
  const std::string original = (QFileInfo(Path).absolutePath() + "/Study-original.csv").toStdString();
  {
    ComPtr<IKeltCoil> coil = CoKeltCoil::Create();
    OleCheck(coil->put_Discharge(45));
    TLoopVars vars = DefaultLoopVars();
    for (TLoopVar& v : vars) v.Order = 0, v.Checked = false;
    vars[1].Start = 26.7, vars[1].End = 35, vars[1].Count = 3, vars[1].Order = 1, vars[1].Checked = true;
    vars[0].Start = 1.5, vars[0].End = 3, vars[0].Count = 4, vars[0].Order = 2, vars[0].Checked = true;
    vars[2].Start = 19.4, vars[2].End = 23.9, vars[2].Count = 3;
    TSweepSettings inputs(vars, original, ',', coil);  // the window's locale gives '.'
    inputs.Study.FieldSeparator = ";";
    inputs.Design.Values[1] = {26.7, 29.4, 35};
    inputs.Design.Values[2] = {19.4, 20.6, 23.9};
    inputs.Design.ZipWith[2] = 1;
    inputs.Design.Where = "DBi - WBi >= 8";
    inputs.Study.ServerClass = GUIDToString(CLASS_KeltCoil);
    inputs.Study.Setup = {"--set=Discharge=45"};
    TQuietSweepSink quiet;
    const TSweepResult result = TSweep(std::move(inputs), quiet).Run();
    ASSERT_EQ(result.End, TSweepEnd::seFinished) << result.ErrorMessage();
    ASSERT_EQ(result.PointsWritten, 8);
  }
  Click(Ui().ConnectBtn);
  Form->OpenStudy(original);
  EXPECT_EQ(Form->LoopVars()[1].Order, 1);
  EXPECT_EQ(Form->LoopVars()[0].Order, 2);
  EXPECT_EQ(Form->LoopVars()[2].Order, 0);
  EXPECT_EQ(Form->StatusText(), "Study of Study-original.csv (designed)...");
  Click(Ui().LoopBtn);
  EXPECT_TRUE(Dialogs.Messages.isEmpty()) << Dialogs.Messages.join("\n").toStdString();
  const QStringList lines = FileLines();
  EXPECT_EQ(lines.size(), 9);
  EXPECT_EQ(lines, TestSupport::FileLines(original));
  EXPECT_TRUE(lines[1].contains(";29,40;20,60;")) << lines[1].toStdString();
  EXPECT_EQ(ReadRunRecord(Path.toStdString()).Fingerprint, ReadRunRecord(original).Fingerprint);
  // the table ticked anew by hand: its own study, without the design
  Ui().LoopList->item(3)->setCheckState(Qt::Checked);
  EXPECT_TRUE(Form->Design().Where.empty());
  EXPECT_TRUE(Form->StudySetup().empty());
  // a file without a record is said, and the table stays
  const TLoopVars before = Form->LoopVars();
  EXPECT_THROW(Form->OpenStudy(original + ".none"), Exception);
  EXPECT_EQ(Form->LoopVars()[3].Order, before[3].Order);
  QFile::remove(QString::fromStdString(original));
  QFile::remove(QString::fromStdString(RunRecordPath(original)));
  QFile::remove(QString::fromStdString(FailedPointsPath(original)));
}
