/*
 * Configures a QScintilla editor for INI-style text and wraps the Scintilla messages the window
 * uses. Text goes in and out as raw UTF-8 bytes through the editor's own buffer, and line ends and
 * undo history are set directly by message. Markers serve both as bookmarks 0..9 and as plain
 * marks above them, and marker BookmarkCount is drawn as a circle. A character-added handler trims
 * trailing blanks from the line that a newly typed line break has just finished.
 */
#include "support/QzIniPadEditor.h"

#include <Qsci/qscilexerproperties.h>
#include <Qsci/qsciscintilla.h>
#include <QColor>

#include <algorithm>

#include "support/QzIniPadImages.h"

namespace {

using Sci = QsciScintillaBase;

// Trailing blanks of a line go when a line break ends it.
void DropTrailingBlanksOfPreviousLine(QsciScintilla* editor) {
  // The handler runs after the break is inserted, so the caret is already on the new line and the
  // finished line is line - 1.
  int line = 0, index = 0;
  editor->getCursorPosition(&line, &index);
  if (line == 0) return;
  const long start = editor->SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line - 1));
  const long end = editor->SendScintilla(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line - 1));
  long trimmed = end;
  // Walks back from the line end over spaces and tabs only. For example, "key=1  \t" (8
  // characters) ends with trimmed 5 after start, and 3 characters are deleted.
  while (trimmed > start) {
    const long ch = editor->SendScintilla(Sci::SCI_GETCHARAT, static_cast<unsigned long>(trimmed - 1));
    if (ch != ' ' && ch != '\t') break;
    --trimmed;
  }
  if (trimmed < end) editor->SendScintilla(Sci::SCI_DELETERANGE, static_cast<unsigned long>(trimmed), end - trimmed);
}

}  // namespace

void SetupIniEditor(QsciScintilla* editor, QsciLexerProperties* highlighter) {
  // UTF-8 mode is what lets SetEditorText and EditorText exchange UTF-8 bytes with the editor
  // directly.
  editor->setUtf8(true);

  const QFont font = DesignFont(QStringLiteral("Liberation Mono"), 13, QFont::Monospace);
  highlighter->setDefaultFont(font);
  // Style -1 applies the font to every style, not just the default.
  highlighter->setFont(font, -1);
  highlighter->setDefaultPaper(Qt::white);
  highlighter->setPaper(Qt::white, -1);
  highlighter->setColor(Qt::white, QsciLexerProperties::Section);
  // Section names are white on blue. SetEditorPaper later skips Section so that this band survives
  // a background change.
  highlighter->setPaper(QColor(0, 128, 255), QsciLexerProperties::Section);
  highlighter->setColor(QColor(128, 0, 0), QsciLexerProperties::Key);
  // The text after the assignment is the value; it carries the lexer's default style.
  highlighter->setColor(QColor(0, 115, 170), QsciLexerProperties::Default);
  editor->setLexer(highlighter);

  editor->setAutoIndent(true);
  editor->setIndentationsUseTabs(false);
  editor->setTabWidth(8);
  editor->setTabIndents(true);
  editor->setBackspaceUnindents(true);
  // Virtual space lets the caret and rectangular selections go past line ends, and Alt plus drag
  // makes the rectangular selection.
  editor->SendScintilla(Sci::SCI_SETVIRTUALSPACEOPTIONS, Sci::SCVS_USERACCESSIBLE | Sci::SCVS_RECTANGULARSELECTION);
  editor->SendScintilla(Sci::SCI_SETRECTANGULARSELECTIONMODIFIER, Sci::SCMOD_ALT);
  // The scroll width grows to fit the widest line shown, so horizontal scrolling can reach long
  // lines.
  editor->SendScintilla(Sci::SCI_SETSCROLLWIDTHTRACKING, 1L);
  editor->setCaretLineVisible(false);
  QObject::connect(editor, &QsciScintillaBase::SCN_CHARADDED, editor, [editor](int ch) {
    if (ch == '\n' || ch == '\r') DropTrailingBlanksOfPreviousLine(editor);
  });

  // Margin 0: line numbers, hidden at start; margin 1: bookmarks and marks.
  editor->setMarginsFont(DesignFont(QStringLiteral("Liberation Mono"), 11, QFont::Monospace));
  editor->setMarginLineNumbers(0, true);
  // Width 0 hides the line-number margin, and ShowLineNumbers sizes it when it is shown.
  editor->setMarginWidth(0, 0);
  editor->setMarginWidth(1, 18);
  editor->setMarginSensitivity(0, true);
  editor->setMarginSensitivity(1, true);
  // Marker numbers equal bookmark numbers, so bit n of markersAtLine is bookmark n.
  for (int number = 0; number < BookmarkCount; ++number) editor->markerDefine(BookmarkImage(number), number);
  editor->markerDefine(QsciScintilla::Circle, BookmarkCount);
}

void SetEditorText(QsciScintilla* editor, const QByteArray& utf8) {
  // Undo collection is off while the text is set, and the undo buffer is emptied afterwards, so a
  // load cannot be undone back into the previous document.
  editor->SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 0L);
  editor->SendScintilla(Sci::SCI_SETTEXT, utf8.constData());
  editor->SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 1L);
  editor->SendScintilla(Sci::SCI_EMPTYUNDOBUFFER);
  editor->SendScintilla(Sci::SCI_GOTOPOS, 0L);
}

QByteArray EditorText(const QsciScintilla* editor) {
  const long length = editor->SendScintilla(Sci::SCI_GETLENGTH);
  // Reads Scintilla's own contiguous buffer, and the QByteArray copies length bytes from it at
  // once.
  const auto* text = static_cast<const char*>(editor->SendScintillaPtrResult(Sci::SCI_GETCHARACTERPOINTER));
  return QByteArray(text, length);
}

void SetEditorLineEnds(QsciScintilla* editor, TLineEnds lineEnds) {
  // Starts as LF, which leLf keeps.
  long mode = Sci::SC_EOL_LF;
  switch (lineEnds) {
    case TLineEnds::leCrLf: mode = Sci::SC_EOL_CRLF; break;
    case TLineEnds::leCr: mode = Sci::SC_EOL_CR; break;
    case TLineEnds::leLf: break;
  }
  editor->SendScintilla(Sci::SCI_SETEOLMODE, mode);
}

void ClearEditor(QsciScintilla* editor) {
  editor->clear();
  editor->markerDeleteAll();
  editor->SendScintilla(Sci::SCI_EMPTYUNDOBUFFER);
}

void SetEditorPaper(QsciScintilla* editor, QsciLexerProperties* highlighter, const QColor& color) {
  // Walks styles 0 to Key and skips Section, so the section band keeps its blue paper.
  for (int style = 0; style <= QsciLexerProperties::Key; ++style)
    if (style != QsciLexerProperties::Section) highlighter->setPaper(color, style);
  highlighter->setDefaultPaper(color);
  editor->setPaper(color);
}

int TextLineCount(QsciScintilla* editor) {
  const long length = editor->SendScintilla(Sci::SCI_GETLENGTH);
  if (length == 0) return 0;
  const long lines = editor->SendScintilla(Sci::SCI_GETLINECOUNT);
  // A trailing line break makes Scintilla count one more empty line, which is dropped here.
  // "a\nb\n" has 3 Scintilla lines but counts 2, "a\nb" counts 2, and the empty text counts 0.
  const long last = editor->SendScintilla(Sci::SCI_GETCHARAT, length - 1);
  return static_cast<int>(last == '\n' || last == '\r' ? lines - 1 : lines);
}

void ShowLineNumbers(QsciScintilla* editor, bool show) {
  if (!show) {
    editor->setMarginWidth(0, 0);
    return;
  }
  // The width is measured by a string of nines: at least three digits plus one spare. For example,
  // 42 lines gives "9999" and 12345 lines gives "999999".
  const int digits = static_cast<int>(QString::number(editor->lines()).size());
  editor->setMarginWidth(0, QString(std::max(digits, 3) + 1, QLatin1Char('9')));
}

void ToggleBookmark(QsciScintilla* editor, int number) {
  int line = 0, index = 0;
  editor->getCursorPosition(&line, &index);
  // The bookmark's bit on the caret's line decides. If it is set there, it is cleared. Otherwise
  // markerDeleteAll removes it from any other line before it is added here, which keeps it on one
  // line at most.
  const bool here = editor->markersAtLine(line) & (1 << number);
  editor->markerDeleteAll(number);
  if (!here) editor->markerAdd(line, number);
}

void GotoBookmark(QsciScintilla* editor, int number) {
  const int line = editor->markerFindNext(0, 1 << number);
  if (line >= 0) editor->setCursorPosition(line, 0);
}

void RemoveMarks(QsciScintilla* editor, int line) {
  const unsigned long marks = static_cast<unsigned long>(editor->markersAtLine(line));
  // Bits from BookmarkCount up to 31 are plain marks, and bookmark bits 0..9 are left alone.
  for (int marker = BookmarkCount; marker < 32; ++marker)
    if (marks & (1UL << marker)) editor->markerDelete(line, marker);
}
