#pragma once
// The editor window's open and save dialogs: what each starts with, kept
// between showings, and the modal showing itself.
#include <QString>

class QWidget;

class TFileDialog {
public:
  enum class TKind { fdOpen, fdSave };
  // Text files only: the filter of both dialogs.
  static const QString Filter;

  explicit TFileDialog(TKind kind) : FKind(kind) {}
  TKind Kind() const { return FKind; }

  // The file the dialog offers and the folder it opens in.
  QString FileName;
  QString InitialDir;
  // The folder that holds path, for InitialDir; empty for an empty path.
  static QString FolderOf(const QString& path);

  // Shows the dialog modally over parent, offering path (its name, in
  // InitialDir). True with path the chosen file; false when cancelled.
  bool Execute(QWidget* parent, QString& path) const;

private:
  TKind FKind;
};
