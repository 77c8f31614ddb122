#pragma once
// The editor window's search and replace, and the one set of options that the
// find and replace dialogs set and the search takes.
#include <QString>

class QsciScintilla;

// frFindNext, frReplace and frReplaceAll tell which button of a dialog was
// pressed last; each press clears the other two. Without frDown a search runs
// backwards.
enum TFindOption : unsigned {
  frDown = 0x1,
  frFindNext = 0x2,
  frMatchCase = 0x4,
  frWholeWord = 0x8,
  frReplace = 0x10,
  frReplaceAll = 0x20,
};
using TFindOptions = unsigned;

// The editor's search: from the caret to the end of the text (without frDown:
// to its start), without wrapping. The first match is selected with the caret
// past it (backwards: at its start); with frReplace it is replaced instead and
// the search stops; with frReplaceAll every match in that range is replaced,
// as one undo step. Returns the number of matches; none changes nothing.
int SearchReplace(QsciScintilla* editor, const QString& search, const QString& replace, TFindOptions options);
