// The editor window's search and replace, driven through its find and replace
// dialogs and directly.
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>
#include <QPushButton>
#include <QRadioButton>

#include "support/QzIniPad.h"
#include "tests/support/QzIniPadTestSupport.h"

using Sci = QsciScintillaBase;
using namespace IniPadTest;

namespace {

class TSearchTest : public TIniPadTest {
protected:
  void SetUp() override {
    TIniPadTest::SetUp();
    // Each test starts from "one two one Two\n": "one" matches at 0 and 8, and "two" at 4 and,
    // without regard to case, at 12.
    FForm = FormWith("s.ini", "one two one Two\n");
    FEditor = FForm->SynEdit1();
  }
  // The Scintilla selection runs from anchor to caret, so a backward match shows up as an anchor
  // after the caret.
  void Select(long anchor, long caret) { FEditor->SendScintilla(Sci::SCI_SETSEL, anchor, caret); }
  long Anchor() const { return FEditor->SendScintilla(Sci::SCI_GETANCHOR); }
  long Caret() const { return FEditor->SendScintilla(Sci::SCI_GETCURRENTPOS); }

  std::unique_ptr<TIniPadForm> FForm;
  QsciScintilla* FEditor = nullptr;
};

TEST_F(TSearchTest, FindNextSelectsEachMatchAndStopsAfterTheLast) {
  TFindDialog* dialog = FForm->FindDialog1();
  dialog->SetFindText("one");
  dialog->FindNextButton()->click();
  EXPECT_EQ(Anchor(), 0);
  EXPECT_EQ(Caret(), 3);
  dialog->FindNextButton()->click();
  EXPECT_EQ(Anchor(), 8);
  EXPECT_EQ(Caret(), 11);
  // After the last match nothing is found: caret and selection stay, silently.
  dialog->FindNextButton()->click();
  EXPECT_EQ(Anchor(), 8);
  EXPECT_EQ(Caret(), 11);
  EXPECT_TRUE(FDialogs.Messages.isEmpty());
  EXPECT_EQ(FDialogs.Beeps, 0);
  EXPECT_FALSE(FForm->Modified);
}

TEST_F(TSearchTest, FindUpSelectsWithTheCaretAtTheStart) {
  TFindDialog* dialog = FForm->FindDialog1();
  dialog->SetFindText("two");
  dialog->UpButton()->setChecked(true);
  // The caret at 16 is past the newline, so the upward search starts from the end; an upward match
  // puts the anchor at its end and the caret at its start, giving 15 to 12 for "Two".
  Select(16, 16);
  dialog->FindNextButton()->click();
  EXPECT_EQ(Anchor(), 15);
  EXPECT_EQ(Caret(), 12);
  dialog->FindNextButton()->click();
  EXPECT_EQ(Anchor(), 7);
  EXPECT_EQ(Caret(), 4);
  dialog->FindNextButton()->click();  // no wrap
  EXPECT_EQ(Caret(), 4);
}

TEST_F(TSearchTest, CaseAndWholeWords) {
  // In "Key key keys", "key" without regard to case first matches "Key" at 0, and with match case
  // first matches at 4; whole word alone still accepts "Key" at 0.
  FEditor->setText("Key key keys\n");
  const struct {
    TFindOptions Options;
    long Start;
  } cases[] = {
      {frDown, 0},
      {frDown | frMatchCase, 4},
      {frDown | frWholeWord, 0},
      {frDown | frMatchCase | frWholeWord, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    Select(0, 0);
    EXPECT_EQ(SearchReplace(FEditor, "key", "key", c.Options), 1);
    EXPECT_EQ(Anchor(), c.Start);
    EXPECT_EQ(Caret(), c.Start + 3);
  }
  Select(5, 5);
  // From 5, inside the second "key", the only later match is the "key" of "keys" at 8, which the
  // whole word rule refuses; nothing is found and the caret stays.
  EXPECT_EQ(SearchReplace(FEditor, "key", "key", frDown | frWholeWord), 0);  // "keys" is no whole word
  EXPECT_EQ(Caret(), 5);
  // Without whole word the same search from 5 finds that "key" at 8.
  EXPECT_EQ(SearchReplace(FEditor, "key", "key", frDown), 1);
  EXPECT_EQ(Anchor(), 8);
}

TEST_F(TSearchTest, ReplaceChangesOneMatchThenStops) {
  TReplaceDialog* dialog = FForm->ReplaceDialog1();
  dialog->SetFindText("one");
  dialog->SetReplaceText("1");
  // With nothing selected, Replace changes the first match after the caret and leaves the caret
  // just after the replacement, with no selection.
  dialog->ReplaceButton()->click();
  EXPECT_EQ(FEditor->text(), "1 two one Two\n");
  EXPECT_EQ(Caret(), 1);
  EXPECT_EQ(Anchor(), 1);
  EXPECT_TRUE(FForm->Modified);
  // The second click replaces the next "one", now at 6 in "1 two one Two".
  dialog->ReplaceButton()->click();
  EXPECT_EQ(FEditor->text(), "1 two 1 Two\n");
}

TEST_F(TSearchTest, ReplaceAllChangesEveryMatchFromTheCaretInOneUndoStep) {
  FEditor->setText("a a a a\n");
  // Emptying the undo buffer means the undo below can only take back the Replace All, never the
  // setText.
  FEditor->SendScintilla(Sci::SCI_EMPTYUNDOBUFFER);
  TReplaceDialog* dialog = FForm->ReplaceDialog1();
  dialog->SetFindText("a");
  dialog->SetReplaceText("aa");  // holds what it replaces: must not loop
  // With the caret at 2, only the three later "a"s are replaced, and the first stays as it was.
  Select(2, 2);
  dialog->ReplaceAllButton()->click();
  EXPECT_EQ(FEditor->text(), "a aa aa aa\n");
  EXPECT_TRUE(FDialogs.Messages.isEmpty());
  // One undo restores the whole text, so the three replacements form a single step.
  FEditor->undo();
  EXPECT_EQ(FEditor->text(), "a a a a\n");
}

// The dialogs and the search share one set of options; the search takes all
// of a dialog's but the Find Next button, and runs backwards without frDown.
TEST_F(TSearchTest, DialogOptionsBecomeSearchOptions) {
  const struct {
    TFindOptions Dialog;
    TFindOptions Search;
  } cases[] = {
      {frDown, frDown},
      {0, 0},
      {frDown | frMatchCase, frDown | frMatchCase},
      {frDown | frWholeWord, frDown | frWholeWord},
      {frDown | frFindNext, frDown},
      {frFindNext, 0},
      {frDown | frReplace, frDown | frReplace},
      {frReplaceAll | frMatchCase | frWholeWord, frReplaceAll | frMatchCase | frWholeWord},
  };
  TReplaceDialog dialog;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Dialog);
    dialog.SetOptions(c.Dialog);
    // The dialog gives back exactly the options it was set to, frFindNext included; only
    // SearchOptionsOf drops it.
    EXPECT_EQ(dialog.Options(), c.Dialog);
    EXPECT_EQ(TIniPadForm::SearchOptionsOf(dialog), c.Search);
  }
}

TEST_F(TSearchTest, TheDialogsShareTheirSearchText) {
  FForm->ReplaceDialog1()->SetFindText("two");
  // Opening the find dialog copies the replace dialog's search text into it and shows it without
  // making it modal.
  FForm->SearchFindExecute();
  EXPECT_EQ(FForm->FindDialog1()->FindText(), "two");
  EXPECT_TRUE(FForm->FindDialog1()->isVisible());
  EXPECT_FALSE(FForm->FindDialog1()->isModal());
  // The replace dialog's text is emptied first, so the text it shows afterwards can only come from
  // the find dialog.
  FForm->ReplaceDialog1()->SetFindText("");
  FForm->FindDialog1()->SetFindText("one");
  FForm->SearchReplaceExecute();
  EXPECT_EQ(FForm->ReplaceDialog1()->FindText(), "one");
  EXPECT_TRUE(FForm->ReplaceDialog1()->isVisible());
  // An empty search text leaves the buttons off.
  FForm->ReplaceDialog1()->SetFindText("");
  EXPECT_FALSE(FForm->ReplaceDialog1()->FindNextButton()->isEnabled());
  EXPECT_FALSE(FForm->ReplaceDialog1()->ReplaceAllButton()->isEnabled());
}

}  // namespace
