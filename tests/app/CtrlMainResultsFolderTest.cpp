// An installed program's folder takes no files: the run, the view button and
// their messages all use the results folder in the user's documents.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/CtrlMain.h"
#include "support/QzIniPad.h"
#include "tests/common/TestSupport.h"
#include "tests/fixtures/RecordingCoil/RecordingCoilTest.h"
#include "ui_CtrlMain.h"

TEST(CtrlMainResultsFolderTest, AnInstalledProgramKeepsItsResultsInTheDocumentsFolder) {
  TestSupport::ClearSettings();
  RecordingCoil::Reset();
  RecordingCoil::RegisterAsKeltCoil();
  QTemporaryDir home;
  const QByteArray savedHome = qgetenv("HOME");
  qputenv("HOME", home.path().toLocal8Bit());
  TestSupport::TRecordingDialogs dialogs;
  TIniPadForm iniPad;
  auto form = std::make_unique<TControlForm>(nullptr, &iniPad);
  form->show();
  form->SetExeDir("/proc/self/");  // a folder in which nobody, not even root, can create a file
  Ui::TControlForm& ui = *form->Form();
  ui.DataFileNameEd->setText("Results");
  const QString path = home.path() + "/Documents/KeltControl/Results.csv";

  EXPECT_EQ(QFile::decodeName(QByteArray::fromStdString(form->ResultsPath())), path);
  QTest::mouseClick(ui.ViewBtn, Qt::LeftButton);
  EXPECT_EQ(dialogs.Messages, QStringList{"File not found...\n" + path});

  QTest::mouseClick(ui.ConnectBtn, Qt::LeftButton);
  QTest::mouseClick(ui.LoopBtn, Qt::LeftButton);
  EXPECT_EQ(form->StatusText(), "Ready... (4 Points)");
  QFile results(path);
  ASSERT_TRUE(results.open(QIODevice::ReadOnly));
  EXPECT_EQ(results.readAll().count("\r\n"), 5);

  QTimer::singleShot(0, &iniPad, [&] { iniPad.close(); });
  QTest::mouseClick(ui.ViewBtn, Qt::LeftButton);
  EXPECT_EQ(iniPad.FileName, path);
  EXPECT_EQ(dialogs.Messages.size(), 1);

  form.reset();
  qputenv("HOME", savedHome);
}
