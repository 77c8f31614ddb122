/*
 * Builds and runs a Qt file dialog for the editor window's open and save commands. Its titles are
 * translated in the window's context. It starts in InitialDir with the given path's name
 * preselected, and it passes the chosen file back through the path argument.
 */
#include "support/QzFileDialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>

const QString TFileDialog::Filter = QStringLiteral("Text Files (*.ini *.txt)");

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("TIniPadForm", text); }

}  // namespace

QString TFileDialog::FolderOf(const QString& path) {
  return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

bool TFileDialog::Execute(QWidget* parent, QString& path) const {
  const bool open = FKind == TKind::fdOpen;
  QFileDialog dialog(parent, open ? Tr("Open") : Tr("Save As"), InitialDir, Filter);
  dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // Open takes a name that does not exist yet too: a later Save creates it.
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!path.isEmpty()) dialog.selectFile(QFileInfo(path).fileName());
  // Cancelling leaves path untouched, and so does an accepted dialog that returns no selection.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  path = dialog.selectedFiles().first();
  return true;
}
