#pragma once
// The main window under test, as the window tests share it: a form of its
// own per test, shown and active; message boxes and beeps recorded instead
// of shown; optionally a results file named after the test (tests run in
// parallel processes); and the clicks a user makes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QTest>

#include <memory>

#include "app/CtrlMain.h"
#include "sweep/RunRecord.h"
#include "tests/common/TestSupport.h"
#include "ui_CtrlMain.h"

class TControlFormTest : public ::testing::Test {
protected:
  void SetUp() override { TestSupport::ClearSettings(); }
  void TearDown() override {
    Form.reset();
    if (!Path.isEmpty()) RemoveResults();
  }

  // Opens a new window in place of the one open.
  void OpenForm() {
    Form = std::make_unique<TControlForm>();
    Form->show();
    QApplication::setActiveWindow(Form.get());
  }
  // The window writes to <prefix><test name> beside the program; none is there yet.
  void UseOwnResultsFile(const QString& prefix = "Results-") {
    // A named row's test name holds a slash.
    Ui().DataFileNameEd->setText(
        prefix + QString(::testing::UnitTest::GetInstance()->current_test_info()->name()).replace('/', '-'));
    Path = QFile::decodeName(QByteArray::fromStdString(Form->ResultsPath()));
    RemoveResults();
  }
  // Removes the results and their record, so that no unfinished run is offered.
  void RemoveResults() {
    QFile::remove(Path);
    QFile::remove(QString::fromStdString(RunRecordPath(Path.toStdString())));
  }

  Ui::TControlForm& Ui() { return *Form->Form(); }
  void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
  void ClickItem(int row) {
    QListWidget* list = Ui().LoopList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
  }
  QStringList FileLines() { return TestSupport::FileLines(Path); }

  TestSupport::TRecordingDialogs Dialogs;
  std::unique_ptr<TControlForm> Form;
  QString Path;
};
