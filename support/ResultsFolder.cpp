#include "support/ResultsFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

// Creating a file is the only honest test: permission bits say nothing of a
// read-only mount, and everything looks writable to root.
bool TakesNewFiles(const QString& folder) {
  QTemporaryFile probe(folder + QStringLiteral(".keltcontrol-probe-XXXXXX"));
  return probe.open();  // removed again when the probe goes
}

}  // namespace

std::string ResultsFolder(const std::string& exeDir) {
  QString beside = QFile::decodeName(QByteArray::fromStdString(exeDir));
  if (!beside.endsWith(QLatin1Char('/'))) beside += QLatin1Char('/');
  if (TakesNewFiles(beside)) return exeDir;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty()) return exeDir;  // no home at all: the run reports the folder it cannot write
  const QString folder = documents + QStringLiteral("/KeltControl/");
  QDir().mkpath(folder);  // a failure shows when the run creates its file there
  return QFile::encodeName(folder).toStdString();
}
