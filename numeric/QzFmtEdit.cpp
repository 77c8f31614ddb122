#include "numeric/QzFmtEdit.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QStringList>
#include <QTextBoundaryFinder>

#include "platform/sysutils/Windows1252Qt.h"
#include "platform/ui/Dialogs.h"

namespace {

std::u16string_view Utf16(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// Whether the single-byte core holds the text without a "?".
bool IsCoreText(const QString& text) { return QStringFromWindows1252(QStringToWindows1252(text)) == text; }

// ---------------------------------------------------------------------------
// Whole characters (grapheme clusters): a surrogate pair or a base letter
// with its combining marks is one character to insert, delete or count.
// ---------------------------------------------------------------------------

int PreviousBoundary(const QString& text, int pos) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(pos);
  const qsizetype previous = finder.toPreviousBoundary();
  return previous < 0 ? 0 : static_cast<int>(previous);
}

int SnapBack(const QString& text, int pos) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(pos);
  return finder.isAtBoundary() ? pos : PreviousBoundary(text, pos);
}

int SnapForward(const QString& text, int pos) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(pos);
  if (finder.isAtBoundary()) return pos;
  const qsizetype next = finder.toNextBoundary();
  return next < 0 ? static_cast<int>(text.size()) : static_cast<int>(next);
}

int CharacterCount(const QString& text, int start, int end) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(start);
  int count = 0;
  for (qsizetype pos = start; pos >= 0 && pos < end; pos = finder.toNextBoundary()) ++count;
  return count;
}

QStringList SplitCharacters(const QString& text) {
  QStringList result;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
    result << text.mid(start, next - start);
    start = next;
  }
  return result;
}

// Text that the user typed, as opposed to a shortcut or a control key (those
// go to QLineEdit: copy, cut, paste, undo, select all, Delete, navigation).
// Ctrl together with Alt is AltGr on some keyboards and types.
bool IsTypedText(const QKeyEvent& e) {
  const QString text = e.text();
  if (text.isEmpty()) return false;
  const Qt::KeyboardModifiers mods = e.modifiers();
  const bool ctrl = mods.testFlag(Qt::ControlModifier), alt = mods.testFlag(Qt::AltModifier);
  if (mods.testFlag(Qt::MetaModifier) || ctrl != alt) return false;
  for (const QChar c : text)
    if (c.category() == QChar::Other_Control) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// QzCustomEdit
// ---------------------------------------------------------------------------

QzCustomEdit::QzCustomEdit(QWidget* parent) : QLineEdit(parent) { SetText(QStringLiteral("0.0")); }

QzCustomEdit::~QzCustomEdit() { FUnitsLabel = nullptr; }

void QzCustomEdit::SetText(const QString& text) {
  QLineEdit::setText(text);
  if (!text.isEmpty()) DesignApply(false);
}

void QzCustomEdit::DesignApply(bool withUnits) {
  if (!FDesignMode || FLoading) return;
  if (withUnits && UnitsType() != utNone) UpdateUnits();
  ApplyText(text());
}

void QzCustomEdit::SetFormatStr(const std::string& formatStr) {
  FPolicy.SetFormatStr(formatStr);
  if (formatStr == "%S" && text() == QLatin1String("0.0")) QLineEdit::setText(QString());
  if (!formatStr.empty()) DesignApply(true);
}

void QzCustomEdit::SetFormatType(TFormatType formatType) {
  FPolicy.SetFormatType(formatType);
  DesignApply(true);
}

void QzCustomEdit::SetSigDigs(int32_t sigDigs) {
  FPolicy.SetSigDigs(sigDigs);
  DesignApply(true);
}

void QzCustomEdit::SetUnitsType(TUnitsType unitsType) {
  FPolicy.SetUnitsType(unitsType);
  UpdateUnits();
}

void QzCustomEdit::SetUnitsBase(int32_t index) {
  FPolicy.SetUnitsBase(index);
  UpdateUnits();
}

void QzCustomEdit::SetUnitsValue(int32_t index) {
  FPolicy.SetUnitsValue(index);
  UpdateUnits();
}

void QzCustomEdit::SetUnitsLabel(QLabel* label) {
  // A unit goes with a number: a text format would never show it.
  if (IsTextFormat(FormatStr())) FPolicy.SetFormatStr("%0.1f");
  FUnitsLabel = label;
}

void QzCustomEdit::UpdateUnits() {
  const std::optional<TUnitsShown> shown = FPolicy.UpdateUnits(QStringToWindows1252(text()));
  if (!shown) return;
  if (FUnitsLabel) FUnitsLabel->setText(QStringFromWindows1252(shown->UnitsText));
  QLineEdit::setText(QStringFromWindows1252(shown->Shown));
}

FieldValue QzCustomEdit::GetValue() const { return FPolicy.GetValue(QStringToWindows1252(text())); }

void QzCustomEdit::SetValue(const FieldValue& value) {
  QLineEdit::setText(QStringFromWindows1252(FPolicy.ShownText(value)));
}

bool QzCustomEdit::ApplyText(const QString& text) {
  const TAppliedText applied = FPolicy.ApplyText(QStringToWindows1252(text));
  // A character the single-byte core cannot hold stays as typed rather than
  // turning into "?".
  if (applied.Shown && IsCoreText(text)) ShowText(QStringFromWindows1252(*applied.Shown));
  if (applied.Modified) SetModified(true);
  return applied.InRange;
}

void QzCustomEdit::ShowText(const QString& text) {
  if (text != this->text()) QLineEdit::setText(text);
}

void QzCustomEdit::CommitEdit() {
  if (!Modified() || ApplyText(text())) return;
  if (!FDesignMode) {
    TakeFocusBack();
    SetModified(true);
  }
  SignalInvalid();
}

void QzCustomEdit::TakeFocusBack() {
  if (FInFocusOut)
    FRetakeFocus = true;  // after QLineEdit has seen the focus go
  else if (!hasFocus())
    setFocus(Qt::OtherFocusReason);
}

void QzCustomEdit::RevertEdit() {
  if (!Modified()) return;
  ShowText(FSavedText);
  SetModified(false);
}

void QzCustomEdit::SignalInvalid() { Dialogs::Beep(); }

void QzCustomEdit::Assign(const QzCustomEdit& source) {
  if (&source == this) return;
  FPolicy.AssignFormat(source.FPolicy);
  SetText(source.text());
}

bool QzCustomEdit::IsValidChar(const QString& ch) {
  SetModified(true);
  return FPolicy.IsValidChar(Utf16(ch));
}

void QzCustomEdit::DoInputChar(const QString& ch) {
  if (ch == QLatin1String("\x1b")) {
    RevertEdit();
    return;
  }
  if (!CanEdit() || isReadOnly()) return;
  if (ch == QLatin1String("\b")) {
    SetModified(true);  // the deletion itself happened on key down
    return;
  }
  if (ch == QLatin1String("\r")) {
    CommitEdit();
    return;
  }
  // Two or more selected characters go even when the typed one is refused;
  // a single selected one is left for the typed character to replace.
  if (hasSelectedText() && CharacterCount(text(), selectionStart(), selectionEnd()) > 1) {
    const int start = SnapBack(text(), selectionStart());
    DeleteSelection();
    SetModified(true);
    setCursorPosition(start);
  }
  if (!IsValidChar(ch)) {
    SignalInvalid();
    return;
  }
  insert(ch);
}

void QzCustomEdit::DeleteSelection() {
  if (isReadOnly() || !hasSelectedText()) return;
  QString shown = text();
  // A selection set by program may split a character: take all of it.
  const int start = SnapBack(shown, selectionStart());
  const int end = SnapForward(shown, selectionEnd());
  shown.remove(start, end - start);
  QLineEdit::setText(shown);
}

void QzCustomEdit::BackspaceDown() {
  if (!CanEdit() || isReadOnly()) return;
  const int start = hasSelectedText() ? selectionStart() : cursorPosition();
  if (start <= 0) return;
  QString shown = text();
  const int previous = PreviousBoundary(shown, start);
  shown.remove(previous, start - previous);
  QLineEdit::setText(shown);
  setCursorPosition(previous);
}

bool QzCustomEdit::event(QEvent* e) {
  // Escape reverts a modified field: claim it before a dialog or a shortcut
  // takes it; a field without changes leaves it to them.
  if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape && Modified()) {
    e->accept();
    return true;
  }
  return QLineEdit::event(e);
}

void QzCustomEdit::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Backspace:
      // Handled here and never by QLineEdit's native editing.
      BackspaceDown();
      DoInputChar(QStringLiteral("\b"));
      e->accept();
      return;
    case Qt::Key_Escape:
      if (!Modified()) {
        e->ignore();  // on to the dialog
        return;
      }
      DoInputChar(QStringLiteral("\x1b"));
      e->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      DoInputChar(QStringLiteral("\r"));
      e->accept();
      return;
    default: break;
  }
  if (!IsTypedText(*e)) {
    // Alt or Meta with a character types nothing here: it is left to shortcuts
    // and mnemonics, never inserted unfiltered.
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (!e->text().isEmpty() && !mods.testFlag(Qt::ControlModifier) &&
        (mods.testFlag(Qt::AltModifier) || mods.testFlag(Qt::MetaModifier))) {
      e->ignore();
      return;
    }
    QLineEdit::keyPressEvent(e);
    return;
  }
  for (const QString& ch : SplitCharacters(e->text())) DoInputChar(ch);
  e->accept();
}

void QzCustomEdit::inputMethodEvent(QInputMethodEvent* e) {
  // Committed input goes through the same filter as typed keys; the
  // composition (preedit) stays QLineEdit's.
  const QString commit = e->commitString();
  if (commit.isEmpty() || e->replacementLength() != 0) {
    QLineEdit::inputMethodEvent(e);
    return;
  }
  QInputMethodEvent composition(e->preeditString(), e->attributes());
  QLineEdit::inputMethodEvent(&composition);
  for (const QString& ch : SplitCharacters(commit)) DoInputChar(ch);
  e->accept();
}

void QzCustomEdit::focusInEvent(QFocusEvent* e) {
  // Back from another window or a popup, or taking the focus back after a
  // failed commit: still the same visit, with its SavedText and Modified.
  if (FEntered) {
    QLineEdit::focusInEvent(e);
    return;
  }
  FSavedText = text();
  QLineEdit::focusInEvent(e);
  SetModified(false);
  FSavedText = text();
  FEntered = true;
}

void QzCustomEdit::focusOutEvent(QFocusEvent* e) {
  const Qt::FocusReason reason = e->reason();
  // Another window, a popup (the context menu) or the menu bar taking the
  // focus is no leaving; nor is a focus-out without a visit.
  if (!FEntered || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
      reason == Qt::MenuBarFocusReason) {
    QLineEdit::focusOutEvent(e);
    return;
  }
  FInFocusOut = true;
  FRetakeFocus = false;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FInFocusOut};
  CommitEdit();
  FInFocusOut = false;
  QLineEdit::focusOutEvent(e);
  FEntered = false;
  if (FRetakeFocus) {
    FRetakeFocus = false;
    FEntered = true;  // so that focusInEvent keeps SavedText and Modified
    if (isVisible() && isEnabled()) setFocus(Qt::OtherFocusReason);
    FEntered = hasFocus();
    if (FEntered) {
      selectAll();
      SetModified(true);
    }
  }
  emit Exit();
}

// ---------------------------------------------------------------------------
// TFmtEdit
// ---------------------------------------------------------------------------

QString TFmtEdit::formatStr() const { return QStringFromWindows1252(FormatStr()); }

void TFmtEdit::setFormatStr(const QString& formatStr) { SetFormatStr(QStringToWindows1252(formatStr)); }
