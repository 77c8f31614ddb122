#include "support/QzIniPad.h"

#include <Qsci/qscilexerproperties.h>
#include <Qsci/qscimacro.h>
#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QSaveFile>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include "platform/ui/Dialogs.h"
#include "support/QzIniPadImages.h"
#include "support/QzIniPadPrint.h"
#include "support/QzRegistry.h"
#include "support/QzVerInfo.h"
#include "ui_QzIniPad.h"

namespace {

QString FolderOf(const QString& path) { return path.isEmpty() ? QString() : QFileInfo(path).absolutePath(); }

std::string FileText(const QString& fileName) { return "\"" + QStringToWindows1252(fileName) + "\""; }

}  // namespace

QString CommandLineFileName(const QStringList& arguments) {
  const QString joined = arguments.join(QLatin1Char(' '));
  if (joined.isEmpty()) return QString();
  return QDir::cleanPath(QFileInfo(joined).absoluteFilePath());
}

QString CommandLineFileName() { return CommandLineFileName(QCoreApplication::arguments().mid(1)); }

TIniPadStartup TIniPadStartup::OfProgram() {
  return {QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1)};
}

TIniPadForm::TIniPadForm(QWidget* parent) : TIniPadForm(TIniPadStartup::OfProgram(), parent) {}

TIniPadForm::TIniPadForm(const TIniPadStartup& startup, QWidget* parent)
    : QMainWindow(parent), FUi(std::make_unique<Ui::TIniPadForm>()) {
  FUi->setupUi(this);
  move(294, 205);  // design position, until a stored placement says otherwise
  setWindowIcon(IniPadImage(TIniPadImage::Window));
  SetupStatusBar();

  FFindDialog = new TFindDialog(this);
  FFindDialog->SetOptions(frDown);
  FReplaceDialog = new TReplaceDialog(this);
  FReplaceDialog->SetOptions(frDown | frFindNext);

  FHighlighter = new QsciLexerProperties(this);
  SetupIniEditor(FUi->SynEdit1, FHighlighter);
  FMacroRecorder = new QsciMacro(FUi->SynEdit1);
  // Files dropped on the text are opened; dropped text is left to the editor.
  FUi->SynEdit1->viewport()->installEventFilter(this);
  SetupActions();
  SetupKeys();

  Dialogs::Guarded([&] { FormCreate(startup); });
}

TIniPadForm::~TIniPadForm() = default;

QsciScintilla* TIniPadForm::SynEdit1() const { return FUi->SynEdit1; }

QsciPrinter* TIniPadForm::SynEditPrint1() {
  if (!FPrinter) FPrinter = MakeTextPrinter();
  return FPrinter.get();
}

void TIniPadForm::SetupStatusBar() {
  FStatusPanel0 = new QLabel(tr("Ready.."), this);
  FStatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
  FStatusPanel0->setFixedWidth(120);
  FStatusPanel1 = new QLabel(this);
  FStatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
  FStatusPanel1->setFixedWidth(50);
  for (QLabel* panel : {FStatusPanel0, FStatusPanel1}) {
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusBar()->addWidget(panel);
  }
}

void TIniPadForm::SetupActions() {
  QsciScintilla* editor = FUi->SynEdit1;
  auto bind = [this](QAction* action, void (TIniPadForm::*handler)()) {
    connect(action, &QAction::triggered, this, [this, handler] { Dialogs::Guarded([&] { (this->*handler)(); }); });
  };
  bind(FUi->FileOpen1, &TIniPadForm::FileOpen1Execute);
  bind(FUi->FileSave1, &TIniPadForm::FileSave1Execute);
  bind(FUi->FileSaveAs1, &TIniPadForm::FileSaveAs1Execute);
  bind(FUi->FilePrintSetup1, &TIniPadForm::FilePrintSetup1Execute);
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
  connect(editor, &QsciScintilla::linesChanged, this, [this, editor] {
    if (FUi->LineNumbers1->isChecked()) Dialogs::Guarded([&] { ShowLineNumbers(editor, true); });
  });
  connect(editor, &QsciScintilla::marginClicked, this,
          [this](int, int line, Qt::KeyboardModifiers) { Dialogs::Guarded([&] { SynEdit1GutterClick(line); }); });

  connect(FUi->EditCut1, &QAction::triggered, editor, &QsciScintilla::cut);
  connect(FUi->EditCopy1, &QAction::triggered, editor, &QsciScintilla::copy);
  connect(FUi->EditPaste1, &QAction::triggered, editor, &QsciScintilla::paste);
  connect(FUi->EditSelectAll1, &QAction::triggered, editor, [editor] { editor->selectAll(true); });
  connect(FUi->EditUndo1, &QAction::triggered, editor, &QsciScintilla::undo);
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
  for (QAction* action : FUi->ToolBar1->actions())
    if (QWidget* button = FUi->ToolBar1->widgetForAction(action); button && !action->isSeparator())
      button->setFixedWidth(32);

  connect(FFindDialog, &TFindDialog::Find, this, [this] { Dialogs::Guarded([&] { FindDialog1Find(); }); });
  connect(FReplaceDialog, &TFindDialog::Find, this, [this] { Dialogs::Guarded([&] { ReplaceDialog1Find(); }); });
  connect(FReplaceDialog, &TReplaceDialog::Replace, this,
          [this] { Dialogs::Guarded([&] { ReplaceDialog1Replace(); }); });
}

// Keys of the editor that no menu shows.
void TIniPadForm::SetupKeys() {
  QsciScintilla* editor = FUi->SynEdit1;
  auto key = [this, editor](QKeyCombination keys, auto handler) {
    auto* shortcut = new QShortcut(QKeySequence(keys), editor);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [handler] { Dialogs::Guarded(handler); });
  };
  key(Qt::CTRL | Qt::SHIFT | Qt::Key_R, [this] { ToggleMacroRecording(); });
  key(Qt::CTRL | Qt::SHIFT | Qt::Key_P, [this] { PlayMacro(); });
  for (int number = 0; number < BookmarkCount; ++number) {
    const auto digit = static_cast<Qt::Key>(Qt::Key_0 + number);
    key(Qt::CTRL | Qt::SHIFT | digit, [this, number] { ToggleBookmark(number); });
    key(Qt::CTRL | digit, [this, number] { GotoBookmark(number); });
  }
}

void TIniPadForm::FormCreate(const TIniPadStartup& startup) {
  RestoreFormPlacement(this, false, true);
  setWindowTitle(QStringFromWindows1252(VersionCaption(QFile::encodeName(startup.ExeName).toStdString())));
  // Qt windows have a sizeable border unless told otherwise: nothing to do.
  connect(FUi->SynEdit1, &QsciScintilla::textChanged, this, [this] { Dialogs::Guarded([&] { EditorChange(); }); });
  OpenDialog.InitialDir = FolderOf(startup.ExeName);
  SaveDialog.InitialDir = OpenDialog.InitialDir;
  FBrowseUrl = QStringFromWindows1252(CompanyInfo().Web);
  FileName = CommandLineFileName(startup.Arguments);
  LoadFile();
}

void TIniPadForm::LoadFile() {
  // Folders and devices are no files to load.
  if (FileName.isEmpty() || !QFileInfo(FileName).isFile()) return;
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EFileError("Cannot open file " + FileText(FileName) + ". " + QStringToWindows1252(file.errorString()));
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw EFileError("Cannot read file " + FileText(FileName) + ". " + QStringToWindows1252(file.errorString()));
  TTextFormat format;
  const QByteArray text = DecodeTextFile(bytes, FileName, format);

  SetEditorText(FUi->SynEdit1, text);
  FTextFormat = format;
  SetEditorLineEnds(FUi->SynEdit1, format.LineEnds);
  setWindowTitle(FileName);
  SetModified(false);
}

void TIniPadForm::SaveFile() {
  const QByteArray bytes = EncodeTextFile(EditorText(FUi->SynEdit1), FileName, FTextFormat);
  // Written beside the file and renamed over it only when complete, so a
  // failing write leaves the old file as it was.
  QSaveFile file(FileName);
  if (!file.open(QIODevice::WriteOnly))
    throw EFileError("Cannot create file " + FileText(FileName) + ". " + QStringToWindows1252(file.errorString()));
  if (file.write(bytes) != bytes.size() || !file.commit())
    throw EFileError("Cannot write file " + FileText(FileName) + ". " + QStringToWindows1252(file.errorString()));
  setWindowTitle(FileName);
  SetModified(false);
}

void TIniPadForm::SetModified(bool value) {
  Modified = value;
  FStatusPanel0->setText(value ? tr("Modified...") : tr("Ready..."));
}

void TIniPadForm::SetReadOnly(bool readOnly) {
  FUi->SynEdit1->setReadOnly(readOnly);
  for (QAction* action : {FUi->FileNew1, FUi->FileSave1, FUi->FileSaveAs1}) action->setEnabled(!readOnly);
}

bool TIniPadForm::QuerySave() {
  if (!Modified) return true;
  QString name = QFileInfo(FileName).fileName();
  if (name.isEmpty()) name = QStringLiteral("File");
  switch (Dialogs::MessageBox(name + QStringLiteral(" not saved.\nSave now?"), Dialogs::TMsgKind::mkConfirmation,
                              Dialogs::TMsgButtons::mbYesNoCancel, this)) {
    case Dialogs::TMsgResult::mrYes:
      FileSave1Execute();
      // Without a file name, Save asks for one; cancelling that saves nothing.
      return !Modified;
    case Dialogs::TMsgResult::mrNo: return true;
    default: return false;
  }
}

void TIniPadForm::EditorChange() { SetModified(true); }

TFindOptions TIniPadForm::SearchOptionsOf(const TFindDialog& dialog) {
  // Which button was pressed is the handler's to know, not the search's.
  return dialog.Options() & (frDown | frMatchCase | frWholeWord | frReplace | frReplaceAll);
}

TModalResult TIniPadForm::ShowModal() {
  FModalResult = TModalResult::mrNone;
  setWindowModality(Qt::ApplicationModal);
  // Closed while minimised, or restored so from the store: back in its normal
  // (or maximised) bounds.
  if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  FUi->SynEdit1->setFocus();
  QEventLoop loop;
  FModalLoop = &loop;
  if (isVisible()) loop.exec(QEventLoop::DialogExec);
  FModalLoop = nullptr;
  return FModalResult;
}

void TIniPadForm::FormCloseQuery(bool& canClose) {
  canClose = QuerySave();
  if (!canClose) return;
  // A settings store that cannot be written must not keep the window (and
  // with it the whole program) from closing: report it and close.
  Dialogs::Guarded([&] { SaveFormPlacement(this); });
  FModalResult = TModalResult::mrOk;
}

void TIniPadForm::closeEvent(QCloseEvent* event) {
  // A close question that fails (a save that cannot be written) keeps the window.
  bool canClose = false;
  Dialogs::Guarded([&] {
    bool granted = false;
    FormCloseQuery(granted);
    canClose = granted;
  });
  if (canClose)
    event->accept();
  else
    event->ignore();
}

void TIniPadForm::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  if (event->spontaneous()) return;  // minimised, not closed
  FFindDialog->hide();
  FReplaceDialog->hide();
  if (FModalLoop) FModalLoop->quit();
}

bool TIniPadForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FUi->SynEdit1->viewport()) {
    auto localFiles = [](const QMimeData* data) {
      QStringList files;
      if (data && data->hasUrls())
        for (const QUrl& url : data->urls())
          if (url.isLocalFile()) files << url.toLocalFile();
      return files;
    };
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (localFiles(drag->mimeData()).isEmpty()) break;
        drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = localFiles(drop->mimeData());
        if (files.isEmpty()) break;
        drop->acceptProposedAction();
        Dialogs::Guarded([&] { SynEdit1DropFiles(files); });
        return true;
      }
      default: break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TIniPadForm::Exit1Click() { close(); }

void TIniPadForm::FileOpen1BeforeExecute() {
  OpenDialog.FileName = FileName;
  OpenDialog.InitialDir = FolderOf(FileName);
}

void TIniPadForm::FileOpen1Accept(const QString& path) {
  if (!QuerySave()) return;
  FileName = path;
  OpenDialog.InitialDir = FolderOf(path);
  SaveDialog.FileName = FileName;
  LoadFile();
}

void TIniPadForm::FileSave1Execute() {
  if (FileName.isEmpty())
    FileSaveAs1Execute();
  else
    SaveFile();
}

void TIniPadForm::FileSaveAs1BeforeExecute() {
  SaveDialog.FileName = FileName;
  SaveDialog.InitialDir = FolderOf(FileName);
}

void TIniPadForm::FileSaveAs1Accept(const QString& path) {
  const QString previous = FileName;
  FileName = path;
  SaveDialog.InitialDir = FolderOf(path);
  try {
    SaveFile();
  } catch (...) {
    // Nothing was written there: later saves go where the text came from.
    FileName = previous;
    throw;
  }
}

int TIniPadForm::FilePrint1Execute() { return PrintText(FUi->SynEdit1, *SynEditPrint1(), FileName); }

void TIniPadForm::FileNew1Execute() {
  if (!QuerySave()) return;
  ClearEditor(FUi->SynEdit1);
  FTextFormat = TTextFormat{};
  SetEditorLineEnds(FUi->SynEdit1, FTextFormat.LineEnds);
}

void TIniPadForm::ColorSelect1Accept(const QColor& color) { SetEditorPaper(FUi->SynEdit1, FHighlighter, color); }

void TIniPadForm::SynEdit1DropFiles(const QStringList& files) {
  if (files.isEmpty() || !QuerySave()) return;
  FileName = files.first();
  LoadFile();
}

void TIniPadForm::SynEdit1GutterClick(int line) { RemoveMarks(FUi->SynEdit1, line); }

void TIniPadForm::Statistics1Click() {
  Dialogs::MessageBox(QStringLiteral("Line Count: %1").arg(TextLineCount(FUi->SynEdit1)),
                      Dialogs::TMsgKind::mkInformation, Dialogs::TMsgButtons::mbOK, this);
}

void TIniPadForm::LineNumbers1Click() { FUi->LineNumbers1->toggle(); }

void TIniPadForm::SearchFindExecute() {
  if (FFindDialog->FindText().isEmpty()) FFindDialog->SetFindText(FReplaceDialog->FindText());
  FFindDialog->Execute();
}

void TIniPadForm::SearchReplaceExecute() {
  if (FReplaceDialog->FindText().isEmpty()) FReplaceDialog->SetFindText(FFindDialog->FindText());
  FReplaceDialog->Execute();
}

void TIniPadForm::FindDialog1Find() {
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

void TIniPadForm::FileOpen1Execute() {
  FileOpen1BeforeExecute();
  QString path = OpenDialog.FileName;
  if (ExecuteOpenDialog(path)) FileOpen1Accept(path);
}

void TIniPadForm::FileSaveAs1Execute() {
  FileSaveAs1BeforeExecute();
  QString path = SaveDialog.FileName;
  if (ExecuteSaveDialog(path)) FileSaveAs1Accept(path);
}

void TIniPadForm::FilePrintSetup1Execute() { ExecutePrintSetupDialog(); }

void TIniPadForm::ColorSelect1Execute() {
  QColor color = FHighlighter->paper(QsciLexerProperties::Default);
  if (ExecuteColorDialog(color)) ColorSelect1Accept(color);
}

void TIniPadForm::BrowseURL1Execute() {
  if (!FBrowseUrl.isEmpty()) OpenUrl(QUrl::fromUserInput(FBrowseUrl));
}

void TIniPadForm::ToggleBookmark(int number) { ::ToggleBookmark(FUi->SynEdit1, number); }

void TIniPadForm::GotoBookmark(int number) { ::GotoBookmark(FUi->SynEdit1, number); }

void TIniPadForm::ToggleMacroRecording() {
  if (FRecording)
    FMacroRecorder->endRecording();
  else
    FMacroRecorder->startRecording();
  FRecording = !FRecording;
}

void TIniPadForm::PlayMacro() {
  if (FRecording) {
    Dialogs::Beep();
    return;
  }
  FMacroRecorder->play();
}

QString TIniPadForm::StatusText(int panel) const { return (panel == 0 ? FStatusPanel0 : FStatusPanel1)->text(); }

bool TIniPadForm::ExecuteOpenDialog(QString& path) { return OpenDialog.Execute(this, path); }

bool TIniPadForm::ExecuteSaveDialog(QString& path) { return SaveDialog.Execute(this, path); }

bool TIniPadForm::ExecuteColorDialog(QColor& color) {
  const QColor chosen = QColorDialog::getColor(color, this, tr("Color"));
  if (!chosen.isValid()) return false;
  color = chosen;
  return true;
}

bool TIniPadForm::ExecutePrintSetupDialog() { return ExecutePrintSetup(*SynEditPrint1(), this); }

void TIniPadForm::OpenUrl(const QUrl& url) {
  if (!QDesktopServices::openUrl(url)) Dialogs::Beep();
}
