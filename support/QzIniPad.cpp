/*
 * Builds the editor window from the designed form, a two-panel status bar, one find and one
 * replace dialog, the INI highlighter, a macro recorder and a drop filter on the editor's
 * viewport. It then runs FormCreate under Dialogs::Guarded, so a failing step is reported without
 * aborting construction. ShowModal runs a local event loop that hideEvent quits when the window is
 * really hidden, which makes closing return the modal result. closeEvent asks FormCloseQuery first
 * and keeps the window open when the close is refused or its save fails.
 */
#include "support/QzIniPad.h"

#include <Qsci/qscilexerproperties.h>
#include <Qsci/qscimacro.h>
#include <Qsci/qsciprinter.h>  // the printer FPrinter owns
#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>

#include "platform/ui/Dialogs.h"
#include "support/QzIniPadImages.h"
#include "support/QzRegistry.h"
#include "support/QzVerInfo.h"
#include "ui_QzIniPad.h"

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
  // The find dialog starts searching down, and the replace dialog also starts with Find Next as
  // its pressed button.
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

void TIniPadForm::SetupStatusBar() {
  FStatusPanel0 = new QLabel(tr("Ready.."), this);
  FStatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
  FStatusPanel0->setFixedWidth(120);
  FStatusPanel1 = new QLabel(this);
  FStatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
  FStatusPanel1->setFixedWidth(50);
  // Both panels get the same sunken frame and are added left to right, panel 0 first, which is the
  // order StatusText indexes them by.
  for (QLabel* panel : {FStatusPanel0, FStatusPanel1}) {
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusBar()->addWidget(panel);
  }
}

void TIniPadForm::FormCreate(const TIniPadStartup& startup) {
  RestoreFormPlacement(this, false, true);
  // VersionCaption takes the executable path as 8-bit file-name bytes, and its result is read back
  // as Windows-1252 text for the title.
  setWindowTitle(QStringFromWindows1252(VersionCaption(QFile::encodeName(startup.ExeName).toStdString())));
  // Qt windows have a sizeable border unless told otherwise: nothing to do.
  connect(FUi->SynEdit1, &QsciScintilla::textChanged, this, [this] { Dialogs::Guarded([&] { EditorChange(); }); });
  // Both dialogs first open in the program's folder. FolderOf gives an empty folder when ExeName
  // is empty.
  OpenDialog.InitialDir = TFileDialog::FolderOf(startup.ExeName);
  SaveDialog.InitialDir = OpenDialog.InitialDir;
  FBrowseUrl = QStringFromWindows1252(CompanyInfo().Web);
  FileName = CommandLineFileName(startup.Arguments);
  // LoadFile does nothing for an empty or missing name, so starting without arguments leaves the
  // editor empty. An unreadable file throws, and the constructor's Guarded call reports it.
  LoadFile();
}

void TIniPadForm::SetModified(bool value) {
  Modified = value;
  FStatusPanel0->setText(value ? tr("Modified...") : tr("Ready..."));
}

void TIniPadForm::SetReadOnly(bool readOnly) {
  FUi->SynEdit1->setReadOnly(readOnly);
  for (QAction* action : {FUi->FileNew1, FUi->FileSave1, FUi->FileSaveAs1}) action->setEnabled(!readOnly);
}

void TIniPadForm::EditorChange() { SetModified(true); }

TModalResult TIniPadForm::ShowModal() {
  // The result is reset so that a window hidden without a granted close returns mrNone, because
  // only FormCloseQuery sets mrOk.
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
  // The loop runs only if show() left the window visible, since otherwise nothing would quit it.
  // FModalLoop is how hideEvent ends it.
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
  // canClose starts false, so an exception from QuerySave or from the save it triggers leaves it
  // false and the close is ignored. granted is copied out only after FormCloseQuery returns
  // normally.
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
  // A real hide also closes the modeless find and replace dialogs and ends ShowModal's loop if one
  // is running.
  FFindDialog->hide();
  FReplaceDialog->hide();
  if (FModalLoop) FModalLoop->quit();
}

bool TIniPadForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FUi->SynEdit1->viewport()) {
    // Collects only local file paths, so a drag of plain text or of remote URLs yields an empty
    // list.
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
        // Breaking out without accepting passes the event on to the base filter and so to the
        // editor, which handles dropped text itself.
        if (localFiles(drag->mimeData()).isEmpty()) break;
        drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = localFiles(drop->mimeData());
        if (files.isEmpty()) break;
        drop->acceptProposedAction();
        // SynEdit1DropFiles opens only the first file. A load error is reported by Guarded, and
        // the drop is still accepted.
        Dialogs::Guarded([&] { SynEdit1DropFiles(files); });
        return true;
      }
      default: break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// Any panel number other than 0 reads panel 1.
QString TIniPadForm::StatusText(int panel) const { return (panel == 0 ? FStatusPanel0 : FStatusPanel1)->text(); }
