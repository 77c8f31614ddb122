// The editor window made when first needed: its creation steps still come
// before it is first shown, and nothing is made before it is asked for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <Qsci/qsciscintilla.h>

#include "QzIniPadOnDemand.h"
#include "QzRegistry.h"
#include "TestSupport.h"

namespace {

class TIniPadOnDemandTest : public ::testing::Test {
protected:
  void SetUp() override {
    TestSupport::ClearSettings();
    ASSERT_TRUE(FDir.isValid());
    QFile file(FDir.filePath("My Results.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ma, Qai\n0.8, 0.7\n");
    // A stored placement, for the creation steps to restore.
    QWidget stored;
    stored.setObjectName(QStringLiteral("IniPadForm"));
    stored.setGeometry(Bounds);
    SaveFormPlacement(&stored);
  }
  // Started with a path that the command line split at its blank.
  TIniPadStartup Startup() const {
    return {QCoreApplication::applicationFilePath(), {FDir.filePath("My"), "Results.csv"}};
  }
  // The editor windows that exist, made by anyone.
  static int EditorWindows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) count += qobject_cast<TIniPadForm*>(widget) != nullptr;
    return count;
  }
  // What the creation steps leave, all before the first showing.
  void ExpectCreated(const TIniPadForm& form) const {
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.pos(), Bounds.topLeft());
    EXPECT_EQ(form.size(), Bounds.size());
    EXPECT_EQ(form.FileName, FDir.filePath("My Results.csv"));
    EXPECT_EQ(form.windowTitle(), FDir.filePath("My Results.csv"));
    EXPECT_EQ(form.SynEdit1()->text(), "ma, Qai\n0.8, 0.7\n");
  }

  const QRect Bounds{210, 190, 420, 310};
  QTemporaryDir FDir;
  TestSupport::TRecordingDialogs FDialogs;
};

TEST_F(TIniPadOnDemandTest, NothingIsMadeUntilTheWindowIsAskedFor) {
  TIniPadOnDemand holder(Startup());
  QApplication::processEvents();
  EXPECT_EQ(holder.Made(), nullptr);
  EXPECT_EQ(EditorWindows(), 0);

  TIniPadForm& form = holder.Form();
  EXPECT_EQ(holder.Made(), &form);
  ExpectCreated(form);
  EXPECT_EQ(&holder.Form(), &form);  // made once
  EXPECT_EQ(EditorWindows(), 1);
  EXPECT_TRUE(FDialogs.Messages.isEmpty());
}

TEST_F(TIniPadOnDemandTest, MadeRightAfterTheMainWindowFirstPaints) {
  QWidget mainWindow;
  TIniPadOnDemand holder(Startup());
  holder.MakeAfterFirstPaint(&mainWindow);
  QApplication::processEvents();
  EXPECT_EQ(holder.Made(), nullptr);  // not before the main window is shown

  mainWindow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
  ASSERT_TRUE(QTest::qWaitFor([&] { return holder.Made() != nullptr; }));
  ExpectCreated(*holder.Made());
  EXPECT_EQ(EditorWindows(), 1);
}

TEST_F(TIniPadOnDemandTest, AskedForBeforeThePaintItIsMadeOnce) {
  QWidget mainWindow;
  TIniPadOnDemand holder(Startup());
  holder.MakeAfterFirstPaint(&mainWindow);
  TIniPadForm* form = &holder.Form();
  mainWindow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
  QApplication::processEvents();
  EXPECT_EQ(holder.Made(), form);
  EXPECT_EQ(EditorWindows(), 1);
}

TEST_F(TIniPadOnDemandTest, AHolderGoneBeforeThePaintMakesNothing) {
  QWidget mainWindow;
  {
    TIniPadOnDemand holder(Startup());
    holder.MakeAfterFirstPaint(&mainWindow);
  }
  mainWindow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
  QApplication::processEvents();
  EXPECT_EQ(EditorWindows(), 0);
}

}  // namespace
