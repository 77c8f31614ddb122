// The editor window's dialogs (stood in for), printing, the browser, and keys
// that reach it while the editor has the focus.
#include <gtest/gtest.h>

#include <Qsci/qscilexerproperties.h>
#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include "support/QzIniPad.h"
#include "support/QzRegistry.h"
#include "tests/support/QzIniPadTestSupport.h"

using Dialogs::TMsgResult;
using namespace IniPadTest;

namespace {

// Stands in for the modal dialogs and the browser.
class TScriptedIniPad : public TIniPadForm {
public:
  using TIniPadForm::TIniPadForm;
  QString Chosen;  // empty: the dialog is cancelled
  // An invalid colour, as a default-constructed one is, makes the colour dialog report a cancel;
  // the colour argument is still set to it.
  QColor Color;
  QString Shown;  // what the last file dialog started with
  // The last address the browser was asked to open.
  QUrl Opened;

protected:
  // Both file dialogs answer through Answer, so one Chosen serves Open and Save As alike.
  bool ExecuteOpenDialog(QString& path) override { return Answer(path); }
  bool ExecuteSaveDialog(QString& path) override { return Answer(path); }
  bool ExecuteColorDialog(QColor& color) override {
    color = Color;
    return Color.isValid();
  }
  void OpenUrl(const QUrl& url) override { Opened = url; }

private:
  // Records the path the dialog started with before answering; a cancel leaves the caller's path
  // unchanged.
  bool Answer(QString& path) {
    Shown = path;
    if (Chosen.isEmpty()) return false;
    path = Chosen;
    return true;
  }
};

TEST_F(TIniPadTest, OpenAndSaveAsGoThroughTheirDialogs) {
  WriteBytes(Path("a.ini"), "[a]\n");
  QDir(FDir.path()).mkdir("sub");
  WriteBytes(Path("sub/b.ini"), "[b]\n");
  TScriptedIniPad form(Startup());
  form.FileName = Path("a.ini");
  form.LoadFile();

  form.Chosen = Path("sub/b.ini");
  form.FileOpen1Execute();
  // The open dialog starts from the current file; after the open, its initial folder follows the
  // chosen file into sub.
  EXPECT_EQ(form.Shown, Path("a.ini"));
  EXPECT_EQ(form.FileName, Path("sub/b.ini"));
  EXPECT_EQ(form.OpenDialog.InitialDir, Path("sub"));
  EXPECT_EQ(EditorBytes(form), "[b]\n");

  form.Chosen = Path("c.ini");
  // Save As writes the text loaded from sub/b.ini under c.ini and takes that name for the file and
  // the caption; the save dialog's initial folder becomes c.ini's folder.
  form.FileSaveAs1Execute();
  EXPECT_EQ(form.Shown, Path("sub/b.ini"));
  EXPECT_EQ(ReadBytes(Path("c.ini")), "[b]\n");
  EXPECT_EQ(form.FileName, Path("c.ini"));
  EXPECT_EQ(form.SaveDialog.InitialDir, FDir.path());
  EXPECT_EQ(form.windowTitle(), Path("c.ini"));

  // A cancelled dialog changes nothing.
  form.Chosen.clear();
  form.FileOpen1Execute();
  form.FileSaveAs1Execute();
  EXPECT_EQ(form.FileName, Path("c.ini"));
  // After both cancels the open dialog's FileName still follows c.ini, the file saved last.
  EXPECT_EQ(form.OpenDialog.FileName, Path("c.ini"));
}

TEST_F(TIniPadTest, SaveWithoutAFileNameAsksForOne) {
  TScriptedIniPad form(Startup());
  AppendText(form, "k=v\n");
  form.show();
  // Yes in the close question, then the save dialog is cancelled: nothing was
  // saved, so the window stays.
  FDialogs.Answers = {TMsgResult::mrYes};
  // The window has no file name, so answering Yes to the close question needs a name from the save
  // dialog first.
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  form.Chosen = Path("named.ini");
  // Save with no file name goes through the save dialog; once a name is given the edit is written,
  // and close then goes through without a question.
  form.FileSave1Execute();
  EXPECT_EQ(ReadBytes(Path("named.ini")), "k=v\n");
  EXPECT_TRUE(form.close());
}

TEST_F(TIniPadTest, BackgroundColourKeepsTheSectionColours) {
  TScriptedIniPad form(Startup());
  form.Color = QColor(255, 255, 200);
  form.ColorSelect1Execute();
  // Default, comment and key backgrounds take the chosen colour, while the section style keeps its
  // own blue paper and white text.
  EXPECT_EQ(form.SynIniSyn1()->paper(QsciLexerProperties::Default), form.Color);
  EXPECT_EQ(form.SynIniSyn1()->paper(QsciLexerProperties::Comment), form.Color);
  EXPECT_EQ(form.SynIniSyn1()->paper(QsciLexerProperties::Key), form.Color);
  EXPECT_EQ(form.SynIniSyn1()->paper(QsciLexerProperties::Section), QColor(0, 128, 255));
  EXPECT_EQ(form.SynIniSyn1()->color(QsciLexerProperties::Section), QColor(Qt::white));
  form.Color = QColor();  // cancelled
  form.ColorSelect1Execute();
  // The cancel keeps the colour chosen before.
  EXPECT_EQ(form.SynIniSyn1()->paper(QsciLexerProperties::Default), QColor(255, 255, 200));
}

TEST_F(TIniPadTest, BrowseWebSiteOpensTheCompanyAddress) {
  TScriptedIniPad form(Startup());
  form.findChild<QAction*>("BrowseURL1")->trigger();
  EXPECT_EQ(form.Opened, QUrl::fromUserInput(QString::fromStdString(CompanyInfo().Web)));
}

TEST_F(TIniPadTest, PrintWritesEveryPageWithoutADialog) {
  // 300 lines of results fill at least three pages.
  auto form = FormWith("Results.csv", ResultsText(300));
  form->SynEditPrint1()->setOutputFormat(QPrinter::PdfFormat);
  form->SynEditPrint1()->setOutputFileName(Path("out.pdf"));
  const int pages = form->FilePrint1Execute();
  EXPECT_GE(pages, 3);
  const QByteArray pdf = ReadBytes(Path("out.pdf"));
  // Printing to a PDF lets its pages be counted in the bytes: each page object matches "/Type
  // /Page" not followed by "s", which leaves out the "/Pages" tree node.
  EXPECT_EQ(QString::fromLatin1(pdf).count(QRegularExpression("/Type\\s*/Page[^s]")), pages)
      << pdf.left(200).toStdString();
  // No dialog or message appears while printing.
  EXPECT_TRUE(FDialogs.Messages.isEmpty());
}

// The editor takes most keys itself; the menu shortcuts must still reach the window.
TEST_F(TIniPadTest, MenuShortcutsWorkWhileTypingInTheEditor) {
  auto form = FormWith("keys.ini", "k=v\n");
  form->show();
  QApplication::setActiveWindow(form.get());
  QsciScintilla* editor = form->SynEdit1();
  editor->setFocus();
  QTest::keyClicks(editor, "x");
  QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
  // Ctrl+S with the editor focused saves: the typed x is on disk, and the window is no longer
  // modified.
  EXPECT_EQ(ReadBytes(Path("keys.ini")), "xk=v\n");
  EXPECT_FALSE(form->Modified);
  QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
  // Ctrl+F opens the find dialog from inside the editor.
  EXPECT_TRUE(form->FindDialog1()->isVisible());
  form->FindDialog1()->hide();
  QTest::keyClick(editor, Qt::Key_N, Qt::ControlModifier);
  // Ctrl+N empties the text; Ctrl+Z right after it finds nothing to bring back.
  EXPECT_TRUE(editor->text().isEmpty());
  QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);  // New cannot be undone
  EXPECT_TRUE(editor->text().isEmpty());
  // Clears the modified state that New left, so the test ends with nothing unsaved.
  form->SetModified(false);
  form->hide();
}

TEST_F(TIniPadTest, MacroRecorderRecordsAndPlaysKeys) {
  TIniPadForm form(Startup());
  form.show();
  QApplication::setActiveWindow(&form);
  QsciScintilla* editor = form.SynEdit1();
  editor->setFocus();
  // Ctrl+Shift+R starts recording and, pressed again, stops it; Ctrl+Shift+P then plays the
  // recorded "ab" once more at the caret.
  QTest::keyClick(editor, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClicks(editor, "ab");
  QTest::keyClick(editor, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(editor, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(editor->text(), "abab");
  form.hide();
}

}  // namespace
