#pragma once
// The editor control of the editor window as its design sets it up, and what
// the window does with it: the text as UTF-8 bytes, line counting, line
// numbers, bookmarks and marks.
#include <QByteArray>

#include "support/QzIniPadText.h"

class QColor;
class QsciLexerProperties;
class QsciScintilla;

// Markers 0..9 of the editor are the bookmarks 0..9; any other marker is a
// plain mark, which a click in the gutter removes.
constexpr int BookmarkCount = 10;

// Fonts, INI colours, indenting, column selection with Alt, trailing blanks
// dropped at each line break, the gutter with hidden line numbers and the
// bookmark pictures. The highlighter becomes the editor's.
void SetupIniEditor(QsciScintilla* editor, QsciLexerProperties* highlighter);

// Replaces the text, which is then no step to undo, and puts the caret at its start.
void SetEditorText(QsciScintilla* editor, const QByteArray& utf8);
QByteArray EditorText(const QsciScintilla* editor);
// The line ends that Return types.
void SetEditorLineEnds(QsciScintilla* editor, TLineEnds lineEnds);
// Clears text, marks, bookmarks and the undo history.
void ClearEditor(QsciScintilla* editor);
// The background of the text; section names keep their own colours.
void SetEditorPaper(QsciScintilla* editor, QsciLexerProperties* highlighter, const QColor& color);

// The number of lines of a text, as a list of lines counts them: a final line
// break starts no further line, and an empty text has none.
int TextLineCount(QsciScintilla* editor);
// Shows or hides the gutter's line numbers, wide enough for every line.
void ShowLineNumbers(QsciScintilla* editor, bool show);

// Sets or clears bookmark number on the caret's line; a bookmark is on one line at most.
void ToggleBookmark(QsciScintilla* editor, int number);
// Moves the caret to the start of the bookmark's line, if it is set.
void GotoBookmark(QsciScintilla* editor, int number);
// Removes every mark of the line that is not a bookmark.
void RemoveMarks(QsciScintilla* editor, int line);
