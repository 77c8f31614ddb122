// The editor window's menus and keys: what each action and key is bound to,
// and the commands of the edit, search, view, print and help menus, with the
// dialogs they show. The file commands are QzIniPadFiles.cpp's.
#include "support/QzIniPad.h"

#include <Qsci/qscilexerproperties.h>
#include <Qsci/qscimacro.h>
#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>
#include <QColorDialog>
#include <QDesktopServices>
#include <QShortcut>
#include <QToolBar>
#include <QUrl>

#include "platform/ui/Dialogs.h"
#include "support/QzIniPadImages.h"
#include "support/QzIniPadPrint.h"
#include "ui_QzIniPad.h"

// Every action handled by the form runs through Dialogs::Guarded. The bind helper does this for
// any method of the form that takes no argument and returns nothing.
void TIniPadForm::SetupActions() {
  QsciScintilla* editor = FUi->SynEdit1;
  auto bind = [this](QAction* action, void (TIniPadForm::*handler)()) {
    connect(action, &QAction::triggered, this, [this, handler] { Dialogs::Guarded([&] { (this->*handler)(); }); });
  };
  bind(FUi->FileOpen1, &TIniPadForm::FileOpen1Execute);
  bind(FUi->FileSave1, &TIniPadForm::FileSave1Execute);
  bind(FUi->FileSaveAs1, &TIniPadForm::FileSaveAs1Execute);
  bind(FUi->FilePrintSetup1, &TIniPadForm::FilePrintSetup1Execute);
  // FilePrint1Execute returns its page count, so it does not fit bind's handler type. A lambda
  // calls it and drops the result.
  connect(FUi->FilePrint1, &QAction::triggered, this, [this] { Dialogs::Guarded([&] { FilePrint1Execute(); }); });
  bind(FUi->FileNew1, &TIniPadForm::FileNew1Execute);
  bind(FUi->Exit1, &TIniPadForm::Exit1Click);
  bind(FUi->SearchFind, &TIniPadForm::SearchFindExecute);
  bind(FUi->SearchReplace, &TIniPadForm::SearchReplaceExecute);
  bind(FUi->Statistics1, &TIniPadForm::Statistics1Click);
  bind(FUi->ColorSelect1, &TIniPadForm::ColorSelect1Execute);
  bind(FUi->BrowseURL1, &TIniPadForm::BrowseURL1Execute);
  // The menu item checks and unchecks itself; LineNumbers1Click does the same.
  connect(FUi->LineNumbers1, &QAction::toggled, this,
          [editor](bool show) { Dialogs::Guarded([&] { ShowLineNumbers(editor, show); }); });
  // While line numbers are shown, ShowLineNumbers runs again each time the number of lines
  // changes.
  connect(editor, &QsciScintilla::linesChanged, this, [this, editor] {
    if (FUi->LineNumbers1->isChecked()) Dialogs::Guarded([&] { ShowLineNumbers(editor, true); });
  });
  // Of the margin, line and modifiers that Scintilla reports, only the line is used. A click in
  // any margin removes the marks of that line.
  connect(editor, &QsciScintilla::marginClicked, this,
          [this](int, int line, Qt::KeyboardModifiers) { Dialogs::Guarded([&] { SynEdit1GutterClick(line); }); });

  // The clipboard, select and undo actions go straight to the editor's slots, without Guarded.
  connect(FUi->EditCut1, &QAction::triggered, editor, &QsciScintilla::cut);
  connect(FUi->EditCopy1, &QAction::triggered, editor, &QsciScintilla::copy);
  connect(FUi->EditPaste1, &QAction::triggered, editor, &QsciScintilla::paste);
  // A lambda is used here because triggered passes its checked flag, false for this action. Passed
  // to selectAll, that flag would clear the selection instead of selecting all.
  connect(FUi->EditSelectAll1, &QAction::triggered, editor, [editor] { editor->selectAll(true); });
  connect(FUi->EditUndo1, &QAction::triggered, editor, &QsciScintilla::undo);
  // Cut and Copy start disabled. From then on they follow copyAvailable, which Scintilla sends as
  // a selection appears or disappears.
  FUi->EditCut1->setEnabled(false);
  FUi->EditCopy1->setEnabled(false);
  connect(editor, &QsciScintilla::copyAvailable, FUi->EditCut1, &QAction::setEnabled);
  connect(editor, &QsciScintilla::copyAvailable, FUi->EditCopy1, &QAction::setEnabled);

  FUi->FileNew1->setIcon(IniPadImage(TIniPadImage::New));
  FUi->FileOpen1->setIcon(IniPadImage(TIniPadImage::Open));
  FUi->FileSave1->setIcon(IniPadImage(TIniPadImage::Save));
  FUi->EditCut1->setIcon(IniPadImage(TIniPadImage::Cut));
  FUi->EditCopy1->setIcon(IniPadImage(TIniPadImage::Copy));
  FUi->EditPaste1->setIcon(IniPadImage(TIniPadImage::Paste));
  // Every tool bar button gets a fixed width of 32 pixels; separators keep their own.
  for (QAction* action : FUi->ToolBar1->actions())
    if (QWidget* button = FUi->ToolBar1->widgetForAction(action); button && !action->isSeparator())
      button->setFixedWidth(32);

  // Both dialogs send Find, but each goes to its own handler, so each search reads its own
  // dialog's text and options.
  connect(FFindDialog, &TFindDialog::Find, this, [this] { Dialogs::Guarded([&] { FindDialog1Find(); }); });
  connect(FReplaceDialog, &TFindDialog::Find, this, [this] { Dialogs::Guarded([&] { ReplaceDialog1Find(); }); });
  connect(FReplaceDialog, &TReplaceDialog::Replace, this,
          [this] { Dialogs::Guarded([&] { ReplaceDialog1Replace(); }); });
}

// Keys of the editor that no menu shows.
void TIniPadForm::SetupKeys() {
  // The shortcuts belong to the editor and use WidgetWithChildrenShortcut. They fire only while
  // the focus is in the editor, and they last as long as the editor does.
  QsciScintilla* editor = FUi->SynEdit1;
  auto key = [this, editor](QKeyCombination keys, auto handler) {
    auto* shortcut = new QShortcut(QKeySequence(keys), editor);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [handler] { Dialogs::Guarded(handler); });
  };
  key(Qt::CTRL | Qt::SHIFT | Qt::Key_R, [this] { ToggleMacroRecording(); });
  key(Qt::CTRL | Qt::SHIFT | Qt::Key_P, [this] { PlayMacro(); });
  // Qt::Key_0 to Key_9 are consecutive. So for bookmark 3, Ctrl+Shift+3 sets or clears it and
  // Ctrl+3 jumps to it.
  for (int number = 0; number < BookmarkCount; ++number) {
    const auto digit = static_cast<Qt::Key>(Qt::Key_0 + number);
    key(Qt::CTRL | Qt::SHIFT | digit, [this, number] { ToggleBookmark(number); });
    key(Qt::CTRL | digit, [this, number] { GotoBookmark(number); });
  }
}

// Only frFindNext is removed. For example, frDown | frFindNext | frMatchCase becomes frDown |
// frMatchCase.
TFindOptions TIniPadForm::SearchOptionsOf(const TFindDialog& dialog) {
  // Which button was pressed is the handler's to know, not the search's.
  return dialog.Options() & (frDown | frMatchCase | frWholeWord | frReplace | frReplaceAll);
}

void TIniPadForm::Exit1Click() { close(); }

// The printer is made on first use by printing or print setup. It is kept in FPrinter, so choices
// made in setup carry over to later prints.
QsciPrinter* TIniPadForm::SynEditPrint1() {
  if (!FPrinter) FPrinter = MakeTextPrinter();
  return FPrinter.get();
}

// The file name becomes the title printed in each page's header.
int TIniPadForm::FilePrint1Execute() { return PrintText(FUi->SynEdit1, *SynEditPrint1(), FileName); }

void TIniPadForm::ColorSelect1Accept(const QColor& color) { SetEditorPaper(FUi->SynEdit1, FHighlighter, color); }

void TIniPadForm::SynEdit1GutterClick(int line) { RemoveMarks(FUi->SynEdit1, line); }

void TIniPadForm::Statistics1Click() {
  Dialogs::MessageBox(QStringLiteral("Line Count: %1").arg(TextLineCount(FUi->SynEdit1)),
                      Dialogs::TMsgKind::mkInformation, Dialogs::TMsgButtons::mbOK, this);
}

// Toggling the action sends toggled, which reaches the connection that shows or hides the numbers.
void TIniPadForm::LineNumbers1Click() { FUi->LineNumbers1->toggle(); }

void TIniPadForm::SearchFindExecute() {
  // An empty find text is taken from the replace dialog, and the other way round, so both dialogs
  // open on the last text searched.
  if (FFindDialog->FindText().isEmpty()) FFindDialog->SetFindText(FReplaceDialog->FindText());
  FFindDialog->Execute();
}

void TIniPadForm::SearchReplaceExecute() {
  if (FReplaceDialog->FindText().isEmpty()) FReplaceDialog->SetFindText(FFindDialog->FindText());
  FReplaceDialog->Execute();
}

void TIniPadForm::FindDialog1Find() {
  // The search text is also passed as the replacement. SearchReplace changes the text only when
  // the options hold frReplace or frReplaceAll.
  SearchReplace(FUi->SynEdit1, FFindDialog->FindText(), FFindDialog->FindText(), SearchOptionsOf(*FFindDialog));
}

void TIniPadForm::ReplaceDialog1Find() {
  SearchReplace(FUi->SynEdit1, FReplaceDialog->FindText(), FReplaceDialog->FindText(),
                SearchOptionsOf(*FReplaceDialog));
}

void TIniPadForm::ReplaceDialog1Replace() {
  SearchReplace(FUi->SynEdit1, FReplaceDialog->FindText(), FReplaceDialog->ReplaceText(),
                SearchOptionsOf(*FReplaceDialog));
}

void TIniPadForm::FilePrintSetup1Execute() { ExecutePrintSetupDialog(); }

void TIniPadForm::ColorSelect1Execute() {
  // The dialog opens on the paper colour of the lexer's default style.
  QColor color = FHighlighter->paper(QsciLexerProperties::Default);
  if (ExecuteColorDialog(color)) ColorSelect1Accept(color);
}

void TIniPadForm::BrowseURL1Execute() {
  // An empty address does nothing. fromUserInput also accepts text typed without a scheme.
  if (!FBrowseUrl.isEmpty()) OpenUrl(QUrl::fromUserInput(FBrowseUrl));
}

// The leading :: calls the free function of the same name, not this member, which would call
// itself.
void TIniPadForm::ToggleBookmark(int number) { ::ToggleBookmark(FUi->SynEdit1, number); }

void TIniPadForm::GotoBookmark(int number) { ::GotoBookmark(FUi->SynEdit1, number); }

void TIniPadForm::ToggleMacroRecording() {
  // The recorder is started or stopped before FRecording flips, so the flag always says which call
  // comes next.
  if (FRecording)
    FMacroRecorder->endRecording();
  else
    FMacroRecorder->startRecording();
  FRecording = !FRecording;
}

void TIniPadForm::PlayMacro() {
  // While recording, playing is refused with a beep.
  if (FRecording) {
    Dialogs::Beep();
    return;
  }
  FMacroRecorder->play();
}

bool TIniPadForm::ExecuteColorDialog(QColor& color) {
  // getColor returns an invalid colour when the dialog is cancelled, and color is then left as it
  // was.
  const QColor chosen = QColorDialog::getColor(color, this, tr("Color"));
  if (!chosen.isValid()) return false;
  color = chosen;
  return true;
}

bool TIniPadForm::ExecutePrintSetupDialog() { return ExecutePrintSetup(*SynEditPrint1(), this); }

void TIniPadForm::OpenUrl(const QUrl& url) {
  // A beep is the only sign that the desktop could not open the address.
  if (!QDesktopServices::openUrl(url)) Dialogs::Beep();
}
