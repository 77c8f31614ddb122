/*
 * Runs find and replace through Scintilla's target range. It sets the case and whole-word flags,
 * sets a target from a start position toward the end of the text, or toward its start when
 * searching backwards, and searches in it. A match moves the selection or the caret, is replaced,
 * or, for replace all, starts a loop that continues from the end of each replacement, all inside
 * one undo action.
 */
#include "support/QzIniPadSearch.h"

#include <Qsci/qsciscintilla.h>
#include <QByteArray>

int SearchReplace(QsciScintilla* editor, const QString& search, const QString& replace, TFindOptions options) {
  using Sci = QsciScintillaBase;
  // An empty search text finds nothing and changes nothing.
  if (search.isEmpty()) return 0;
  const QByteArray what = search.toUtf8();
  const QByteArray with = replace.toUtf8();
  const bool backwards = !(options & frDown);
  editor->SendScintilla(Sci::SCI_SETSEARCHFLAGS, (options & frMatchCase ? Sci::SCFIND_MATCHCASE : 0) |
                                                     (options & frWholeWord ? Sci::SCFIND_WHOLEWORD : 0));
  // A backward search has its target run from the caret down to the start.
  auto findFrom = [&](long from) {
    editor->SendScintilla(Sci::SCI_SETTARGETSTART, from);
    // A target end of 0, below its start, makes Scintilla search backwards.
    editor->SendScintilla(Sci::SCI_SETTARGETEND, backwards ? 0L : editor->SendScintilla(Sci::SCI_GETLENGTH));
    return editor->SendScintilla(Sci::SCI_SEARCHINTARGET, static_cast<uintptr_t>(what.size()), what.constData());
  };
  auto targetStart = [&] { return editor->SendScintilla(Sci::SCI_GETTARGETSTART); };
  auto targetEnd = [&] { return editor->SendScintilla(Sci::SCI_GETTARGETEND); };
  auto replaceTarget = [&] {
    editor->SendScintilla(Sci::SCI_REPLACETARGET, static_cast<uintptr_t>(with.size()), with.constData());
  };

  // No match from the caret returns 0 before any text, selection or caret is touched.
  if (findFrom(editor->SendScintilla(Sci::SCI_GETCURRENTPOS)) < 0) return 0;
  if (options & frReplaceAll) {
    int count = 0;
    long caret = 0;
    editor->beginUndoAction();
    do {
      replaceTarget();
      ++count;
      // The next search starts past the replacement, or before it when searching backwards, so
      // replaced text is never searched again.
      caret = backwards ? targetStart() : targetEnd();
    } while (findFrom(caret) >= 0);
    editor->endUndoAction();
    editor->SendScintilla(Sci::SCI_GOTOPOS, caret);
    return count;
  }
  if (options & frReplace) {
    replaceTarget();
    editor->SendScintilla(Sci::SCI_GOTOPOS, backwards ? targetStart() : targetEnd());
  } else if (backwards) {
    // SCI_SETSEL takes anchor then caret, so a backward match leaves the caret at its start.
    editor->SendScintilla(Sci::SCI_SETSEL, targetEnd(), targetStart());
  } else {
    editor->SendScintilla(Sci::SCI_SETSEL, targetStart(), targetEnd());
  }
  return 1;
}
