// The main window as a screen reader and the start-up see it: the window is a
// frame, the view button's press action answers before its handler runs, and
// the editor window is created only once the main window is on the screen.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "app/CtrlMain.h"
#include "support/QzIniPad.h"
#include "tests/common/TestSupport.h"
#include "ui_CtrlMain.h"

namespace {

class CtrlMainStartTest : public ::testing::Test {
protected:
  void SetUp() override { TestSupport::ClearSettings(); }

  // Hands the form an editor factory that counts its calls.
  void CountEditorCreations(TControlForm& form) {
    form.SetIniPadFactory([this] {
      ++Created;
      IniPad = std::make_unique<TIniPadForm>();
      return IniPad.get();
    });
  }

  TestSupport::TRecordingDialogs Dialogs;
  std::unique_ptr<TIniPadForm> IniPad;
  int Created = 0;
};

TEST_F(CtrlMainStartTest, TheWindowIsAFrameToAScreenReader) {
  TControlForm form;
  form.show();
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(window->text(QAccessible::Name), form.windowTitle());

  QAccessibleInterface* view = QAccessible::queryAccessibleInterface(form.Form()->ViewBtn);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->role(), QAccessible::Button);
  EXPECT_EQ(view->text(QAccessible::Name), "View results in text editor");
  EXPECT_GE(window->indexOfChild(QAccessible::queryAccessibleInterface(form.Form()->Panel1)), 0);
}

TEST_F(CtrlMainStartTest, PressingTheViewButtonThroughAccessibilityReturnsBeforeItsWindowOpens) {
  TControlForm form;
  form.show();
  // No results file: the view button answers with a modal message box.
  form.Form()->DataFileNameEd->setText(QStringLiteral("NoSuchResultsFile-%1").arg(QCoreApplication::applicationPid()));
  QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(form.Form()->ViewBtn)->actionInterface();
  ASSERT_NE(actions, nullptr);
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

  actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(Dialogs.Messages.isEmpty()) << "the press ran the handler before answering";
  QCoreApplication::processEvents();
  ASSERT_EQ(Dialogs.Messages.size(), 1);
  EXPECT_TRUE(Dialogs.Messages[0].startsWith("File not found...\n"));
}

TEST_F(CtrlMainStartTest, TheEditorWindowIsCreatedOnceTheMainWindowIsPainted) {
  TControlForm form;
  CountEditorCreations(form);
  EXPECT_EQ(Created, 0);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTRY_COMPARE_WITH_TIMEOUT(Created, 1, 5000);
  EXPECT_FALSE(IniPad->isVisible());
  EXPECT_EQ(form.IniPad(), IniPad.get());
  form.repaint();
  QCoreApplication::processEvents();
  EXPECT_EQ(Created, 1);
}

TEST_F(CtrlMainStartTest, TheEditorIsCreatedWhenItIsNeededFirst) {
  TControlForm form;
  CountEditorCreations(form);
  EXPECT_NE(form.IniPad(), nullptr);
  EXPECT_EQ(Created, 1);
  EXPECT_EQ(form.IniPad(), IniPad.get());
  EXPECT_EQ(Created, 1);
}

}  // namespace
