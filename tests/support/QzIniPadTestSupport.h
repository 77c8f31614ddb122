#pragma once
// What the editor window's tests share: files written and read back byte for
// byte, a results file as a sweep writes it, and a fixture with a folder of
// its own and recorded message boxes.
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "support/QzIniPad.h"
#include "tests/common/TestSupport.h"

namespace IniPadTest {

inline QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
  return file.readAll();
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// A results file as a sweep writes it: a header and one line per point.
inline QByteArray ResultsText(int points) {
  QByteArray text = "ma, Qai, Vfi, DBi, WBi, tc, Qt, Qs, DBo, WBo\n";
  for (int i = 0; i < points; ++i) text += "0.812, 0.702, 2.00, 25.00, 16.00, 46.00, 12.345, 9.876, 14.20, 13.10\n";
  return text;
}

inline QByteArray EditorBytes(TIniPadForm& form) { return form.SynEdit1()->text().toUtf8(); }

inline void AppendText(TIniPadForm& form, const QByteArray& utf8) {
  QsciScintilla* editor = form.SynEdit1();
  editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
  editor->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, static_cast<uintptr_t>(utf8.size()), utf8.constData());
}

// A folder of the test's own, a first start of the settings, and recorded
// message boxes.
class TIniPadTest : public ::testing::Test {
protected:
  void SetUp() override {
    TestSupport::ClearSettings();
    ASSERT_TRUE(FDir.isValid());
  }
  QString Path(const QString& name) const { return FDir.filePath(name); }
  static TIniPadStartup Startup(const QStringList& arguments = {}) {
    return {QCoreApplication::applicationFilePath(), arguments};
  }
  // A window with a file loaded, as the view button leaves it.
  std::unique_ptr<TIniPadForm> FormWith(const QString& name, const QByteArray& bytes) {
    WriteBytes(Path(name), bytes);
    auto form = std::make_unique<TIniPadForm>(Startup());
    form->FileName = Path(name);
    form->LoadFile();
    return form;
  }

  QTemporaryDir FDir;
  TestSupport::TRecordingDialogs FDialogs;
};

}  // namespace IniPadTest
