/*
 * Tests the main window's plot button: where it sits and how it looks, the message for a missing
 * results file, one non-modal plot window that is reused and goes with the main window, and a plot
 * opened mid-run that follows the file to the end. Each test opens its form on the recording coil
 * registered as the coil server and writes its own "Plot-" results file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/CtrlMain.h"
#include "plot/PlotForm.h"
#include "tests/app/ControlFormTest.h"
#include "tests/common/TestSupport.h"
#include "tests/fixtures/RecordingCoil/RecordingCoilTest.h"
#include "ui_CtrlMain.h"

namespace {

class CtrlMainPlotTest : public TControlFormTest {
protected:
  // The coil is reset and registered before the form is made; the results file is named Plot-<test
  // name> and removed before the test starts.
  void SetUp() override {
    TControlFormTest::SetUp();
    RecordingCoil::Reset();
    RecordingCoil::RegisterAsKeltCoil();
    Form = std::make_unique<TControlForm>();
    Form->show();
    UseOwnResultsFile("Plot-");
  }
};

}  // namespace

TEST_F(CtrlMainPlotTest, PlotButtonStandsBesideTheViewButton) {
  QToolButton* plot = Ui().PlotBtn;
  EXPECT_EQ(plot->toolTip(), "Plot results (F4)");
  EXPECT_EQ(plot->accessibleName(), "Plot results");
  EXPECT_EQ(plot->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(plot->geometry(), QRect(176, 16, 40, 40));
  EXPECT_EQ(plot->iconSize(), QSize(32, 32));
  const QPixmap glyph = plot->icon().pixmap(32, 32);
  ASSERT_FALSE(glyph.isNull());
  EXPECT_TRUE(glyph.hasAlpha());  // purple is transparent
  EXPECT_NE(glyph.toImage(), Ui().ViewBtn->icon().pixmap(32, 32).toImage());
  // Only visible direct children of the panel count; the button must overlap none of them.
  for (QWidget* other : Ui().Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other == plot || !other->isVisible()) continue;
    SCOPED_TRACE(other->objectName().toStdString());
    EXPECT_FALSE(plot->geometry().intersects(other->geometry()));
  }
}

TEST_F(CtrlMainPlotTest, MissingResultsSayFileNotFoundWithThePath) {
  Click(Ui().PlotBtn);
  // No run has written the file yet, so the message carries the path and no plot window is made.
  ASSERT_EQ(Dialogs.Messages, QStringList{"File not found...\n" + Path});
  EXPECT_EQ(Form->PlotForm(), nullptr);
}

TEST_F(CtrlMainPlotTest, PlotsTheResultsOfTheRunInOneWindow) {
  Click(Ui().ConnectBtn);
  Click(Ui().LoopBtn);
  Click(Ui().PlotBtn);
  QPointer<TPlotForm> plot = Form->PlotForm();
  ASSERT_TRUE(plot);
  EXPECT_TRUE(plot->isVisible());
  EXPECT_FALSE(plot->isModal());
  EXPECT_EQ(plot->FileName(), Path);
  EXPECT_TRUE(plot->windowTitle().startsWith(Path + " - KeltControl"));
  // The default sweep makes four points.
  EXPECT_EQ(plot->Data().PointCount(), 4u);
  EXPECT_TRUE(Dialogs.Messages.isEmpty()) << Dialogs.Messages.join("\n").toStdString();

  // The QPointer turns null only if the window is deleted, so after a close the second click shows
  // the same object.
  plot->close();
  Click(Ui().PlotBtn);
  EXPECT_EQ(Form->PlotForm(), plot.data());  // the same window again
  EXPECT_TRUE(plot->isVisible());

  // It closes with the main window, so that it never keeps the program alive.
  Form.reset();
  EXPECT_TRUE(plot.isNull());
}

TEST_F(CtrlMainPlotTest, PlotOpenedDuringARunFollowsItToTheEnd) {
  Click(Ui().ConnectBtn);
  std::size_t pointsWhenOpened = 0;
  // A zero-delay timer fires once the run first handles events, so the plot opens with fewer than
  // four points; QTRY then waits up to 5000 ms for all four.
  QTimer::singleShot(0, Form.get(), [&] {
    Click(Ui().PlotBtn);
    if (Form->PlotForm()) pointsWhenOpened = Form->PlotForm()->Data().PointCount();
  });
  Click(Ui().LoopBtn);
  ASSERT_TRUE(Form->PlotForm());
  EXPECT_LT(pointsWhenOpened, 4u);
  QTRY_COMPARE_WITH_TIMEOUT(Form->PlotForm()->Data().PointCount(), std::size_t{4}, 5000);
  EXPECT_EQ(Form->PlotForm()->SkippedText(), "");
}
