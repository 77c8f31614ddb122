// QzCustomEdit's input: typed keys and committed input-method text go through
// the field's character filter one whole character at a time; Backspace,
// Escape and Enter are the field's own keys, and shortcuts stay QLineEdit's.
#include "numeric/QzFmtEdit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace {

std::u16string_view Utf16(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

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
