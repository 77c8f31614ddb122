// The editor window's file commands: the file named on the command line,
// loading and saving the text, the question about unsaved changes, and New,
// Open, Save, Save As and files dropped on the text.
#include "support/QzIniPad.h"

#include <Qsci/qsciscintilla.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/ui/Dialogs.h"
#include "ui_QzIniPad.h"

namespace {

std::string FileText(const QString& fileName) { return "\"" + QStringToWindows1252(fileName) + "\""; }

}  // namespace

QString CommandLineFileName(const QStringList& arguments) {
  const QString joined = arguments.join(QLatin1Char(' '));
  if (joined.isEmpty()) return QString();
  return QDir::cleanPath(QFileInfo(joined).absoluteFilePath());
}

QString CommandLineFileName() { return CommandLineFileName(QCoreApplication::arguments().mid(1)); }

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

void TIniPadForm::FileOpen1BeforeExecute() {
  OpenDialog.FileName = FileName;
  OpenDialog.InitialDir = TFileDialog::FolderOf(FileName);
}

void TIniPadForm::FileOpen1Accept(const QString& path) {
  if (!QuerySave()) return;
  FileName = path;
  OpenDialog.InitialDir = TFileDialog::FolderOf(path);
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
  SaveDialog.InitialDir = TFileDialog::FolderOf(FileName);
}

void TIniPadForm::FileSaveAs1Accept(const QString& path) {
  const QString previous = FileName;
  FileName = path;
  SaveDialog.InitialDir = TFileDialog::FolderOf(path);
  try {
    SaveFile();
  } catch (...) {
    // Nothing was written there: later saves go where the text came from.
    FileName = previous;
    throw;
  }
}

void TIniPadForm::FileNew1Execute() {
  if (!QuerySave()) return;
  ClearEditor(FUi->SynEdit1);
  FTextFormat = TTextFormat{};
  SetEditorLineEnds(FUi->SynEdit1, FTextFormat.LineEnds);
}

void TIniPadForm::SynEdit1DropFiles(const QStringList& files) {
  if (files.isEmpty() || !QuerySave()) return;
  FileName = files.first();
  LoadFile();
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

bool TIniPadForm::ExecuteOpenDialog(QString& path) { return OpenDialog.Execute(this, path); }

bool TIniPadForm::ExecuteSaveDialog(QString& path) { return SaveDialog.Execute(this, path); }
