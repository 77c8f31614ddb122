/*
 * Drives TFmtEdit through real widget events and checks its formatting, key filtering, commit,
 * range, unit and property behaviour. The fixture shows a window that holds the field under test,
 * a second TFmtEdit after it in the tab order and a plain QLineEdit. It records beeps through
 * TestSupport::TRecordingDialogs and counts Exit signals. Most tests enter the field as by Tab,
 * type or send keys, then press Return, Tab or Escape, and check the shown text, Modified,
 * SavedText, the focus and the beep count. Table-driven tests start each row from Reset, so focus,
 * beeps and exit counts from one row do not reach the next.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <optional>
#include <ostream>
#include <variant>

#include "numeric/QzFmtEdit.h"
#include "tests/common/TestSupport.h"
#include "ui_QzFmtEditTestForm.h"

// gtest finds these PrintTo overloads when it prints values in failure messages, so a QString
// appears as quoted UTF-8 text instead of raw bytes.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// The kind checks run in this order: an empty value prints as "empty" whatever else it reports,
// and any other value prints its kind word followed by AsString.
void PrintTo(const FieldValue& value, std::ostream* os) {
  *os << (value.IsEmpty()     ? "empty"
          : value.IsDouble()  ? "real "
          : value.IsInteger() ? "integer "
                              : "text ")
      << value.AsString();
}

namespace {

// Shows a window and makes it the active one, so that focus events happen.
bool ShowActive(QWidget& window) {
  window.show();
  window.activateWindow();
  // Returns false when the window does not become active in time. Callers ASSERT on it, because
  // focus checks made in an inactive window would not mean anything.
  return QTest::qWaitForWindowActive(&window);
}

// Text as the platform delivers it in one key press, in whatever number of
// code units (QTest::keyClicks would split a surrogate pair into two presses).
void SendTyped(QWidget* widget, const QString& text) {
  // Key_unknown carries the text, so the field must react to the event's text rather than to a key
  // code; sendEvent delivers it at once, before the next statement.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
}

// A window with the field under test, a second numeric field after it in the
// tab order and a plain edit, with beeps recorded.
class FmtEditTest : public ::testing::Test {
protected:
  FmtEditTest() {
    // Every widget is parented to FWindow, which deletes them. They are created in tab order:
    // field, Next, Other.
    auto* layout = new QVBoxLayout(&FWindow);
    Field = new TFmtEdit(&FWindow);
    Next = new TFmtEdit(&FWindow);
    Other = new QLineEdit(&FWindow);
    layout->addWidget(Field);
    layout->addWidget(Next);
    layout->addWidget(Other);
    // Records the focus and the text at the moment Exit fires, so tests can tell whether a failed
    // commit had taken the focus back before the signal.
    QObject::connect(Field, &QzCustomEdit::Exit, [this] {
      ++Exits;
      ExitHadFocus = Field->hasFocus();
      ExitText = Field->text();
    });
    // Counted apart from Exits so that a focus bounce through Next can be shown not to fire Next's
    // Exit.
    QObject::connect(Next, &QzCustomEdit::Exit, [this] { ++NextExits; });
  }

  // The window gives the field the focus on activation: start from elsewhere.
  void SetUp() override {
    ASSERT_TRUE(ShowActive(FWindow));
    Other->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(Other->hasFocus());
    // The counters are cleared last, because moving the focus from the field to Other during SetUp
    // may already have fired Exit.
    Exits = NextExits = 0;
  }

  // Enters the field as by Tab: the whole text is selected (also when the
  // field already has the focus).
  void EnterField() {
    Field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(Field->hasFocus());
    // A widget that already has the focus gets no new focus-in, so the selection is set explicitly
    // rather than left to earlier state.
    Field->selectAll();
  }
  // keyClicks sends one key press per character, so each character passes the field's key filter
  // on its own and can beep on its own.
  void Type(const QString& text) { QTest::keyClicks(Field, text); }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(Field, key, modifiers); }
  // Enters the field, replaces its text by typing and presses Enter.
  void TypeAndCommit(const QString& text) {
    EnterField();
    Type(text);
    Key(Qt::Key_Return);
  }
  // Puts the focus elsewhere without a commit and starts counting afresh.
  void Reset(const FieldValue& value) {
    // Modified is cleared before the focus moves away, so leaving commits nothing. SetValue then
    // runs with the focus elsewhere, so the next EnterField is a fresh entry.
    Field->SetModified(false);
    Other->setFocus(Qt::OtherFocusReason);
    Field->SetValue(value);
    Dialogs.Beeps = 0;
    Exits = NextExits = 0;
  }

  // Declared before FWindow, so it is built before the widgets and destroyed after them: members
  // are destroyed in reverse order.
  TestSupport::TRecordingDialogs Dialogs;
  QWidget FWindow;
  TFmtEdit* Field = nullptr;
  TFmtEdit* Next = nullptr;
  QLineEdit* Other = nullptr;
  int Exits = 0;
  int NextExits = 0;
  bool ExitHadFocus = false;
  QString ExitText;
};

// ---------------------------------------------------------------------------
// A new field, values in and out
// ---------------------------------------------------------------------------

TEST_F(FmtEditTest, NewFieldShowsZeroWithNoRange) {
  // The expected defaults are a value of 0.0 shown through "%0.1f", the fixed format, five
  // significant digits and no units (factor 1, offset 0).
  EXPECT_EQ(Field->text(), "0.0");
  EXPECT_EQ(Field->GetValue(), FieldValue(0.0));
  EXPECT_EQ(Field->FormatStr(), "%0.1f");
  EXPECT_EQ(Field->FormatType(), ft_Fixed);
  EXPECT_EQ(Field->SigDigs(), 5);
  EXPECT_EQ(Field->FormatPrecision(), 0);
  EXPECT_EQ(Field->UnitsType(), utNone);
  EXPECT_EQ(Field->UnitsFactor(), 1.0);
  EXPECT_EQ(Field->UnitsOffset(), 0.0);
  // With no range set, CheckRange accepts even -1e9 and leaves it untouched. The argument is
  // passed by reference because the check may pull it into range.
  double value = -1e9;
  EXPECT_TRUE(Field->CheckRange(value));
  EXPECT_EQ(value, -1e9);
}

struct TSetCase {
  const char* FormatStr;
  FieldValue Value;
  const char* Shown;
};

TEST_F(FmtEditTest, SetValueShowsTheValueInTheFieldsFormat) {
  // Halfway values round to even: "2.25" shows "2.2", and under "%d" 2.5 gives 2 and 3.5 gives 4.
  // 1e30 does not fit "%d" and shows empty. A pair format fills a missing second value with zero,
  // and fails to empty when either side is unreadable.
  const TSetCase cases[] = {
      {"%0.1f", FieldValue(int32_t{4}), "4.0"},
      {"%0.1f", FieldValue(12.345), "12.3"},
      {"%0.1f", FieldValue("2.25"), "2.2"},  // exact halfway: to even
      {"%0.1f", FieldValue(), "0.0"},
      {"%0.1f", FieldValue("abc"), ""},  // cannot convert: empty
      {"%d", FieldValue(2.5), "2"},
      {"%d", FieldValue(3.5), "4"},
      {"%d", FieldValue(1e30), ""},
      {"%0.1f/%0.1f", FieldValue(5.0), "5.0/0.0"},
      {"%0.1f/%0.1f", FieldValue("3/4"), "3.0/4.0"},
      {"%0.1f/%0.1f", FieldValue("x/4"), ""},
      {"%s", FieldValue(1.5), "1.5"},
      {"%0.3e", FieldValue(1500.0), "1.500e+03"},  // kind other formats as a real
      {"%0.1f %d", FieldValue(1.0), ""},           // a format that does not fit one value
  };
  for (const TSetCase& c : cases) {
    // The trace adds the format and the input to any failure, so the failing row can be found
    // within the loop.
    SCOPED_TRACE(std::string(c.FormatStr) + " <- " + c.Value.AsString());
    Field->SetFormatStr(c.FormatStr);
    Field->SetValue(c.Value);
    EXPECT_EQ(Field->text(), c.Shown);
  }
}

TEST_F(FmtEditTest, SetValueClearsModifiedAndKeepsSavedText) {
  Field->SetValue(1.0);
  EnterField();
  Type("7");
  ASSERT_TRUE(Field->Modified());
  // SetValue replaces the typed "17", clears Modified and does no range check. The later
  // SetRangeHi(100) does not reformat 150.0 either.
  Field->SetValue(150.0);  // no range check either
  Field->SetRangeHi(100);
  EXPECT_EQ(Field->text(), "150.0");
  EXPECT_FALSE(Field->Modified());
  // SavedText stays the text on entry, "1.0", and not the value set during the visit.
  EXPECT_EQ(Field->SavedText(), "1.0");
}

struct TGetCase {
  const char* FormatStr;
  const char* Shown;
  FieldValue Value;
};

TEST_F(FmtEditTest, GetValueReadsTheShownTextAndNeverFails) {
  // GetValue removes spaces before it parses, so " 1 2.5" reads 12.5. Unreadable text comes back
  // as text instead of failing. Under "%d", "2.5" reads as integer 2, but a number beyond 32 bits
  // stays real. Pair text is returned as text and is not cleaned.
  const TGetCase cases[] = {
      {"%0.1f", "12.5", FieldValue(12.5)},
      {"%0.1f", " 1 2.5", FieldValue(12.5)},  // cleaned first
      {"%0.1f", "abc", FieldValue("abc")},
      {"%0.1f", "1E-", FieldValue("1E-")},
      {"%d", "7", FieldValue(int32_t{7})},
      {"%d", "2.5", FieldValue(int32_t{2})},
      {"%d", "3000000000", FieldValue(3e9)},  // beyond 32 bits: stays a real
      {"%0.1f/%0.1f", "35.0/24.0", FieldValue("35.0/24.0")},
      {"%0.1f/%0.1f", "35.0", FieldValue("35")},
      {"%0.1f/%0.1f", "35/", FieldValue("35/")},  // read as shown, not cleaned
      {"%s", "x y", FieldValue("x y")},
  };
  for (const TGetCase& c : cases) {
    SCOPED_TRACE(std::string(c.FormatStr) + " " + c.Shown);
    Field->SetFormatStr(c.FormatStr);
    Field->setText(c.Shown);
    EXPECT_EQ(Field->GetValue(), c.Value);
  }
}

// ---------------------------------------------------------------------------
// Commit and range
// ---------------------------------------------------------------------------

struct TRangeCase {
  double Lo, Hi;
  const char* Typed;
  const char* AfterEnter;
  int BeepsAfterEnter;
  // Beeps counted since the row began, so it includes BeepsAfterEnter.
  int BeepsAfterLeaving;  // in all
  bool KeepsFocus;        // leaving fails again
};

TEST_F(FmtEditTest, CommitPullsValuesIntoRangeWithTolerance) {
  // The tolerance is 0.5 % of the bound. 100 × 1.005 = 100.5, so 100.4 passes. 2 × 0.995 = 1.99,
  // so 1.995 passes and shows 2.0, while 1.98 is pulled up with a beep. 0.00996 passes 0.01 ×
  // 0.995 = 0.00995 but shows 0.0, and that fails on Tab.
  const TRangeCase cases[] = {
      // Start and End
      {0.01, 100, "150", "100.0", 1, 1, false},
      {0.01, 100, "100.4", "100.4", 0, 0, false},  // within 0.5 %
      {0.01, 100, "0.00996", "0.0", 0, 1, true},   // 0.0 reads back as 0
      {0.01, 100, "0", "0.0", 1, 2, true},
      // Count
      {2, 20, "25", "20.0", 1, 1, false},
      {2, 20, "1.995", "2.0", 0, 0, false},
      {2, 20, "1.98", "2.0", 1, 1, false},
      // No tolerance below a zero bound
      {0, 100, "-0.3", "0.0", 1, 1, false},
      {0, 100, "100.3", "100.3", 0, 0, false},
      // Text that is no number: left as typed, no beep
      {0, 100, ".", ".", 0, 0, false},
  };
  for (const TRangeCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    Reset(1.0);
    Field->SetRangeLo(c.Lo);
    Field->SetRangeHi(c.Hi);
    TypeAndCommit(c.Typed);
    EXPECT_EQ(Field->text(), c.AfterEnter);
    EXPECT_EQ(Dialogs.Beeps, c.BeepsAfterEnter);
    EXPECT_TRUE(Field->hasFocus());
    EXPECT_TRUE(Field->Modified());

    // Tab commits again. Exit fires exactly once either way, and after a failed commit the handler
    // already sees the focus back in the field.
    Key(Qt::Key_Tab);
    EXPECT_EQ(Field->text(), c.AfterEnter);
    EXPECT_EQ(Dialogs.Beeps, c.BeepsAfterLeaving);
    EXPECT_EQ(Field->hasFocus(), c.KeepsFocus);
    EXPECT_EQ(Next->hasFocus(), !c.KeepsFocus);
    EXPECT_EQ(Exits, 1);
    EXPECT_EQ(ExitHadFocus, c.KeepsFocus);
  }
}

TEST_F(FmtEditTest, FailedCommitOnLeavingTakesTheFocusBackBeforeExit) {
  Field->SetRangeLo(0.01);
  Field->SetRangeHi(100);
  Field->SetValue(1.0);
  EnterField();
  Type("150");
  // The click moves the focus to Next. The commit that runs as the field is left pulls 150 down to
  // 100.0 and brings the focus back before Exit fires.
  QTest::mouseClick(Next, Qt::LeftButton);

  EXPECT_EQ(Exits, 1);
  EXPECT_TRUE(ExitHadFocus);  // the handler sees the pulled value with the focus back
  EXPECT_EQ(ExitText, "100.0");
  EXPECT_EQ(Dialogs.Beeps, 1);
  // The widget, its window and the application must all name the field, so the focus is fully back
  // and not only in the widget tree.
  EXPECT_EQ(QApplication::focusWidget(), Field);
  EXPECT_EQ(FWindow.focusWidget(), Field);
  EXPECT_EQ(QGuiApplication::focusObject(), Field);
  EXPECT_TRUE(Field->Modified());
  EXPECT_EQ(Field->SavedText(), "1.0");  // still the text on entry
  // Next held the focus only for the bounce, and its Exit never fired.
  EXPECT_EQ(NextExits, 0);

  // The pulled value passes the next commit: the field is left normally.
  Key(Qt::Key_Tab);
  EXPECT_TRUE(Next->hasFocus());
  EXPECT_EQ(Exits, 2);
  EXPECT_EQ(Dialogs.Beeps, 1);
  EXPECT_EQ(Field->GetValue(), FieldValue(100.0));

  // Typing in the next field works as usual.
  QTest::keyClicks(Next, "5");
  // Next was entered by a normal Tab, so typing "5" replaces its whole "0.0".
  EXPECT_EQ(Next->text(), "5");
}

TEST_F(FmtEditTest, ValueThatFailsEveryCommitIsLeftOnlyByEscape) {
  Field->SetRangeLo(0.01);
  Field->SetRangeHi(100);
  Field->SetValue(1.0);
  // Commits "0" with a beep. The next Return beeps again because the pulled "0.0" still reads as
  // 0, and Tab fails a third time.
  TypeAndCommit("0");
  Key(Qt::Key_Return);
  Key(Qt::Key_Tab);
  EXPECT_EQ(Dialogs.Beeps, 3);
  EXPECT_TRUE(Field->hasFocus());

  // Escape restores the text on entry and clears Modified, so the next Tab leaves without a commit
  // or a beep.
  Key(Qt::Key_Escape);
  EXPECT_EQ(Field->text(), "1.0");
  EXPECT_FALSE(Field->Modified());
  Key(Qt::Key_Tab);
  EXPECT_TRUE(Next->hasFocus());
  EXPECT_EQ(Dialogs.Beeps, 3);
}

TEST_F(FmtEditTest, ExitFiresOnEveryLeavingButNotForAnotherWindow) {
  EnterField();
  // Moving the focus to another widget of the window counts as leaving even with no changes, so
  // Exit fires.
  Other->setFocus(Qt::OtherFocusReason);
  EXPECT_EQ(Exits, 1);

  // Another window taking the focus is no leaving: no commit, no exit, and
  // coming back keeps the changes.
  EnterField();
  Type("150");
  QWidget another;
  ASSERT_TRUE(ShowActive(another));
  EXPECT_EQ(Exits, 1);
  EXPECT_EQ(Field->text(), "150");
  ASSERT_TRUE(ShowActive(FWindow));
  EXPECT_TRUE(Field->hasFocus());
  EXPECT_TRUE(Field->Modified());
  // "0.0" is the default text that was saved on entry, before "150" was typed.
  EXPECT_EQ(Field->SavedText(), "0.0");
  Key(Qt::Key_Tab);
  EXPECT_EQ(Field->text(), "150.0");
  EXPECT_EQ(Exits, 2);
}

// ---------------------------------------------------------------------------
// Key filtering and editing
// ---------------------------------------------------------------------------

struct TKindCase {
  const char* FormatStr;
  const char* Typed;
  const char* Shown;
  int Beeps;
  const char* Committed;
};

TEST_F(FmtEditTest, KeysAreFilteredByTheKindOfFormat) {
  // Fixed reals refuse "e", "/" and "+". "%g" takes an exponent but not "/". "%d" refuses ".". A
  // pair takes "/" but not "e". "%s" and "%e" filter nothing, yet the "%e" commit still formats
  // 1500 as a real.
  const TKindCase cases[] = {
      {"%0.1f", "-1.5e/+", "-1.5", 3, "-1.5"},
      {"%0.4g", "1e3/", "1e3", 1, "1000"},
      {"%0.4g", "2E-2", "2E-2", 0, "0.02"},
      {"%d", "-12.5", "-125", 1, "-125"},
      {"%0.1f/%0.1f", "35/24e", "35/24", 1, "35.0/24.0"},
      {"%0.1f/%0.1f", "35", "35", 0, "35.0"},
      {"%s", "ab +/-", "ab +/-", 0, "ab +/-"},
      {"%0.3e", "xyz", "xyz", 0, "xyz"},
      {"%0.3e", "1500", "1500", 0, "1.500e+03"},
      {"%0.1f m/s", "2x.5", "2.5", 1, "2.5"},  // the real directive filters, though "s" is in the string
  };
  for (const TKindCase& c : cases) {
    SCOPED_TRACE(std::string(c.FormatStr) + " " + c.Typed);
    Reset(FieldValue());
    Field->SetFormatStr(c.FormatStr);
    // Each row starts from empty text, so the shown string is exactly what the filter let through.
    Field->setText(QString());
    EnterField();
    Type(c.Typed);
    EXPECT_EQ(Field->text(), c.Shown);
    EXPECT_EQ(Dialogs.Beeps, c.Beeps);
    EXPECT_TRUE(Field->Modified());
    Key(Qt::Key_Return);
    EXPECT_EQ(Field->text(), c.Committed);
  }
}

// Alt or Meta with a letter inserts nothing, filtered or not.
TEST_F(FmtEditTest, AltAndMetaLettersTypeNothing) {
  Reset(FieldValue(1.0));
  EnterField();
  // Neither key inserts a letter or beeps, so modified letters are not passed to the filter.
  QTest::keyClick(Field, Qt::Key_X, Qt::AltModifier);
  QTest::keyClick(Field, Qt::Key_E, Qt::MetaModifier);
  EXPECT_EQ(Field->text(), "1.0");
  EXPECT_EQ(Dialogs.Beeps, 0);
}

struct TEditCase {
  const char* Text;
  int SelStart, SelLength;  // length 0: caret at SelStart
  std::function<void(QWidget*)> Keys;
  const char* Shown;
  int Caret;
  int Beeps;
  bool Modified = true;
};

TEST_F(FmtEditTest, TypingAndBackspaceWorkOnTheSelectionAsTheFieldDecides) {
  // Each row holds its own key sequence as a callable, so typing, Backspace and Delete rows share
  // one loop.
  const auto type = [](const char* text) { return [text](QWidget* w) { QTest::keyClicks(w, text); }; };
  const auto backspace = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Backspace); };
  // A refused key with a two-character selection still deletes the selection and beeps. With one
  // character selected, that character stays and the caret moves past it. Backspace with the whole
  // text selected does nothing, and with a selection it removes the character before it.
  const TEditCase cases[] = {
      {"12345", 2, 2, type("7"), "1275", 3, 0},
      {"12345", 2, 2, type("x"), "125", 2, 1},    // refused, but the selection is gone
      {"12345", 2, 1, type("x"), "12345", 3, 1},  // one selected character stays
      {"12345", 2, 1, type("7"), "12745", 3, 0},
      {"12345", 0, 5, backspace, "12345", 5, 0},  // whole text selected: nothing
      {"12345", 3, 0, backspace, "1245", 2, 0},
      {"12345", 2, 2, backspace, "1345", 1, 0},  // the character before the selection
      {"12345", 0, 0, backspace, "12345", 0, 0},
      {"12345", 0, 5, type("7"), "7", 1, 0},
      {"12345", 5, 0, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Delete); }, "12345", 5, 0, false},
      {"12345", 1, 0, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Delete); }, "1345", 1, 0},
  };
  for (const TEditCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " " + std::to_string(c.SelStart) + "+" + std::to_string(c.SelLength));
    Reset(FieldValue());
    EnterField();
    Field->setText(c.Text);
    // Cleared after setText, so Modified reflects only the row's keys; Delete at the end of the
    // text must leave it false.
    Field->SetModified(false);
    if (c.SelLength > 0)
      Field->setSelection(c.SelStart, c.SelLength);
    else
      Field->setCursorPosition(c.SelStart);
    c.Keys(Field);
    EXPECT_EQ(Field->text(), c.Shown);
    EXPECT_EQ(Field->cursorPosition(), c.Caret);
    EXPECT_EQ(Dialogs.Beeps, c.Beeps);
    EXPECT_EQ(Field->Modified(), c.Modified);
  }
}

TEST_F(FmtEditTest, ReadOnlyFieldIgnoresTypingBackspaceAndEnter) {
  Field->setReadOnly(true);
  // A high bound of 0.5 below the shown 3.0 would make any commit pull and beep, so zero beeps
  // show that Return commits nothing in a read-only field.
  Field->SetRangeHi(0.5);
  Field->SetValue(3.0);
  EnterField();
  Field->setCursorPosition(3);
  Type("12");
  Key(Qt::Key_Backspace);
  Key(Qt::Key_Return);
  EXPECT_EQ(Field->text(), "3.0");
  EXPECT_FALSE(Field->Modified());
  EXPECT_EQ(Dialogs.Beeps, 0);
  Key(Qt::Key_Tab);
  EXPECT_TRUE(Next->hasFocus());
}

TEST_F(FmtEditTest, PastedTextIsNotFilteredAndIntegerCommitRoundsHalfToEven) {
  Field->SetFormatStr("%d");
  // Paste puts the "." that typing refuses under "%d" into the field. The commit then rounds half
  // to even: 2.5 → 2, 3.5 → 4, −2.5 → −2.
  for (const auto& [pasted, committed] : {std::pair{"2.5", "2"}, std::pair{"3.5", "4"}, std::pair{"-2.5", "-2"}}) {
    SCOPED_TRACE(pasted);
    QApplication::clipboard()->setText(pasted);
    EnterField();
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Field->text(), pasted);
    EXPECT_TRUE(Field->Modified());
    Key(Qt::Key_Return);
    EXPECT_EQ(Field->text(), committed);
  }
  EXPECT_EQ(Field->GetValue(), FieldValue(int32_t{-2}));
  EXPECT_EQ(Dialogs.Beeps, 0);

  // Copy and cut are the platform's too.
  Field->selectAll();
  // Cut empties the selected field and puts the last committed "-2" on the clipboard.
  Key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(Field->text(), "");
  EXPECT_EQ(QApplication::clipboard()->text(), "-2");
}

TEST_F(FmtEditTest, PairFieldChecksAndFormatsEachValue) {
  Field->SetFormatStr("%0.1f/%0.1f");
  Field->SetRangeLo(0);
  Field->SetRangeHi(100);
  TypeAndCommit("35/24");
  EXPECT_EQ(Field->text(), "35.0/24.0");
  EXPECT_EQ(Field->GetValue(), FieldValue("35.0/24.0"));
  TypeAndCommit("35");
  EXPECT_EQ(Field->text(), "35.0");
  EXPECT_EQ(Dialogs.Beeps, 0);
  // Both sides are out of range: 150 → 100 and −3 → 0. The single commit beeps once.
  TypeAndCommit("150/-3");  // both pulled
  EXPECT_EQ(Field->text(), "100.0/0.0");
  EXPECT_EQ(Dialogs.Beeps, 1);
  // An empty second side after "/" is filled with zero.
  TypeAndCommit("35/");
  EXPECT_EQ(Field->text(), "35.0/0.0");
  Field->SetValue(5.0);
  EXPECT_EQ(Field->text(), "5.0/0.0");
}

TEST_F(FmtEditTest, TextFieldAcceptsEverythingWithoutRange) {
  Field->SetFormatStr("%s");
  // The range is set but a text format ignores it, so "5 m/s" commits without a beep.
  Field->SetRangeLo(0);
  Field->SetRangeHi(1);
  TypeAndCommit("5 m/s");
  EXPECT_EQ(Field->text(), "5 m/s");
  EXPECT_EQ(Dialogs.Beeps, 0);
  EXPECT_EQ(Field->GetValue(), FieldValue("5 m/s"));

  TFmtEdit fresh;
  // The uppercase directive also leaves text alone: a new field stays empty, and a field showing
  // "1.0" keeps it.
  fresh.SetFormatStr("%S");
  EXPECT_EQ(fresh.text(), "");
  TFmtEdit shown;
  shown.SetValue(1.0);
  shown.SetFormatStr("%S");
  EXPECT_EQ(shown.text(), "1.0");
}

// The field shows Unicode, the core holds Windows-1252: a committed text keeps
// a character the code page lacks as typed, and the value carries the core's
// bytes ("?" for what it cannot hold).
TEST_F(FmtEditTest, TextBeyondTheCodePageStaysAsTypedAndReadsAsCoreText) {
  Field->SetFormatStr("%s");
  const QString typed = QString::fromUtf8("€ – \xF0\x9F\x98\x80");
  Field->setText(QString());
  EnterField();
  // Sent as one key event, so the four-byte character is not split into two presses.
  SendTyped(Field, typed);
  Key(Qt::Key_Return);
  EXPECT_EQ(Field->text(), typed);
  // The shown text keeps what was typed, while the value holds the core's bytes, with "?" for the
  // character the code page cannot hold.
  EXPECT_EQ(Field->GetValue(), FieldValue("\x80 \x96 ?"));
  Field->SetValue(FieldValue("\x80 \x96 \x81"));
  EXPECT_EQ(Field->text(), QString::fromUtf8("€ – \xC2\x81"));  // the unassigned byte as its C1 control
  // SetValue followed by GetValue gives back the same bytes, so an unassigned byte survives the
  // round trip through the shown text.
  EXPECT_EQ(Field->GetValue(), FieldValue("\x80 \x96 \x81"));
}

// ---------------------------------------------------------------------------
// Escape
// ---------------------------------------------------------------------------

TEST_F(FmtEditTest, EscapeRestoresTheTextOnEntry) {
  Field->SetValue(1.0);
  EnterField();
  Type("55");
  Key(Qt::Key_Escape);
  EXPECT_EQ(Field->text(), "1.0");
  EXPECT_FALSE(Field->Modified());

  // Also after a commit within the same visit.
  Field->SetRangeHi(100);
  EnterField();
  Type("150");
  // With the bound at 100, Return pulls 150 to 100.0. Escape afterwards still restores "1.0", the
  // text on entry and not the committed value.
  Key(Qt::Key_Return);
  EXPECT_EQ(Field->text(), "100.0");
  Key(Qt::Key_Escape);
  EXPECT_EQ(Field->text(), "1.0");
}

TEST(FmtEditDialogTest, EscapeInAModifiedFieldDoesNotCloseTheDialog) {
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* field = new TFmtEdit(&dialog);
  layout->addWidget(field);
  int rejected = 0;
  QObject::connect(&dialog, &QDialog::rejected, [&] { ++rejected; });
  field->SetValue(1.0);
  ASSERT_TRUE(ShowActive(dialog));
  field->setFocus(Qt::TabFocusReason);

  QTest::keyClicks(field, "42");
  // The field holds changes, so it consumes this first Escape to restore "1.0", and the dialog is
  // not rejected.
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_EQ(rejected, 0);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(field->text(), "1.0");

  QTest::keyClick(field, Qt::Key_Escape);  // no changes: the dialog's
  EXPECT_EQ(rejected, 1);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(FmtEditTest, EscapeShortcutWaitsWhileTheFieldHoldsChanges) {
  QAction cancel(&FWindow);
  cancel.setShortcut(Qt::Key_Escape);
  FWindow.addAction(&cancel);
  int triggered = 0;
  QObject::connect(&cancel, &QAction::triggered, [&] { ++triggered; });
  Field->SetValue(1.0);
  EnterField();
  Type("9");
  // Same rule for a window shortcut: the first Escape only restores the field, and the action
  // triggers on the second.
  Key(Qt::Key_Escape);
  EXPECT_EQ(triggered, 0);
  EXPECT_EQ(Field->text(), "1.0");
  Key(Qt::Key_Escape);
  EXPECT_EQ(triggered, 1);
}

// ---------------------------------------------------------------------------
// Characters of several code units
// ---------------------------------------------------------------------------

TEST_F(FmtEditTest, CharactersOfSeveralCodeUnitsAreOneCharacter) {
  const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // a surrogate pair
  const QString accented = QString::fromUtf8("e\xCC\x81");      // e + combining acute
  Field->SetFormatStr("%s");
  Field->setText(QString());
  EnterField();
  SendTyped(Field, smile);
  EXPECT_EQ(Field->text(), smile);
  // The surrogate pair is two UTF-16 code units, so the caret sits at 2 after one character.
  EXPECT_EQ(Field->cursorPosition(), 2);
  SendTyped(Field, accented);
  Type("a");
  EXPECT_EQ(Field->text(), smile + accented + "a");

  // The caret steps over whole characters.
  Key(Qt::Key_Left);
  EXPECT_EQ(Field->cursorPosition(), 4);
  Key(Qt::Key_Left);
  EXPECT_EQ(Field->cursorPosition(), 2);
  Key(Qt::Key_Left);
  EXPECT_EQ(Field->cursorPosition(), 0);

  // Backspace takes a whole character.
  Field->setCursorPosition(4);
  // Backspace at 4 removes the two-unit "e" plus accent together. The next Backspace, at 2,
  // removes the whole surrogate pair.
  Key(Qt::Key_Backspace);
  EXPECT_EQ(Field->text(), smile + "a");
  EXPECT_EQ(Field->cursorPosition(), 2);
  Key(Qt::Key_Backspace);
  EXPECT_EQ(Field->text(), "a");
  EXPECT_EQ(Field->cursorPosition(), 0);

  // One selected character of two code units is replaced by the typed one.
  Field->setText(smile + "b");
  Field->setSelection(0, 2);
  Type("x");
  EXPECT_EQ(Field->text(), "xb");

  // A selection that splits a character takes all of it.
  Field->setText(smile + "bc");
  Field->setSelection(1, 2);
  // The selection 1..3 starts inside the pair. DeleteSelection widens it to 0..3, which leaves
  // "c".
  Field->DeleteSelection();
  EXPECT_EQ(Field->text(), "c");
}

TEST_F(FmtEditTest, NumericFieldRefusesAWideCharacterWithOneBeep) {
  Field->setText("1");
  EnterField();
  Field->setCursorPosition(1);
  SendTyped(Field, QString::fromUtf8("\xF0\x9F\x98\x80"));
  SendTyped(Field, QString::fromUtf8("\xEF\xBC\x95"));  // fullwidth digit five
  EXPECT_EQ(Field->text(), "1");
  // One beep per key event, not per code unit: two events give two beeps even though the first
  // carries two units.
  EXPECT_EQ(Dialogs.Beeps, 2);
}

TEST_F(FmtEditTest, InputMethodTextGoesThroughTheFilter) {
  Field->setText(QString());
  EnterField();
  QInputMethodEvent commit;
  commit.setCommitString("5x.2");
  // The commit string passes the same filter one character at a time: "x" is refused with one
  // beep, and "5", "." and "2" are kept.
  QApplication::sendEvent(Field, &commit);
  EXPECT_EQ(Field->text(), "5.2");
  EXPECT_EQ(Dialogs.Beeps, 1);
}

// ---------------------------------------------------------------------------
// Units of measure
// ---------------------------------------------------------------------------

TEST_F(FmtEditTest, TemperatureHeldInCelsiusShowsInFahrenheitThenKelvin) {
  QLabel label;
  Field->SetUnitsLabel(&label);
  Field->SetUnitsType(utTemperature);
  // Base index 0 holds the value in Celsius and display index 1 shows Fahrenheit, so 100 held
  // shows 212.0.
  Field->SetUnitsBase(0);
  Field->SetUnitsValue(1);
  EXPECT_EQ(label.text(), QString::fromUtf8("°F"));
  EXPECT_EQ(Field->FormatStr(), "%0.1f");
  Field->SetValue(100.0);
  EXPECT_EQ(Field->text(), "212.0");
  EXPECT_DOUBLE_EQ(Field->GetValue().AsDouble(), 100.0);

  // Kelvin brings its own format, "%0.2f", which gives 373.15 and precision 2. The read-back uses
  // EXPECT_NEAR because converting back is not exact in binary floating point.
  Field->SetUnitsValue(2);
  EXPECT_EQ(Field->text(), "373.15");
  EXPECT_EQ(Field->FormatStr(), "%0.2f");
  EXPECT_EQ(Field->FormatPrecision(), 2);
  EXPECT_EQ(label.text(), "K");
  EXPECT_NEAR(Field->GetValue().AsDouble(), 100.0, 1e-9);
}

TEST_F(FmtEditTest, ManualFormatIsKeptWhateverTheUnit) {
  Field->SetFormatStr("%0.3f");
  Field->SetFormatType(ft_Manual);
  // The manual format stays "%0.3f" through both unit changes, so only the digits change.
  Field->SetUnitsType(utTemperature);
  Field->SetUnitsValue(1);
  Field->SetValue(100.0);
  EXPECT_EQ(Field->FormatStr(), "%0.3f");
  EXPECT_EQ(Field->text(), "212.000");
  Field->SetUnitsValue(2);
  EXPECT_EQ(Field->text(), "373.150");
}

TEST_F(FmtEditTest, UnitIndicesAreBoundedToTheQuantity) {
  // With no quantity any index is kept. Temperature has three units, so both indices are clamped
  // to 0..2: −3 and −1 become 0, 7 and 5 become 2.
  Field->SetUnitsValue(-3);  // utNone: any index
  EXPECT_EQ(Field->UnitsValue(), -3);
  Field->SetUnitsType(utTemperature);  // bounds both stored indices
  EXPECT_EQ(Field->UnitsValue(), 0);
  Field->SetUnitsValue(7);
  EXPECT_EQ(Field->UnitsValue(), 2);
  Field->SetUnitsBase(5);
  EXPECT_EQ(Field->UnitsBase(), 2);
  Field->SetUnitsBase(-1);
  EXPECT_EQ(Field->UnitsBase(), 0);
  // Out-of-range enumeration values throw EConvertError, and the quantity set before stays as it
  // was.
  EXPECT_THROW(Field->SetUnitsType(static_cast<TUnitsType>(UnitsTypeCount)), EConvertError);
  EXPECT_THROW(Field->SetFormatType(static_cast<TFormatType>(ft_Manual + 1)), EConvertError);
  EXPECT_EQ(Field->UnitsType(), utTemperature);
}

TEST_F(FmtEditTest, SettingTheQuantityTakesTheShownNumberAsHeld) {
  Field->SetValue(20.0);
  Field->SetUnitsType(utTemperature);
  // The shown 20.0 is taken as the held Celsius value, so the switch to Fahrenheit shows 20 × 1.8
  // + 32 = 68.0.
  EXPECT_EQ(Field->text(), "20.0");
  Field->SetUnitsValue(1);
  EXPECT_EQ(Field->text(), "68.0");
}

TEST_F(FmtEditTest, RangeInBaseUnitIsCheckedInDisplayUnit) {
  Field->SetUnitsType(utTemperature);
  Field->SetUnitsValue(1);
  // The range 0..100 is held in Celsius, which is 32..212 in Fahrenheit. 250 is pulled to 212.0
  // with a beep, and 20 is pulled to 32.0, held as 0.
  Field->SetRangeLo(0);
  Field->SetRangeHi(100);
  TypeAndCommit("212");
  EXPECT_EQ(Field->text(), "212.0");
  EXPECT_EQ(Dialogs.Beeps, 0);
  TypeAndCommit("250");
  EXPECT_EQ(Field->text(), "212.0");
  EXPECT_EQ(Dialogs.Beeps, 1);
  TypeAndCommit("20");
  EXPECT_EQ(Field->text(), "32.0");
  EXPECT_EQ(Dialogs.Beeps, 2);
  EXPECT_NEAR(Field->GetValue().AsDouble(), 0.0, 1e-12);
}

TEST_F(FmtEditTest, PairFieldConvertsBothValues) {
  Field->SetFormatStr("%0.1f/%0.1f");
  Field->SetUnitsType(utTemperature);
  Field->SetUnitsValue(1);
  EXPECT_EQ(Field->FormatStr(), "%0.1f/%0.1f");
  // Each side is converted to 212.0/32.0. GetValue converts each side back and formats both as
  // held values, while a single "212" reads as the text "100".
  Field->SetValue("100/0");
  EXPECT_EQ(Field->text(), "212.0/32.0");
  EXPECT_EQ(Field->GetValue(), FieldValue("100.0/0.0"));
  Field->setText("212");
  EXPECT_EQ(Field->GetValue(), FieldValue("100"));
}

TEST_F(FmtEditTest, UnreadableTextHoldsTheUnitSettingsBack) {
  QLabel label;
  Field->SetUnitsLabel(&label);
  // While the text is unreadable, the unit settings do not take effect: factor 1, offset 0 and an
  // empty label. Once the text reads, the same SetUnitsValue(1) converts it.
  Field->setText("abc");
  Field->SetUnitsType(utTemperature);
  Field->SetUnitsValue(1);
  EXPECT_EQ(Field->UnitsFactor(), 1.0);
  EXPECT_EQ(Field->UnitsOffset(), 0.0);
  EXPECT_EQ(label.text(), "");
  EXPECT_EQ(Field->text(), "abc");
  Field->setText("100");
  Field->SetUnitsValue(1);
  EXPECT_EQ(Field->text(), "212.0");
  EXPECT_EQ(label.text(), QString::fromUtf8("°F"));
}

TEST_F(FmtEditTest, UnitsLabelMayDieFirstAndIsNotOwned) {
  auto* label = new QLabel;
  Field->SetFormatStr("%s");
  Field->SetUnitsLabel(label);
  // Attaching a units label switches the "%s" text format to a numeric one.
  EXPECT_EQ(Field->FormatStr(), "%0.1f");  // a unit needs a number
  delete label;
  // Deleting the label first leaves the field holding null, and later unit changes still work
  // without a label.
  EXPECT_EQ(Field->UnitsLabel(), nullptr);
  Field->SetUnitsType(utTemperature);
  Field->SetUnitsValue(1);
  EXPECT_EQ(Field->text(), "32.0");

  QLabel survivor;
  {
    // The field is destroyed before survivor and does not delete or clear it, so "kPa" remains.
    TFmtEdit field;
    field.SetUnitsLabel(&survivor);
    field.SetUnitsType(utPressure);
    EXPECT_EQ(survivor.text(), "kPa");
  }
  EXPECT_EQ(survivor.text(), "kPa");
}

TEST_F(FmtEditTest, AssignCopiesFormatUnitsAndText) {
  QLabel label;
  TFmtEdit source;
  source.SetFormatStr("%0.3f");
  source.SetFormatType(ft_Manual);
  source.SetSigDigs(3);
  source.SetUnitsLabel(&label);
  source.SetUnitsType(utTemperature);
  source.SetUnitsValue(1);
  source.SetRangeHi(100);
  source.SetValue(100.0);
  // Assign copies the format, significant digits, units and value, but not the high bound (still
  // 0.0) or the label (still null). 212.000 is held 100 shown in Fahrenheit through the manual
  // "%0.3f".
  Field->Assign(source);
  EXPECT_EQ(Field->FormatStr(), "%0.3f");
  EXPECT_EQ(Field->FormatType(), ft_Manual);
  EXPECT_EQ(Field->SigDigs(), 3);
  EXPECT_EQ(Field->UnitsType(), utTemperature);
  EXPECT_EQ(Field->UnitsValue(), 1);
  EXPECT_EQ(Field->UnitsFactor(), source.UnitsFactor());
  EXPECT_EQ(Field->UnitsOffset(), source.UnitsOffset());
  EXPECT_EQ(Field->FormatPrecision(), 3);
  EXPECT_EQ(Field->text(), "212.000");
  EXPECT_DOUBLE_EQ(Field->GetValue().AsDouble(), 100.0);
  EXPECT_EQ(Field->RangeHi(), 0.0);
  EXPECT_EQ(Field->UnitsLabel(), nullptr);
}

// ---------------------------------------------------------------------------
// Design mode and stored forms
// ---------------------------------------------------------------------------

TEST_F(FmtEditTest, DesignModeFormatsAtOnceRunTimeOnlyStores) {
  // At run time SetText stores the text as given, and a later format change does not reformat it.
  Field->SetText("12.345");
  Field->SetFormatStr("%0.2f");
  EXPECT_EQ(Field->text(), "12.345");

  // In design mode, text and format changes reformat at once. ft_Auto with five significant digits
  // shows 12.300, and three significant digits show 12.3.
  Field->SetDesignMode(true);
  Field->SetText("12.345");
  EXPECT_EQ(Field->text(), "12.35");
  Field->SetFormatStr("%0.1f");
  EXPECT_EQ(Field->text(), "12.3");
  Field->SetFormatType(ft_Auto);
  EXPECT_EQ(Field->text(), "12.300");
  Field->SetSigDigs(3);
  EXPECT_EQ(Field->text(), "12.3");
  Field->setProperty("text", "7.77");  // the property goes the same way
  EXPECT_EQ(Field->text(), "7.770");

  // While loading, SetText stores the text as given even in design mode.
  Field->SetLoading(true);
  Field->SetFormatType(ft_Fixed);
  Field->SetText("98.6000");
  EXPECT_EQ(Field->text(), "98.6000");
  Field->SetLoading(false);
}

TEST_F(FmtEditTest, DesignModeAppliesTheUnitFirst) {
  Field->SetDesignMode(true);
  Field->SetUnitsType(utTemperature);
  Field->SetUnitsValue(1);
  Field->SetFormatType(ft_Manual);
  // "100" is taken as display text in Fahrenheit and shown through the unit's "%0.1f"; returning
  // to ft_Fixed restores that unit format after the manual "%0.3f".
  Field->SetText("100");
  EXPECT_EQ(Field->text(), "100.0");
  Field->SetFormatStr("%0.3f");
  EXPECT_EQ(Field->text(), "100.000");
  Field->SetFormatType(ft_Fixed);  // the unit's own format comes back
  EXPECT_EQ(Field->FormatStr(), "%0.1f");
  EXPECT_EQ(Field->text(), "100.0");
}

TEST_F(FmtEditTest, FailedCommitInDesignModeLeavesTheFocus) {
  Field->SetRangeHi(100);
  Field->SetDesignMode(true);
  Other->setFocus(Qt::OtherFocusReason);
  // Formatting in design mode pulls 150 to 100.0 without a beep.
  Field->SetText("150");
  EXPECT_EQ(Field->text(), "100.0");
  EXPECT_EQ(Dialogs.Beeps, 0);  // formatting alone does not beep

  Field->SetLoading(true);
  Field->SetText("150");
  Field->SetLoading(false);
  Field->SetModified(true);
  // A real commit beeps, but in design mode it leaves the focus with Other.
  Field->CommitEdit();
  EXPECT_EQ(Field->text(), "100.0");
  EXPECT_EQ(Dialogs.Beeps, 1);
  EXPECT_TRUE(Other->hasFocus());

  // At run time the same commit takes the focus.
  Field->SetDesignMode(false);
  Field->SetText("150");
  Field->SetModified(true);
  // The same commit at run time takes the focus and keeps Modified, as after a failed leave.
  Field->CommitEdit();
  EXPECT_TRUE(Field->hasFocus());
  EXPECT_TRUE(Field->Modified());
  EXPECT_EQ(Dialogs.Beeps, 2);
}

// The published enumerations are expanded from the core's lists by moc too:
// every quantity and format type under its own name and value.
TEST(FmtEditFormTest, PublishedEnumerationsNameEveryValueOfTheCore) {
  const QMetaEnum units = QMetaEnum::fromType<TFmtEdit::TUnitsTypeProperty>();
  // An equal count and value == index for every q show the enumeration runs from 0 to
  // UnitsTypeCount − 1 with no gaps.
  ASSERT_EQ(units.keyCount(), UnitsTypeCount);
  for (int q = 0; q < UnitsTypeCount; ++q) EXPECT_EQ(units.value(q), q);
  EXPECT_STREQ(units.valueToKey(utNone), "utNone");
  EXPECT_STREQ(units.valueToKey(utWaterPressDrop), "utWaterPressDrop");
  const QMetaEnum formats = QMetaEnum::fromType<TFmtEdit::TFormatTypeProperty>();
  ASSERT_EQ(formats.keyCount(), ft_Manual + 1);
  EXPECT_STREQ(formats.valueToKey(ft_AutoOverride), "ft_AutoOverride");
}

TEST(FmtEditFormTest, StoredFormAppliesPropertiesInOrderAndShowsTheStoredText) {
  QWidget form;
  Ui::TFmtEditTestForm ui;
  ui.setupUi(&form);

  TFmtEdit* temp = ui.TempEd;
  // The stored text is kept exactly, though "%0.3f" would show three decimals. Through factor 1.8,
  // 98.6 °F reads back as 37.0 held.
  EXPECT_EQ(temp->text(), "98.6000");  // exactly as stored
  EXPECT_EQ(temp->FormatStr(), "%0.3f");
  EXPECT_EQ(temp->FormatType(), ft_Manual);
  EXPECT_EQ(temp->SigDigs(), 4);
  EXPECT_EQ(temp->UnitsType(), utTemperature);
  EXPECT_EQ(temp->UnitsValue(), 1);
  EXPECT_EQ(temp->UnitsFactor(), 1.8);
  EXPECT_EQ(temp->FormatPrecision(), 3);
  EXPECT_EQ(temp->RangeHi(), 100.0);
  EXPECT_DOUBLE_EQ(temp->GetValue().AsDouble(), 37.0);

  TFmtEdit* press = ui.PressEd;
  EXPECT_EQ(press->text(), "14.7");
  // The format comes from display unit 2, and the value is held in base unit 1.
  EXPECT_EQ(press->FormatStr(), "%0.4f");  // the display unit's format
  EXPECT_EQ(press->UnitsValue(), 2);
  EXPECT_EQ(press->UnitsBase(), 1);
  EXPECT_NEAR(press->GetValue().AsDouble(), 14.7 / 0.0001450376807894691, 1e-6);

  // The properties read back under readable names.
  EXPECT_EQ(temp->property("FormatStr").toString(), "%0.3f");
  EXPECT_EQ(temp->property("UnitsType").value<TFmtEdit::TUnitsTypeProperty>(), TFmtEdit::utTemperature);
  EXPECT_STREQ(QMetaEnum::fromType<TFmtEdit::TFormatTypeProperty>().valueToKey(temp->property("FormatType").toInt()),
               "ft_Manual");
  // Setting the property by name changes the display unit and reformats the shown text.
  EXPECT_TRUE(press->setProperty("UnitsValue", 0));
  EXPECT_EQ(press->text(), "101.353");  // kPa

  // A promoted QLineEdit in Designer sets them as plain (dynamic) properties.
  TFmtEdit promoted;
  // A name string and a plain integer are both accepted; the integer 3 reads back as ft_Manual.
  EXPECT_TRUE(promoted.setProperty("UnitsType", "utTemperature"));
  EXPECT_TRUE(promoted.setProperty("FormatType", 3));
  EXPECT_TRUE(promoted.setProperty("FormatStr", "%0.2f"));
  EXPECT_EQ(promoted.UnitsType(), utTemperature);
  EXPECT_EQ(promoted.FormatType(), ft_Manual);
  EXPECT_EQ(promoted.FormatStr(), "%0.2f");
}

}  // namespace
